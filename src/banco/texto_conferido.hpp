// The store's check of a stored JSON text that is passed on without being parsed into a value
// (doc_ler and colecao_listar replies): the same answer as json_aceitavel, at memory speed.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelt {

// Bytes that must be readable in memory right after a text given to json_aceitavel_com_folga (their
// values do not matter): the end of a larger buffer's reserved capacity, for example.
inline constexpr std::size_t kFolgaJson = 64;

// The same answer as json_aceitavel, for a text followed by kFolgaJson readable bytes: a vectorised
// validating reader (same depth limit) decides, and only what it refuses is asked of the library's
// reader, since the two differ on a few texts that only the latter accepts (a leading byte-order
// mark, integers beyond 64 bits, a NUL after the value).
bool json_aceitavel_com_folga(std::string_view texto);

}  // namespace zelt
