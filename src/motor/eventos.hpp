// What a running backup tells the user, as the engine sees it: progress, the end, and a request for
// attention. The engine never names a window nor writes a payload; the command that starts a runner
// hands it an implementation (comandos/eventos.hpp sends these to the main window).
#pragma once

#include "motor/andamento.hpp"

namespace zelt::motor {

class EventosDoBackup {
 public:
  virtual ~EventosDoBackup() = default;
  // The state of the running job, every tick and once more after the slot is freed.
  virtual void progresso(const EstadoBackup& estado) = 0;
  // The job's final state, once.
  virtual void fim(const EstadoBackup& estado) = 0;
  // The job has ended: the user's attention, informational kind.
  virtual void pedir_atencao() = 0;
};

}  // namespace zelt::motor
