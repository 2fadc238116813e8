// Turning fully written temporary files on a destination into durable copies under their final
// names (flush, exclusive move, folder flush), proving a copy equal to its source by re-reading it
// from the device, the seven ways a copy fails, and how an I/O error on a destination is classified
// (which decides whether the destination stays in the job). Moves and re-reads act on an open folder
// of the destination and never follow a link there. No lock is taken here.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "motor/fixacao.hpp"
#include "plataforma/es.hpp"

namespace zelt::motor {

enum class TipoFalha : int {
  SemEspaco = 0,
  Desconectado = 1,
  Gravacao = 2,
  Divergente = 3,
  JaExiste = 4,
  Leitura = 5,
  OrigemMudou = 6,
};

inline constexpr const char* TEXTO_SEM_ESPACO = "O destino ficou sem espaço.";
inline constexpr const char* TEXTO_DESCONECTADO = "O destino foi desconectado.";
inline constexpr const char* TEXTO_DIVERGENTE = "Conteúdo diferente da origem na releitura (SHA-256 divergente).";
inline constexpr const char* TEXTO_JA_EXISTE =
    "Já existe um arquivo DIFERENTE com esse nome no destino; nada foi sobrescrito.";
inline constexpr const char* TEXTO_ORIGEM_MUDOU = "O arquivo mudou na mídia desde o início do backup.";
inline constexpr const char* INTERNA_GRAVACAO = "falha interna na gravação";
inline constexpr const char* INTERNA_FINALIZAR = "falha interna ao finalizar";
inline constexpr const char* INTERNA_CONFERENCIA = "falha interna na conferência";

// The failure of one copy (one file on one destination). `detalhe` is carried by kinds 2 and 5.
struct FalhaDeCopia {
  TipoFalha tipo = TipoFalha::Gravacao;
  std::string detalhe;

  // What the journal stores in `erro` and the pages show.
  std::string texto() const;
};

inline Falha<FalhaDeCopia> falha_de_copia(TipoFalha tipo, std::string detalhe = {}) {
  return Falha<FalhaDeCopia>{FalhaDeCopia{tipo, std::move(detalhe)}};
}

using ResultadoDaCopia = Resultado<void, FalhaDeCopia>;

// Which file stands under a name: what proves, later, that a file is the very one a job moved there.
struct IdentidadeDoArquivo {
  std::uint64_t dispositivo = 0;
  std::uint64_t inode = 0;
  std::int64_t bytes = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const IdentidadeDoArquivo&) const = default;
};
IdentidadeDoArquivo identidade_de(const struct stat& st);

// One copy to make or check: one file on one destination.
struct TarefaDeCopia {
  std::string destino_id;
  std::string caminho_final;  // media folder on the destination joined with the file's rel
  std::string raiz;           // the destination drive's path; empty when it was not connected
  // The file this job itself moved under the final name in an earlier attempt, as the journal
  // recorded it: only that very file, unchanged, may be replaced by a new copy.
  std::optional<IdentidadeDoArquivo> colocada;
  // The destination's file system as pinned at the start of the run: `finalizar_copia` never moves a
  // copy into a folder that is no longer on it. Absent where no drive is involved, and where the
  // caller works through folder descriptors opened on the pinned drive (the copy worker).
  std::shared_ptr<const Fixacao> fixacao;
  // What this job last read back under the final name when that differed from the source (its
  // SHA-256): that content, found there unchanged, is this job's own copy and may be replaced. This
  // proof holds where device and inode numbers do not last (FAT and exFAT drives, remounted or with
  // their cached inodes dropped).
  std::optional<std::string> sha_lido;
};

// The sibling of the final path named "." + file name + ".raruziv-part", where a copy is written
// before it is moved into place (invalid UTF-8 in the name is kept as it is: the name must be found
// again on disk). When that name would pass 255 bytes, the file name is cut (at a character
// boundary) and followed by "~" and 16 hexadecimal digits of its SHA-256, so that every temporary
// name fits the file systems' name limit and stays distinct.
std::string caminho_temporario(const std::string& caminho_final);

// Flushes the folder to the device; every error is ignored.
void sincronizar_pasta(Es& es, const std::string& pasta);

// A copy moved into place: `identidade` is the file this call put under the final name (absent when
// an identical file was already there and was taken as the copy).
struct Colocacao {
  std::optional<IdentidadeDoArquivo> identidade;
};
using ResultadoDaFinalizacao = Resultado<Colocacao, FalhaDeCopia>;

// Moves the flushed and closed temporary file of the copy, in the open folder `pasta`, under the
// final name (the last component of `tarefa.caminho_final`), never replacing a file this job did not
// put there: a file identical to the copy is taken as it; this job's own earlier copy, unchanged, is
// replaced; anything else fails with kind 4. Does not flush the folder.
ResultadoDaFinalizacao colocar_copia(Es& es, const TarefaDeCopia& tarefa, int pasta, const std::string& sha_esperado,
                                     std::int64_t bytes_esperados);

// One copy finished alone: modification time, flush, close, move into place (as above, in the folder
// of `caminho_final`) and folder flush. Always closes `fd`. A flush failure leaves the temporary file
// for the next attempt, which removes it before writing.
ResultadoDaFinalizacao finalizar_copia(Es& es, const TarefaDeCopia& tarefa, int fd, const std::string& sha_esperado,
                                       std::int64_t bytes_esperados, const timespec& mtime);

ResultadoDaCopia reler_copia(Es& es, const std::string& caminho_final, const std::string& sha_esperado,
                             std::int64_t bytes_esperados, const std::string& raiz,
                             const Fixacao* fixacao = nullptr);

struct Resumo {
  std::string sha;  // 64 lowercase hex digits
  std::uint64_t bytes = 0;
};
// SHA-256 and size of the file as read from the device (its cached pages dropped first).
ResultadoEs<Resumo> resumo_sem_cache(Es& es, const std::string& caminho);
// The same of an open copy; `ja_descartado` when antecipar_leitura dropped its cached pages already.
ResultadoEs<Resumo> resumo_do_aberto(Es& es, int fd, bool ja_descartado = false);

// The outcome of a re-read: success when `lido` has the expected hash and size, kind 3 when it
// differs, the classification of the error when the copy could not be read.
ResultadoDaCopia conferir_releitura(Es& es, const ResultadoEs<Resumo>& lido, const std::string& sha_esperado,
                                    std::int64_t bytes_esperados, const std::string& raiz, const Fixacao* fixacao);

// The drive no longer on the file system pinned for it → kind 1; full (ENOSPC, EDQUOT) → kind 0; a
// device that fails or went away (EIO, EROFS, ENXIO, ENODEV, ENOMEDIUM, ENOTCONN, ECONNABORTED,
// ESHUTDOWN) or a drive path that no longer answers → kind 1; anything else → kind 2 carrying the
// error's text.
FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const std::string& raiz,
                                         const Fixacao* fixacao = nullptr);
FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const TarefaDeCopia& tarefa);

}  // namespace zelt::motor
