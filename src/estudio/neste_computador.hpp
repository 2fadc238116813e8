// Where the studios live on this computer: each studio's folder under the base folder, and the list,
// kept in the base folder outside every studio's own, of the studios this program has opened here. A
// studio on that list whose folder is gone or empty (a drive not connected, a folder moved) is never
// taken for a new one: its opening fails and says where the folder was looked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* ARQUIVO_ESTUDIOS_ABERTOS = "estudios-abertos.json";

// The folder of the studio `id` under pasta_base: workspaces/ and the id with its letters lower-cased;
// nothing when the id is not a UUID.
std::optional<std::string> pasta_do_estudio(const std::string& pasta_base, const std::string& id);

// Whether the studio `id` has been opened on this computer. estudios-abertos.json is outside input: a
// file that is not {"estudios": [...]} names none, and an entry that is not a studio id is skipped.
bool aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id);

// Adds the studio to estudios-abertos.json when it is not there: through a temporary name, flushed,
// renamed, the folder flushed.
Status lembrar_aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id);

// The failure of a studio opened here whose folder at `pasta` is missing, or there with no sign of use.
std::string texto_da_pasta_ausente(const std::string& pasta, bool existe);

}  // namespace zelt
