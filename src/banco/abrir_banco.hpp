// Opening and checking the studio database, dados.sqlite in the studio's folder, and creating its
// schema (tables documentos, arquivos, copias_banco, estado and the change-counting triggers).
#pragma once

#include <cstdint>
#include <string>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

inline constexpr std::int64_t VERSAO_ESQUEMA = 1;
inline constexpr const char* ARQUIVO_BANCO = "dados.sqlite";

// Opens or creates pasta/dados.sqlite: integrity check of a file that already existed, WAL,
// synchronous FULL, foreign keys, then the schema. On failure the Portuguese text, and nothing
// stays open.
Resultado<sqlite::Conexao> abrir_banco(const std::string& pasta);

// PRAGMA user_version. Error: "Erro no banco: {}".
Resultado<std::int64_t> versao_do_esquema(sqlite::Conexao& conexao);

// The first row of PRAGMA integrity_check on the connection ("ok" when its file is sound), with the
// CHECK constraints left out: a stored text that fails the documents' JSON check is that one
// document's damage, which the store sets aside, not the file's, and it refuses neither the studio
// nor a copy of it. Error: "Erro no banco: {}".
Resultado<std::string> integridade_do_arquivo(sqlite::Conexao& conexao);

}  // namespace zelt
