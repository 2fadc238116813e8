// The runner of one backup job, on a thread of its own: claims the studio's single running slot, maps
// the job's media and destinations to the drives connected now, marks the job "copiando", keeps the
// computer from idle sleep, marks the drives busy, runs a progress ticker (a progress event every
// 200 ms) and one copy worker per medium, settles the job's final state, and tells the user through
// the events it was handed: a last progress, the end, a line on standard error, a notification and an
// attention request. While it runs, the job holds its media folders against every other job of the
// computer (travas.hpp).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "motor/andamento.hpp"
#include "motor/criacao.hpp"
#include "motor/diario.hpp"
#include "motor/eventos.hpp"
#include "motor/trabalhador.hpp"
#include "motor/travas.hpp"
#include "plataforma/energia.hpp"
#include "plataforma/notificacoes.hpp"
#include "plataforma/relogio.hpp"
#include "unidades/operacoes.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

inline constexpr std::chrono::milliseconds CADENCIA_DO_PROGRESSO{200};

struct ServicosDoExecutor {
  // The process's clock (the ticker's sleep, so that tests drive the cadence), notifier and busy-drive
  // registry; all outlive the runner.
  ServicosDoExecutor(Relogio& relogio, Notificador& notificador, OperacoesEmUnidades& operacoes)
      : relogio(&relogio), notificador(&notificador), operacoes(&operacoes) {}

  // The studio's live record (required); shared, since the runner outlives the command that starts it.
  std::shared_ptr<AndamentoBackup> andamento;
  Relogio* relogio;          // never null
  Notificador* notificador;  // never null
  OperacoesEmUnidades* operacoes;  // never null: the job's drives are busy while it runs
  std::function<Resultado<std::unique_ptr<InibicaoDeSono>>(const std::string& motivo)> inibir_sono = zelt::inibir_sono;
  // Whether a listed drive is still mounted where and from what the list saw it (asked of the mount
  // source); a drive is pinned for the run only then. Empty: every listed drive counts as mounted.
  std::function<bool(const Unidade&)> montagem_confirmada;
};

struct EntradaDoExecutor {
  std::shared_ptr<EventosDoBackup> eventos;
  DiarioPtr diario;
  std::string trabalho;
  std::vector<Unidade> unidades;  // the drive list taken by the starting command
  // The starting command's reservation of the running slot, held until the runner has claimed it.
  std::shared_ptr<ReservaDaVaga> reserva;
  std::shared_ptr<Es> es;  // the file seam of every read and write of the job
  // The job's media folders locked by the starting command (never null): the runner locks those of the
  // destinations it finds that are not yet, and lets all go before it frees the running slot. A
  // destination whose folders another job holds is out of the run.
  std::shared_ptr<TravasDoTrabalho> travas;
};

inline constexpr const char* MOTIVO_DA_INIBICAO = "zelt.studio: backup em andamento";

// The runner thread's body.
void executar_trabalho(EntradaDoExecutor entrada, ServicosDoExecutor servicos);

// Starts the runner on a thread of its own and returns at once.
void iniciar_executor(EntradaDoExecutor entrada, ServicosDoExecutor servicos);

// The drive of id `id` among `unidades`, when it is connected.
const Unidade* unidade_conectada(const std::vector<Unidade>& unidades, const std::string& id);

// The media folders of a job, which it locks while it runs: every medium on every destination, each
// destination found on the drives listed now (its folder on its drive's mount point, else the folder
// the job recorded).
std::vector<PastaDeMidia> pastas_de_midia(const TrabalhoCarregado& trabalho, const std::vector<Unidade>& unidades);
// The same of a job about to be created from `entrada`.
std::vector<PastaDeMidia> pastas_de_midia(const EntradaDeCriacao& entrada, const std::vector<Unidade>& unidades);

// The destinations of the job resolved on the drives connected now, each folder pinned on its drive's
// file system; a drive that `confirmada` does not find mounted any more has no folder.
std::vector<DestinoDaExecucao> resolver_destinos(Es& es, const std::vector<DestinoDoTrabalho>& destinos,
                                                 const std::vector<Unidade>& unidades,
                                                 const std::function<bool(const Unidade&)>& confirmada);

// What the job says, once its run is over, of destination `destino` that left the run for `motivo`
// (a reason of the live record) with copies still to be made there; nothing for the reasons said
// where they arose.
std::optional<std::string> aviso_do_destino_fora(const std::string& destino, const std::string& motivo);

// Title and body of the end-of-job notification for the job's state; the run's warnings (a medium
// that was not connected or stopped answering) come before the closing advice.
std::pair<std::string, std::string> texto_da_notificacao(const EstadoBackup& e);

}  // namespace zelt::motor
