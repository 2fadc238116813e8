// Opening and checking the studio database, dados.sqlite in the studio's folder, and creating its
// schema (tables documentos, arquivos, copias_banco, estado and the change-counting triggers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "banco/erros.hpp"
#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

inline constexpr std::int64_t VERSAO_ESQUEMA = 1;
inline constexpr const char* ARQUIVO_BANCO = "dados.sqlite";

// Whether a missing or empty dados.sqlite may be made into a new studio database.
enum class BancoNovo { permitido, recusado };

// The failure of a studio whose dados.sqlite is missing or empty while its folder shows it was used.
inline constexpr std::string_view TEXTO_SEM_ARQUIVO =
    "O arquivo de dados do estúdio (dados.sqlite) está vazio ou não existe, mas a pasta mostra que o estúdio já "
    "foi usado. Nada foi criado nem alterado.";

// Free space an opening needs on the studio's disk for what it must write (a new database, its first
// documents, the log's shared index); a sound studio needs none of it to open.
inline constexpr std::uint64_t ESPACO_PARA_ABRIR = 1000 * 1000;

// The beginnings of the failures that come from the system rather than from the studio's files, besides
// a full disk (TEXTO_DISCO_CHEIO): a folder on a read-only disk, a permission the system refused. Each
// text is a Portuguese sentence, "Nada foi alterado." (or gravado), then " Texto técnico: " and the
// system's own text.
inline constexpr std::string_view TEXTO_SOMENTE_LEITURA = "A pasta do estúdio está num disco somente leitura";
inline constexpr std::string_view TEXTO_PERMISSAO = "O sistema recusou a permissão de acesso";

// The kind of an opening's failure text, as the welcome page names it: "semArquivo", "discoCheio",
// "somenteLeitura", "permissao", or "" for the others (damage, a newer schema, a library error).
std::string tipo_da_falha(std::string_view texto);

// Whether the folder shows no sign that a studio lived in it: no file anywhere under it (copies,
// attachments, journals, queues, kept damaged files…) besides an empty dados.sqlite and empty SQLite
// files beside it. A folder that cannot be read counts as used.
bool pasta_sem_uso(const std::string& pasta);

// Opens pasta/dados.sqlite, or creates it when missing or empty and `novo` allows it (otherwise
// TEXTO_SEM_ARQUIVO). An existing file is checked (integrity, schema version, then `conferir_tambem`)
// on a connection that writes nothing and needs no free space: read-only and immutable when no log has
// content; with a log and its shared index, read-only with the index read from the log itself; with a
// log alone, in exclusive locking mode (the index in memory). That connection closes without moving
// the log into the file. The real open never creates a file that existed, and takes exclusive locking
// mode when the log's shared index cannot be made (a full disk). Then WAL, synchronous FULL, foreign
// keys, the schema. On failure the Portuguese text (a full disk, a read-only disk and a refused
// permission named as such), every file of the database as it was, and nothing stays open.
Resultado<sqlite::Conexao> abrir_banco(const std::string& pasta, BancoNovo novo = BancoNovo::permitido,
                                       const std::function<Status(sqlite::Conexao&)>& conferir_tambem = {});

// Closes a connection given by abrir_banco without moving its log into the database file: for an
// opening that refuses the studio after abrir_banco, so that the refusal changes no file.
void fechar_sem_checkpoint(sqlite::Conexao& conexao);

// PRAGMA user_version. Error: "Erro no banco: {}".
Resultado<std::int64_t> versao_do_esquema(sqlite::Conexao& conexao);

// The first row of PRAGMA integrity_check on the connection ("ok" when its file is sound), with the
// CHECK constraints left out: a stored text that fails the documents' JSON check is that one
// document's damage, which the store sets aside, not the file's, and it refuses neither the studio
// nor a copy of it. Error: "Erro no banco: {}".
Resultado<std::string> integridade_do_arquivo(sqlite::Conexao& conexao);

}  // namespace zelt
