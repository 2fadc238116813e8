// How byte counts are written for people: decimal units (1 KB = 1000 B), a comma as decimal mark.
#pragma once

#include <cstdint>
#include <string>

namespace zelt {

// "999 B", "1,5 GB", "61 GB": below 1000 the integer and " B"; otherwise divided by 1000 until below
// 1000 or TB, one decimal place below 10, none from 10 on (rounded to nearest, halves away from zero).
std::string texto_de_bytes(std::uint64_t bytes);

}  // namespace zelt
