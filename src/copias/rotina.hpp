// The "copias-banco" thread: a copy when the studio opens, then every ten minutes a look at the
// schedule (a copy when the newest is at least six hours old and the database changed since). After
// each copy of the thread: the attachment copies, the second folder and the rotation, all without
// the database lock. The thread is the only writer of `ultima_falha_copia`; its latest failure is kept
// in memory too (SituacaoDasCopias), for the pages' notices.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "banco/banco.hpp"
#include "comum/tempo.hpp"
#include "copias/ficha.hpp"
#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"

namespace zelt {

inline constexpr std::chrono::seconds kIntervaloCopias{600};
inline constexpr std::chrono::seconds kIdadeMinimaCopia{21'600};

// Whether the studio's latest copy attempt failed, kept in memory: on a full disk the database may
// have no room to record the failure in `estado`. A failed copy of the thread sets it; any copy that
// succeeds (the thread's, one made on request, the one before a restore) clears it.
class SituacaoDasCopias {
 public:
  struct Falha {
    std::string motivo;  // the failed copy's reason ("abertura", "automatica")
    std::string quando;  // RFC 3339, local time
    std::string erro;
  };
  void falhou(Falha f);
  void copiou();
  std::optional<Falha> ultima_falha() const;

 private:
  mutable std::mutex mu_;
  std::optional<Falha> falha_;
};

// One copy made by the thread, with its lines on standard error; its outcome also in `situacao`.
void fazer_copia(Es& es, BancoZuduvaz& banco, const std::string& pasta_dados, MotivoCopia motivo, Relogio& relogio,
                 SituacaoDasCopias* situacao = nullptr);

// Whether the schedule makes an automatic copy now, from the listed copies (newest first) and the
// current change counter: when no copy can be trusted, or the counter moved past the state last
// copied and the newest copy (not dated in the future) is at least six hours old. A copy dated in
// the future neither makes a copy due nor holds one back.
bool copia_automatica_devida(const std::vector<Ficha>& copias, std::int64_t contador, Instante agora);

// One pass of the schedule: whether an automatic copy is due, and then making it.
void passo_agendado(Es& es, BancoZuduvaz& banco, const std::string& pasta_dados, Relogio& relogio,
                    SituacaoDasCopias* situacao = nullptr);

// The thread's body: an "abertura" copy, then sleep and the schedule until the clock ends the sleeps
// (the system's never does).
void rotina_copias(std::shared_ptr<Es> es, std::shared_ptr<BancoZuduvaz> banco, const std::string& pasta_dados,
                   Relogio& relogio, std::shared_ptr<SituacaoDasCopias> situacao = nullptr);

// Starts "copias-banco" and does not wait for it. `relogio` is the process's and outlives the thread.
void iniciar_copias(std::shared_ptr<Es> es, std::shared_ptr<BancoZuduvaz> banco, std::string pasta_dados,
                    Relogio& relogio, std::shared_ptr<SituacaoDasCopias> situacao);

}  // namespace zelt
