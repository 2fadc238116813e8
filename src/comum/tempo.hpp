// Local time as the program writes it: RFC 3339 with the offset as ±HH:MM (never "Z"; "+00:00" in
// UTC) and a fraction of the second only when it is not zero (3, 6 or 9 digits).
#pragma once

#include <chrono>
#include <string>

namespace zelt {

using Instante = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

Instante instante_atual();

std::string rfc3339_local(Instante t);
inline std::string agora_rfc3339() { return rfc3339_local(instante_atual()); }

// strftime over the local time of t ("%Y%m%d-%H%M%S" for file names and ids).
std::string formatar_local(Instante t, const char* formato);

// The local UTC offset in seconds at t.
long deslocamento_local(Instante t);

}  // namespace zelt
