// The managed state every command receives. Registered once by the setup step, never replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "estudio/ambiente.hpp"
#include "estudio/estudio.hpp"
#include "importacao/sessao.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/motor.hpp"
#include "plataforma/es.hpp"
#include "unidades/ejecao.hpp"
#include "unidades/vigia.hpp"

namespace zelt {

class BancoZuduvaz;
class Atualizador;
class Conta;

// The process's own facilities, one for the run whatever studio is open: handed in by the process
// entry (tests build their own). No drive watching without a watcher.
struct ServicosDoProcesso {
  // `ambiente` is the process's environment and outlives every state that holds these services.
  explicit ServicosDoProcesso(AmbienteDoProcesso& ambiente) : ambiente_(&ambiente) {}
  // The file seam, the clock, the keyring, the notifier, the mount source.
  AmbienteDoProcesso& ambiente() const { return *ambiente_; }

  AmbienteEjecao ejecao;                      // the ejector of an ejection (tests: its clock too)
  std::shared_ptr<VigiaDeUnidades> vigia;     // started by the first drive list
  // Google's addresses, the built-in client, HTTP, the keyring store for refreshed tokens, the clocks
  // and the browser opener: what every Google call (the sign-in with Google first) is given.
  AcessoGoogle google;
  // The contract import's session: the PDFs chosen or dropped in this run. It serves the one import
  // window of the process and outlives it; copies of these facilities share it.
  std::shared_ptr<SessaoImportacao> importacao = std::make_shared<SessaoImportacao>();
  // How the studios' Drive transfer engines work (workers, chunk sizes, waits); tests shrink them.
  OpcoesDoMotor nuvem;

 private:
  AmbienteDoProcesso* ambiente_;  // never null
};

struct EstadoApp {
  explicit EstadoApp(ServicosDoProcesso s) : servicos(std::move(s)) {}

  std::string pasta_dados;                    // base/workspaces/<id>, or base/workspaces without a studio
  std::string pasta_base;                     // per-application data folder, or its "homologacao"
  std::optional<std::string> erro_banco;      // why the studio database could not be opened
  // The id (lower case) of the active studio whose opening failed: the one studio the welcome page
  // may restore a safety copy into.
  std::optional<std::string> estudio_nao_aberto;
  std::shared_ptr<BancoZuduvaz> banco;        // the open studio database
  std::shared_ptr<BancoZuduvaz> banco_previa;  // always absent
  std::shared_ptr<Conta> conta;                // the account: session, throttle, backend client
  std::shared_ptr<Atualizador> atualizacao;    // the update service; absent outside "producao"
  // The open studio (its journal, backup, destinations, drive memory, file seam and clock), built
  // with the same folder and database as above; absent while no studio is open.
  std::shared_ptr<Estudio> estudio;
  ServicosDoProcesso servicos;
  std::uint8_t banco_de_teste = 0;
  std::uint8_t modo_comercial = 1;
};

// The open studio's file seam; the process's own while no studio is open.
Es& es_do_estado(const EstadoApp& estado);

}  // namespace zelt
