// The copy worker of one source medium. Every file that still has work in the journal is read once,
// in chunks of up to 8 MiB from reused buffers (the next files opened and asked of the card ahead),
// and each chunk goes to a hasher on a thread of its own and to one lane per destination (pista.hpp),
// where writing, batched flushing and moving into place, and the re-read from the device overlap one
// another. Every step is recorded in the journal through batched transactions (escrita_no_diario.hpp),
// never before it holds on the disk. A destination that fills up, goes away or cannot take the media
// folders is out for the rest of the run. At the end of the medium the verification manifests are
// written on every destination still in place.
//
// Drives are pinned (fixacao.hpp): a destination whose mount point no longer holds its file system
// takes no new copy; a source that stops answering (gone from its mount point, a dead driver, a device
// that gives no data) stops the medium, and its remaining copies stay "pendente" for a resume instead
// of failing one by one.
//
// Threads: the worker (the reader), the hasher, the journal writer and three per destination, all
// started once for the medium. Locks: the journal's and the live record's, each for one statement,
// one transaction or one small update, never together and never while file data moves.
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
// What may wait for one destination (and for the hasher): three full chunks' worth of bytes.
inline constexpr std::size_t CAPACIDADE_DO_CANAL = 3;

inline constexpr const char* MOTIVO_SEM_ESPACO = "sem espaço";
inline constexpr const char* MOTIVO_DESCONECTADO = "desconectado";
inline constexpr const char* MOTIVO_PASTAS = "falha ao criar as pastas";
inline constexpr const char* MOTIVO_ERRO_NO_DISCO = "erro no disco";
inline constexpr const char* MOTIVO_SOMENTE_LEITURA = "somente leitura";
inline constexpr const char* MOTIVO_EM_USO = "em uso por outro backup";

// The live record's reason for a destination that a failure of this kind takes out of the run
// (tira_o_destino); for any other kind, the folders' failure.
const char* motivo_da_saida(TipoFalha tipo);
// What the copies of a destination still to be made fail with when it left the run for this reason
// while still mounted (a failing disk, one turned read-only): they cannot be made in this run, and the
// job ends with errors to retry instead of waiting for a resume that cannot help. Nothing for the
// other reasons: those copies wait for a resume.
std::optional<std::string> texto_das_copias_restantes(const std::string& motivo);

// One destination of the running job, resolved once by the runner and shared read-only.
struct DestinoDaExecucao {
  std::string destino_id;
  std::string unidade_id;
  std::string raiz;                   // the destination drive's path; empty when not connected
  std::optional<std::string> pasta;   // the destination folder; absent when not found at start
  // The folder pinned on its drive when the job started; when absent, the worker pins `pasta` on
  // `raiz` as it starts.
  std::shared_ptr<const Fixacao> fixacao;
  // The drive's file system as the drive list names it ("vfat", "exfat", "ext4"…; empty: unknown): the
  // names it refuses and those it takes for one another.
  std::string sistema;
  std::string nome;  // the destination's name, for what the job says of it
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

// The body of one worker thread; `agora` is the process's monotonic clock. Errors go to the journal
// or are dropped; nothing escapes.
void copiar_midia(const EntradaDoTrabalhador& entrada, AndamentoBackup& andamento, const RelogioMonotonico& agora);

}  // namespace zelt::motor
