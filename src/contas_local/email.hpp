// How an e-mail address names an account at the local service: one form for every way of writing
// it, and none for an address that hides characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::contas_local {

// The address in compatibility composition (NFKC, so that full-width or ligature letters name the
// same account as their plain forms) with ASCII letters lower-cased; nothing when it is not UTF-8,
// holds a control, format (zero-width, direction) or separator character, a private or unassigned
// one, or is not of the form local@domain without spaces.
std::optional<std::string> normalizar_email(std::string_view email);

// Whether the bytes are UTF-8.
bool utf8_valido(std::string_view texto);

}  // namespace zelt::contas_local
