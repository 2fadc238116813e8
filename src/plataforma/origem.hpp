// The one origin of the program's own pages: zelt://localhost. No other scheme serves files.
#pragma once

#include <string_view>

namespace zelt {
inline constexpr std::string_view kEsquema = "zelt";
inline constexpr std::string_view kOrigem = "zelt://localhost";
// Raw-body calls of the page bridge are POSTs to this path prefix of the origin.
inline constexpr std::string_view kCaminhoIpc = "/_ipc/";
}  // namespace zelt
