// The events the core's work sends to the pages: to window "nova" a running backup's progress, end
// and attention request, and the drive watcher's notice that drives changed; to every window the
// transfer engine's notice that the cloud queue changed.
#pragma once

#include "motor/eventos.hpp"
#include "nuvem/eventos.hpp"
#include "plataforma/aplicacao.hpp"

namespace zelt {

// "backup-progresso" and "backup-fim" with the job's state (the same encoding as the replies), and an
// attention request, all to window "nova" of `app`.
class EventosNaJanelaNova : public motor::EventosDoBackup {
 public:
  explicit EventosNaJanelaNova(Aplicacao& app) : app_(app) {}
  void progresso(const motor::EstadoBackup& estado) override;
  void fim(const motor::EstadoBackup& estado) override;
  void pedir_atencao() override;

 private:
  Aplicacao& app_;
};

// "nuvem-mudou", no payload, to every window of `app`; a failure to send is written and ignored.
class EventosDaNuvemNasJanelas : public EventosDaNuvem {
 public:
  explicit EventosDaNuvemNasJanelas(Aplicacao& app) : app_(app) {}
  void mudou() override;

 private:
  Aplicacao& app_;
};

// Event "unidades-mudaram", no payload, to window "nova"; a failure to send is written and ignored.
void emitir_unidades_mudaram(Aplicacao& app);

}  // namespace zelt
