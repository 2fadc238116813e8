// The key/value table `estado` of the studio database.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comum/sqlite.hpp"

namespace zelt {

inline constexpr const char* CHAVE_CONTADOR_ALTERACOES = "contador_alteracoes";
inline constexpr const char* CHAVE_ULTIMA_FALHA_COPIA = "ultima_falha_copia";
inline constexpr const char* CHAVE_PASTA_COPIAS_EXTRA = "pasta_copias_extra";
// The id of the studio the database belongs to (its folder's name), written at its first opening.
inline constexpr const char* CHAVE_ID_DO_ESTUDIO = "id_do_estudio";
// The latest safety copy's name, written with its copias_banco row.
inline constexpr const char* CHAVE_ULTIMA_COPIA = "ultima_copia";

// The value of a key, or nothing when the row is absent or the read fails in any way (a failed read
// is not an error here: the callers treat a missing value as "not set").
std::optional<std::string> ler_estado(sqlite::Conexao& conexao, std::string_view chave);

}  // namespace zelt
