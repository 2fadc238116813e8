// Small text helpers of the account: trimming what the user typed, masking an address for a log line,
// and the form encoding of query values.
#pragma once

#include <string>
#include <string_view>

namespace zelt {

// Without leading and trailing Unicode white space (UTF-8 text; invalid bytes are kept as they are).
std::string aparar(std::string_view texto);

// The first two characters before the first "@", "***@" and everything after it; "***" without "@".
std::string email_mascarado(std::string_view email);

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay, a space becomes "+",
// every other byte "%" and two upper-case hexadecimal digits.
std::string codificar_formulario(std::string_view texto);
// The reverse: "+" is a space, "%" and two hexadecimal digits a byte; anything else stays as it is.
std::string decodificar_formulario(std::string_view texto);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_com_substituicao(const std::string& texto);

}  // namespace zelt
