/*
 * Writes a byte count as people read it, scaling by 1000.
 */
#include "comum/bytes.hpp"

#include <cmath>
#include <cstdio>

namespace zelt {

std::string texto_de_bytes(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static const char* const unidades[] = {"KB", "MB", "GB", "TB"};
  long double v = static_cast<long double>(bytes) / 1000.0L;
  int u = 0;
  // u < 3 stops at TB: 5e15 bytes give "5000 TB".
  while (v >= 1000.0L && u < 3) {
    v /= 1000.0L;
    ++u;
  }
  char buf[64];
  if (v < 10.0L) {
    // 9960 bytes: v = 9.96, decimos = 100, written "10,0 KB".
    long long decimos = std::llround(static_cast<double>(v * 10.0L));
    std::snprintf(buf, sizeof buf, "%lld,%lld %s", decimos / 10, decimos % 10, unidades[u]);
  } else {
    std::snprintf(buf, sizeof buf, "%lld %s", std::llround(static_cast<double>(v)), unidades[u]);
  }
  return buf;
}

}  // namespace zelt
