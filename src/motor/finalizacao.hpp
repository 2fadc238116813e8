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
  // A name the destination's file system cannot hold (its characters); carries the name.
  NomeRecusado = 7,
  // A name the destination takes for another file of the same medium (letter case; a trailing dot or
  // space); carries that other file's path in the medium.
  NomeRepetido = 8,
  // The destination, still mounted, answers an I/O error, or its file system turned read-only.
  FalhaDoDisco = 9,
  SomenteLeitura = 10,
  // A name the destination's file system refused when asked to create it (a driver that takes only
  // some characters, whatever the rules above say); carries the name.
  NomeNaoAceito = 11,
};

inline constexpr const char* TEXTO_SEM_ESPACO = "O destino ficou sem espaço.";
inline constexpr const char* TEXTO_DESCONECTADO = "O destino foi desconectado.";
inline constexpr const char* TEXTO_DIVERGENTE = "Conteúdo diferente da origem na releitura (SHA-256 divergente).";
inline constexpr const char* TEXTO_JA_EXISTE =
    "Já existe um arquivo DIFERENTE com esse nome no destino; nada foi sobrescrito.";
inline constexpr const char* TEXTO_ORIGEM_MUDOU = "O arquivo mudou na mídia desde o início do backup.";
inline constexpr const char* TEXTO_FALHA_DO_DISCO =
    "O disco de destino deu erro de leitura ou gravação e deixou de receber cópias neste backup. Ele pode estar "
    "com defeito: confira o disco e tente de novo.";
inline constexpr const char* TEXTO_SOMENTE_LEITURA =
    "O disco de destino passou a aceitar só leitura (o sistema faz isso depois de um erro no disco) e deixou de "
    "receber cópias neste backup. Confira o disco, conecte-o de novo e tente de novo.";
inline constexpr const char* INTERNA_GRAVACAO = "falha interna na gravação";
inline constexpr const char* INTERNA_FINALIZAR = "falha interna ao finalizar";
inline constexpr const char* INTERNA_CONFERENCIA = "falha interna na conferência";

// The failure of one copy (one file on one destination). `detalhe` is carried by kinds 2, 5, 7, 8 and
// 11.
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
  // The name of the written temporary file in the final name's folder (nome_temporario_da_copia);
  // empty: the one caminho_temporario gives for the final name.
  std::string temporario;
};

inline constexpr const char* SUFIXO_DO_TEMPORARIO = ".raruziv-part";

// The name, in its final name's folder, of the temporary file a copy is written to before it is moved
// into place: "." + the job id (lower case, letters, digits and "-" only) + "-" + 16 hexadecimal
// digits of the SHA-256 of the job, the medium, the destination and the file's path + ".raruziv-part".
// It comes from the job and the copy, never from the file's name: made of lower-case ASCII letters,
// digits, "-" and ".", about 50 bytes long, it is legal on FAT and exFAT and distinct from every
// other copy's whatever a file system folds together (letter case, trailing dots), so that copies in
// flight side by side never share a temporary file. A later attempt of the copy finds it again.
std::string nome_temporario_da_copia(const std::string& trabalho, const std::string& origem_id,
                                     const std::string& destino_id, const std::string& rel);

// The sibling of the final path named "." + file name + ".raruziv-part": the temporary name of a file
// that has one writer at a time (the manifests), and the one copies had in earlier versions, whose
// leftovers are still removed (invalid UTF-8 in the name is kept as it is: the name must be found
// again on disk). When that name would pass 255 bytes, the file name is cut (at a character boundary)
// and followed by "~" and 16 hexadecimal digits of its SHA-256, so that every temporary name fits the
// file systems' name limit and stays distinct.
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
// device that went away (ENXIO, ENODEV, ENOMEDIUM, ENOTCONN, ECONNABORTED, ESHUTDOWN), a drive path
// that no longer answers, or an I/O error or read-only file system on a drive that has left the mount
// table or lost its device → kind 1; an I/O error on a drive still mounted → kind 9; a file system
// turned read-only while still mounted → kind 10; anything else → kind 2 carrying the error's text.
// Kinds 0, 1, 9 and 10 end the destination's part in the run.
FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const std::string& raiz,
                                         const Fixacao* fixacao = nullptr);
FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const TarefaDeCopia& tarefa);
// Whether a failure of this kind takes the destination out of the rest of the run.
bool tira_o_destino(TipoFalha tipo);

// Whether an error from creating, or moving onto, a name in a folder the program can write in says
// that the file system refuses the name itself (EPERM, EINVAL, EILSEQ, ENAMETOOLONG: what drivers
// answer for characters they cannot store).
bool recusa_o_nome(const ErroEs& erro);

}  // namespace zelt::motor
