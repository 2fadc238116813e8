// The product's identity, fixed when the program is built: its name, its version (written into every
// safety copy's sidecar and the account client's user agent) and the identifier that names its data
// folder and its keyring items.
#pragma once

#include <string_view>

namespace zelt {

inline constexpr std::string_view kNomeProduto = "zelt.studio";
inline constexpr std::string_view kVersao = "0.1.9";
inline constexpr std::string_view kIdentificador = "com.dideravarove.zuduvaz";

}  // namespace zelt
