// JSON types of the program. `json` keeps object keys sorted (free maps, replies built from values);
// `json_ordenado` keeps insertion order (typed records whose member order is fixed).
#pragma once

#include <nlohmann/json.hpp>

namespace zelt {
using json = nlohmann::json;
using json_ordenado = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings is replaced instead of throwing, for texts that
// come from outside (file names, page input) and only need to be shown.
inline std::string json_texto(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}
inline std::string json_texto(const json_ordenado& v) {
  return v.dump(-1, ' ', false, json_ordenado::error_handler_t::replace);
}
}  // namespace zelt
