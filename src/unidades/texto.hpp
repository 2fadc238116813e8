// Text rules of the drive layer: names read from the system made valid UTF-8 and trimmed of Unicode
// white space, and the lower-casing used to compare protocols, models and UUIDs.
#pragma once

#include <string>
#include <string_view>

namespace zelt {

// Invalid UTF-8 sequences replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_reparado(std::string_view s);

// White space in the Unicode sense (ASCII spaces and controls, NEL, NBSP, the U+2000 block, line and
// paragraph separators, and the rest) removed at both ends. Expects valid UTF-8.
std::string aparar_unicode(std::string_view s);

// Both of the above: what a name read from the system becomes.
inline std::string texto_do_sistema(std::string_view s) { return aparar_unicode(utf8_reparado(s)); }

// Lower case by the Unicode simple case mapping, character by character.
std::string minusculas_unicode(std::string_view s);

}  // namespace zelt
