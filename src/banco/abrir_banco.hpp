// Opening and checking the studio database, dados.sqlite in the studio's folder, and creating its
// schema (tables documentos, arquivos, copias_banco, estado and the change-counting triggers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// The folder, inside the studio's, where a database with a log beside it is checked on a copy of
// its files; removed after the check, and before the next one.
inline constexpr const char* PASTA_DA_CONFERENCIA = ".conferencia-da-abertura";

// Whether the folder shows no sign that a studio lived in it: no file anywhere under it (copies,
// attachments, journals, queues, kept damaged files…) besides an empty dados.sqlite and empty SQLite
// files beside it. A folder that cannot be read counts as used.
bool pasta_sem_uso(const std::string& pasta);

// Opens pasta/dados.sqlite, or creates it when missing or empty and `novo` allows it (otherwise
// TEXTO_SEM_ARQUIVO). An existing file is checked (integrity, schema version) before the real open
// without SQLite replaying or removing its log: read-only and immutable when no log has content,
// else on a copy of the database and its log in PASTA_DA_CONFERENCIA. The real open never creates a
// file that existed. Then WAL, synchronous FULL, foreign keys, the schema. On failure the Portuguese
// text, every file of the database as it was, and nothing stays open.
// `conferir_conteudo`, when given, runs first on the check's connection of an existing database (which
// shows it with its log applied and writes nothing); its failure ends the open with its text.
using ConferenciaDoConteudo = std::function<Status(sqlite::Conexao&)>;
Resultado<sqlite::Conexao> abrir_banco(const std::string& pasta, BancoNovo novo = BancoNovo::permitido,
                                       const ConferenciaDoConteudo& conferir_conteudo = {});

// PRAGMA user_version. Error: "Erro no banco: {}".
Resultado<std::int64_t> versao_do_esquema(sqlite::Conexao& conexao);

// The first row of PRAGMA integrity_check on the connection ("ok" when its file is sound), with the
// CHECK constraints left out: a stored text that fails the documents' JSON check is that one
// document's damage, which the store sets aside, not the file's, and it refuses neither the studio
// nor a copy of it. Error: "Erro no banco: {}".
Resultado<std::string> integridade_do_arquivo(sqlite::Conexao& conexao);

}  // namespace zelt
