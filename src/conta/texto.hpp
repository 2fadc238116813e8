// Small text helpers of the account: trimming what the user typed, masking an address for a log line.
#pragma once

#include <string>
#include <string_view>

namespace zelt {

// Without leading and trailing Unicode white space (UTF-8 text; invalid bytes are kept as they are).
std::string aparar(std::string_view texto);

// The first two characters before the first "@", "***@" and everything after it; "***" without "@".
std::string email_mascarado(std::string_view email);

}  // namespace zelt
