// The open studio (`Estudio`): everything that belongs to one studio folder, built when the studio
// opens and handed to the commands through the application state. Its database, its backup journal
// (opened on first use), the live record of its running backup, its chosen destinations, its memory
// of drives, its cache of destination write tests, its running cloud transfers with their engine, the
// outcome of its latest safety copy, and the process's environment it works with (the file seam, the
// clock, the mount source).
// Nothing here is found through a global: a second studio opened in the same process has its own
// journal, destinations, memory, write tests and transfers.
//
// The studio's commands that span several modules (the backup's validation, start and jobs; the
// drive list, ejection) are in backup.hpp and unidades.hpp beside it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "banco/banco.hpp"
#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "copias/rotina.hpp"
#include "estudio/ambiente.hpp"
#include "motor/andamento.hpp"
#include "motor/conferencia.hpp"
#include "motor/diario.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/transferencias_ativas.hpp"
#include "plataforma/es.hpp"
#include "unidades/destinos.hpp"
#include "unidades/fonte.hpp"
#include "unidades/funcoes.hpp"

namespace zelt {

class Estudio {
 public:
  // `ambiente` is the process's and outlives the studio.
  Estudio(std::string pasta_dados, std::shared_ptr<BancoZuduvaz> banco, const AmbienteDoProcesso& ambiente);
  Estudio(const Estudio&) = delete;
  Estudio& operator=(const Estudio&) = delete;

  const std::string& pasta_dados() const { return pasta_dados_; }
  BancoZuduvaz& banco() const { return *banco_; }
  const AmbienteDoProcesso& ambiente() const { return ambiente_; }
  Es& es() const { return ambiente_.es(); }
  const std::shared_ptr<Es>& es_compartilhado() const { return ambiente_.es_compartilhado(); }
  Relogio& relogio() const { return ambiente_.relogio(); }
  Instante agora() const { return ambiente_.relogio().agora(); }
  FonteMontagens& montagens() const { return ambiente_.montagens(); }
  const std::shared_ptr<FonteMontagens>& montagens_compartilhado() const { return ambiente_.montagens_compartilhado(); }

  // The backup journal <pasta_dados>/jornal-backup.sqlite, opened on the first call and kept; a
  // failed open is tried again on the next call.
  Resultado<motor::DiarioPtr> diario();
  // The journal when it is open; when it is not, it is opened only if its file exists already (none
  // is created: with no journal there is no earlier job to ask about). Null otherwise.
  motor::DiarioPtr diario_existente();
  motor::AndamentoBackup& andamento() { return *andamento_; }
  // Shared with the runners, which outlive the commands that start them.
  const std::shared_ptr<motor::AndamentoBackup>& andamento_compartilhado() const { return andamento_; }
  DestinosEscolhidos& destinos() { return destinos_; }
  MemoriaUnidades& memoria() { return memoria_; }
  // The write tests of the readiness checks, with their results of the last 119 s.
  motor::TestesDeGravacao& testes_de_gravacao() { return testes_de_gravacao_; }
  TransferenciasAtivas& transferencias() { return *transferencias_; }
  const std::shared_ptr<TransferenciasAtivas>& transferencias_compartilhado() const { return transferencias_; }
  // The studio's Drive transfer engine: opened by `abrir` on the first call (two calls at once open
  // it once), then kept until the studio closes; a failed open is tried again on the next call.
  // garantir_motor (estudio/nuvem.hpp) is the way in.
  Resultado<std::shared_ptr<MotorNuvem>> motor_nuvem(
      const std::function<Resultado<std::shared_ptr<MotorNuvem>>()>& abrir);
  // The engine when it is open; null before.
  std::shared_ptr<MotorNuvem> motor_nuvem_aberto() const;
  // Whether the latest safety copy failed; shared with the "copias-banco" thread.
  SituacaoDasCopias& copias() const { return *copias_; }
  const std::shared_ptr<SituacaoDasCopias>& copias_compartilhado() const { return copias_; }

 private:
  const std::string pasta_dados_;
  const std::shared_ptr<BancoZuduvaz> banco_;
  const AmbienteDoProcesso& ambiente_;
  std::mutex mu_diario_;
  motor::DiarioPtr diario_;
  const std::shared_ptr<motor::AndamentoBackup> andamento_ = std::make_shared<motor::AndamentoBackup>();
  DestinosEscolhidos destinos_;
  MemoriaUnidades memoria_;
  motor::TestesDeGravacao testes_de_gravacao_;
  const std::shared_ptr<TransferenciasAtivas> transferencias_ = std::make_shared<TransferenciasAtivas>();
  mutable std::mutex mu_nuvem_;  // the engine slot; held while the engine opens, never across its work
  std::shared_ptr<MotorNuvem> nuvem_;
  const std::shared_ptr<SituacaoDasCopias> copias_ = std::make_shared<SituacaoDasCopias>();
};

}  // namespace zelt
