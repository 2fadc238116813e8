// The copy worker of one source medium: every file that still has work in the journal is read once,
// in fresh 8 MiB chunks, hashed once, and fanned out to one writer thread per destination through
// channels of capacity 3; each written copy is then finished and re-read from the device, and every
// step is recorded in the journal per file and destination. A destination that fills up, goes away or
// cannot take the media folders is out for the rest of the run. At the end of the medium the
// verification manifests are written on every destination.
//
// Drives are pinned (fixacao.hpp): a destination whose mount point no longer holds its file system is
// out as "desconectado" before anything is created, moved or marked verified there; a source that
// stops answering (gone from its mount point, a dead driver, a device that gives no data) stops the
// medium, and its remaining copies stay "pendente" for a resume instead of failing one by one.
//
// Threads: the worker; per file, one writer per copy to write, then one finisher per written copy,
// then one checker per copy to check when there are several; each group is joined before the worker
// goes on. Locks: the journal's and the live record's, each for one statement or one small update,
// never together and never while file data moves.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motor/andamento.hpp"
#include "motor/diario.hpp"
#include "motor/finalizacao.hpp"
#include "motor/fixacao.hpp"

namespace zelt::motor {

inline constexpr std::size_t TAMANHO_DO_PEDACO = 8u << 20;
inline constexpr std::size_t CAPACIDADE_DO_CANAL = 3;

inline constexpr const char* MOTIVO_SEM_ESPACO = "sem espaço";
inline constexpr const char* MOTIVO_DESCONECTADO = "desconectado";
inline constexpr const char* MOTIVO_PASTAS = "falha ao criar as pastas";

// One destination of the running job, resolved once by the runner and shared read-only.
struct DestinoDaExecucao {
  std::string destino_id;
  std::string unidade_id;
  std::string raiz;                   // the destination drive's path; empty when not connected
  std::optional<std::string> pasta;   // the destination folder; absent when not found at start
  // The folder pinned on its drive when the job started; when absent, the worker pins `pasta` on
  // `raiz` as it starts.
  std::shared_ptr<const Fixacao> fixacao;
};
using DestinosDaExecucao = std::shared_ptr<const std::vector<DestinoDaExecucao>>;

struct EntradaDoTrabalhador {
  std::string trabalho;
  MidiaDoTrabalho midia;
  std::optional<std::string> raiz_midia;  // the connected source drive's path; absent when not connected
  DiarioPtr diario;
  DestinosDaExecucao destinos;
  // The source's root pinned when the job started; when absent, the worker pins it as it starts.
  std::optional<Fixacao> fixacao_midia;
  std::shared_ptr<Es> es;  // the file seam every read and write of the medium goes through
};

// The body of one worker thread. Errors go to the journal or are dropped; nothing escapes.
void copiar_midia(const EntradaDoTrabalhador& entrada, AndamentoBackup& andamento,
                  const RelogioMonotonico& agora = agora_monotonico);

// Records a failed copy ("falhou" with the kind's text); a full or disconnected destination is put
// out for the run.
void registrar_falha_da_copia(Diario& diario, AndamentoBackup& andamento, const std::string& trabalho,
                              const std::string& origem_id, const std::string& rel, const std::string& destino_id,
                              const FalhaDeCopia& falha);

}  // namespace zelt::motor
