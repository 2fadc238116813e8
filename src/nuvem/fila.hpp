// The transfer queue of a studio (fila-nuvem.sqlite in its folder): the connected Drive accounts, the
// groups of transfers queued together, every transfer with its progress, checksums, upload address and
// retry schedule, the cache of remote folders, the Drive folder remembered per project, the items
// picked in Google's picker, and the engine's settings. This module owns the file, its schema and its
// repair at open, `enfileirar` (the only way transfers enter the queue), the settings, and the
// statements with which a transfer's run writes its row.
//
// Lock discipline: every operation takes the connection's lock for its own statements and releases
// it; no network or file work happens under it. `enfileirar` holds it for its whole transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"
#include "comum/tempo.hpp"

namespace zelt {

inline constexpr const char* kNomeDaFila = "fila-nuvem.sqlite";
inline constexpr const char* kTextoFilaTravada = "Fila da nuvem travada por um erro anterior.";

// The 25 columns a transfer is read with, in `Transferencia`'s order (`criado` is not read).
inline constexpr std::string_view kColunasTransferencia =
    "id,grupo,tipo,conta,estado,local,rel,nome,remoto_id,remoto_pai,bytes,feitos,mtime_ms,sha_esperado,"
    "sha_local,sha_remoto,md5_remoto,verificacao,sessao,erro,tentativas,proxima,atualizado,versao_remota,"
    "marca_envio,copias_deixadas";

// The queue in the program's one holder: one connection behind a mutex, shared by reference count.
// An exception that escapes while the lock is held poisons it (kTextoFilaTravada from then on).
class FilaNuvem : public sqlite::Banco {
 public:
  explicit FilaNuvem(sqlite::Conexao conexao) : Banco(std::move(conexao), kTextoFilaTravada) {}
};

// Opens (creating) the queue file: WAL, synchronous FULL, busy timeout 5000 ms, every table and the
// index created when missing (which also repairs an older or damaged file), the `foto` column of
// `contas` added when missing, and the transfers a stopped process left 'ativa' queued again at once
// (their progress, upload address, attempts and error kept). A failure is SQLite's own text.
Resultado<std::shared_ptr<FilaNuvem>> abrir_fila_nuvem(const std::string& arquivo);

// One row of `transferencias`.
struct Transferencia {
  std::int64_t id = 0;
  std::string grupo;
  std::string tipo;  // "envio"; anything else is a download
  std::string conta;
  std::string estado;
  std::string local;  // upload: the local file; download: the destination folder
  std::string rel;    // "/"-separated path inside the group
  std::string nome;
  std::string remoto_id;
  std::string remoto_pai;
  std::int64_t bytes = 0;
  std::int64_t feitos = 0;
  std::int64_t mtime_ms = 0;  // 0: the modification time is not compared
  std::string sha_esperado;
  std::string sha_local;
  std::string sha_remoto;
  std::string md5_remoto;
  std::string verificacao;
  std::string sessao;
  std::string erro;
  std::int64_t tentativas = 0;
  std::int64_t proxima = 0;  // Unix seconds before which the row is not taken up again
  std::string atualizado;
  // Downloads: the Drive file's version the bytes in the temporary file belong to, recorded when the
  // download starts from byte 0 (size, MD5, modification time and SHA-256, as far as Google gave them;
  // download.hpp); '' before that.
  std::string versao_remota;
  // Uploads: the mark the latest upload session gives the Drive file it creates (envio.hpp), written
  // before the session starts; '' before the first.
  std::string marca_envio;
  // Uploads: the cut copies an upload session created on the Drive and the trash refused for good,
  // and why (envio.hpp); '' while there are none.
  std::string copias_deixadas;
};

// A row of a statement that selected kColunasTransferencia (the schema keeps every column NOT NULL).
Transferencia ler_transferencia(const sqlite::Comando& linha);

// One file handed to `enfileirar`.
struct NovaTransferencia {
  std::string local;
  std::string rel;
  std::string nome;
  std::string remoto_id;     // downloads: the Drive file
  std::string sha_esperado;  // uploads from a validated backup
  std::string sha_remoto;    // downloads, when Google reported one
  std::string tipo;          // "envio" or "download"
  std::int64_t bytes = 0;
  std::int64_t mtime_ms = 0;
};

// A `grupos` row: one enqueue operation. `id` and `criado` are set by `enfileirar`.
struct GrupoFila {
  std::string id;
  std::string tipo;
  std::string titulo;
  std::string conta;
  std::string projeto_id;
  std::string remoto_raiz;     // uploads: the Drive folder the group's relative folders go under
  std::string remoto_caminho;  // the Drive path shown to the user
  std::string local_raiz;
  std::string criado;
};

// Writes the group and one 'na_fila' transfer per entry, in list order, in one transaction, and
// returns the group id: the local time "%Y%m%d%H%M%S" followed by its milliseconds (17 digits). When
// that id is taken (two enqueues in one millisecond) the next free millisecond is used, so ids stay
// distinct and in enqueue order. A failure rolls everything back and is SQLite's text. The workers find
// the rows at their next look; nobody is woken. `condicao`, when given, runs first inside the same
// transaction (a check of the queue that must still hold when the rows go in); its failure is the
// result and nothing is written.
Resultado<std::string> enfileirar(FilaNuvem& fila, GrupoFila grupo, const std::vector<NovaTransferencia>& itens,
                                  Instante agora,
                                  const std::function<Status(sqlite::Conexao&)>& condicao = {});

// Settings (table `config`): `limite_bps` (bytes per second shared by every running transfer; absent
// or "0": no limit) and `pausa_geral` ("1": the workers start nothing).
inline constexpr const char* kLimiteBps = "limite_bps";
inline constexpr const char* kPausaGeral = "pausa_geral";

// The stored text, or nothing (no row, or any failure).
std::optional<std::string> ler_config(FilaNuvem& fila, const std::string& chave);
// INSERT OR REPLACE; a failure is SQLite's text.
Status gravar_config(FilaNuvem& fila, const std::string& chave, const std::string& valor);
// An optional "+" and decimal digits that fit 64 bits; anything else (absent, empty, a sign alone,
// other characters, too large) reads as 0.
std::uint64_t numero_de_config(const std::optional<std::string>& texto);
std::uint64_t ler_limite_bps(FilaNuvem& fila);
bool ler_pausa_geral(FilaNuvem& fila);

// Whole Unix seconds of an instant (the `proxima` column's unit).
std::int64_t segundos_unix(Instante t);

// --- What a transfer's run writes. Each statement takes the lock for itself; `atualizado` is the
// local time of `agora` as RFC 3339 text wherever it is written.

// The lowest-id due transfer ('na_fila', 'aguardando_conexao' or 'aguardando_disco' with `proxima`
// not after `agora`) of an account that is 'conectada', marked 'ativa' with its error emptied, under
// one hold of the lock: two callers never get the same row. Nothing when there is none or a statement
// fails.
std::optional<Transferencia> reivindicar_transferencia(FilaNuvem& fila, std::int64_t agora);

// Up to `limite` finished uploads still waiting for Google's checksum ('conferindo') that are due,
// earliest `proxima` first.
Resultado<std::vector<Transferencia>> conferencias_pendentes(FilaNuvem& fila, std::int64_t agora, int limite = 20);

Status zerar_tentativas(FilaNuvem& fila, std::int64_t id);
Status gravar_estado(FilaNuvem& fila, std::int64_t id, const std::string& estado, const std::string& erro,
                     Instante agora);
Status reagendar(FilaNuvem& fila, std::int64_t id, const std::string& estado, const std::string& erro,
                 std::int64_t proxima, std::int64_t tentativas, Instante agora);
Status gravar_conferencia(FilaNuvem& fila, std::int64_t id, const std::string& estado, const std::string& verificacao,
                          const std::string& sha_remoto, const std::string& erro, std::int64_t proxima,
                          std::int64_t tentativas, Instante agora);
Status gravar_feitos(FilaNuvem& fila, std::int64_t id, std::int64_t feitos);
Status gravar_sessao_envio(FilaNuvem& fila, std::int64_t id, const std::string& sessao, const std::string& remoto_pai);
Status gravar_marca_envio(FilaNuvem& fila, std::int64_t id, const std::string& marca);
Status gravar_copias_deixadas(FilaNuvem& fila, std::int64_t id, const std::string& copias);
// A download's Drive version, with the size it names (the row's `bytes`).
Status gravar_versao_remota(FilaNuvem& fila, std::int64_t id, const std::string& versao, std::int64_t bytes);

// The end of a run: state, verification and checksums; `remoto_id` kept when given empty; the upload
// address emptied and `feitos` set to `bytes` always.
struct Finalizacao {
  std::string estado;
  std::string verificacao;
  std::string sha_local;
  std::string sha_remoto;
  std::string md5_remoto;
  std::string remoto_id;
  std::string erro;
};
Status finalizar_transferencia(FilaNuvem& fila, std::int64_t id, const Finalizacao& f, Instante agora);

// --- The folder cache of uploads (`pastas_remotas`), keyed by group and relative folder path.

struct RaizDoGrupo {
  std::string remoto_raiz;
  std::string local_raiz;
  std::string titulo;
};
// The group's roots; nothing when the group has no row.
Resultado<std::optional<RaizDoGrupo>> raiz_do_grupo(FilaNuvem& fila, const std::string& grupo);
// The Drive id cached for a relative folder of the group; nothing when none (or on failure).
std::optional<std::string> pasta_em_cache(FilaNuvem& fila, const std::string& grupo, const std::string& rel);
Status guardar_pasta(FilaNuvem& fila, const std::string& grupo, const std::string& rel, const std::string& remoto_id);

}  // namespace zelt
