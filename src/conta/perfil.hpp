// The signed-in user's profile as the backend keeps it (one row of "perfis" per user): reading its
// name and photo, and setting or clearing the photo.
#pragma once

#include <optional>
#include <string>

#include "comum/json.hpp"
#include "conta/conta.hpp"

namespace zelt {

inline constexpr std::size_t kMaximoFoto = 400000;

// Null, or a text of at most 400,000 bytes beginning exactly with "data:image/jpeg;base64,",
// "data:image/png;base64," or "https://".
bool foto_aceita(const std::optional<std::string>& foto);

// {nome, foto} of the user's row (each a text or null), or {} when there is none.
ResultadoConta<json> ler_perfil(Conta& conta);

// Sets (or, with null, clears) the photo. An unacceptable photo is refused before anything else,
// session included, with `cancelado` "Foto inválida ou grande demais.". Replies null.
ResultadoConta<json> gravar_foto(Conta& conta, const std::optional<std::string>& foto);

}  // namespace zelt
