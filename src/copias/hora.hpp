// Reading the RFC 3339 times of the sidecars, keeping the offset written in the text: the rotation
// dates each copy in its own offset, not in the machine's current zone.
#pragma once

#include <optional>
#include <string_view>

#include "comum/tempo.hpp"

namespace zelt {

// An instant with the UTC offset (seconds) it is to be read in.
struct MomentoLocal {
  Instante instante;
  long deslocamento = 0;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", "T" and "Z" in either case; nothing on any defect.
std::optional<MomentoLocal> ler_rfc3339(std::string_view texto);

// The machine's current offset at t.
inline MomentoLocal momento_local(Instante t) { return {t, deslocamento_local(t)}; }

}  // namespace zelt
