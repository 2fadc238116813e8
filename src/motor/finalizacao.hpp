// Turning one fully written temporary file on a destination into a durable copy under its final name
// (flush, modification time, exclusive move, folder flush), proving a copy equal to its source by
// re-reading it from the device, the seven ways a copy fails, and how an I/O error on a destination
// is classified (which decides whether the destination stays in the job). No lock is taken here;
// calls for different destinations of one file run at the same time.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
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

// One copy to make or check: one file on one destination.
struct TarefaDeCopia {
  std::string destino_id;
  std::string caminho_final;  // media folder on the destination joined with the file's rel
  std::string raiz;           // the destination drive's path; empty when it was not connected
  bool pode_substituir = false;  // a differing file under the final name may be replaced
};

// The sibling of the final path named "." + file name + ".raruziv-part", where a copy is written
// before it is moved into place (invalid UTF-8 in the name is kept as it is: the name must be found
// again on disk).
std::string caminho_temporario(const std::string& caminho_final);

// Flushes the folder to the device; every error is ignored.
void sincronizar_pasta(const std::string& pasta);

// Whether a copy may replace a differing file under its final name: only when it was attempted
// before and was not refused because a different file already stood there.
bool pode_substituir(std::int64_t tentativas, const std::string& erro);

// Flushes, sets the modification time, moves into place without ever replacing a foreign file and
// flushes the folder. Always closes `fd`.
ResultadoDaCopia finalizar_copia(const TarefaDeCopia& tarefa, int fd, const std::string& sha_esperado,
                                 std::int64_t bytes_esperados, const timespec& mtime);

ResultadoEs<Movimento> renomear_sem_sobrescrever(const std::string& de, const std::string& para);

// One result per task, in order; several tasks are re-read in parallel, one on the calling thread.
std::vector<ResultadoDaCopia> verificar_copias(const std::vector<TarefaDeCopia>& tarefas,
                                               const std::string& sha_esperado, std::int64_t bytes_esperados);

ResultadoDaCopia reler_copia(const std::string& caminho_final, const std::string& sha_esperado,
                             std::int64_t bytes_esperados, const std::string& raiz);

struct Resumo {
  std::string sha;  // 64 lowercase hex digits
  std::uint64_t bytes = 0;
};
// SHA-256 and size of the file as read from the device (its cached pages dropped first).
ResultadoEs<Resumo> resumo_sem_cache(const std::string& caminho);

// Full (ENOSPC, EDQUOT) → kind 0; the drive gone (its path no longer answers, its mount or device
// left) → kind 1; ENXIO or ENODEV → kind 1; anything else → kind 2 carrying the error's text.
FalhaDeCopia classificar_erro_de_destino(const ErroEs& erro, const std::string& raiz);

}  // namespace zelt::motor
