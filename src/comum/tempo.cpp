/*
 * Formats instants of the system clock as local time. `local_de` turns an instant into a
 * broken-down local time through localtime_r. `formatar_local` passes that time to strftime, and
 * `deslocamento_local` reads its UTC offset. `rfc3339_local` joins the seconds, a trimmed fraction
 * and the offset into one text.
 */
#include "comum/tempo.hpp"

#include <ctime>

namespace zelt {

namespace {

std::tm local_de(Instante t) {
  // time_point_cast truncates toward zero. For -1.5 s it gives -1 where floor gives -2, and the
  // next line moves s back to -2.
  std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
  // Nanoseconds before a whole second belong to the previous second.
  if (std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count() != s) s -= 1;
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

}  // namespace

Instante instante_atual() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::string formatar_local(Instante t, const char* formato) {
  std::tm tm = local_de(std::chrono::floor<std::chrono::seconds>(t));
  char buf[128];
  // strftime returns 0 when the result does not fit in 128 bytes, which gives an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, formato, &tm);
  return std::string(buf, n);
}

long deslocamento_local(Instante t) { return local_de(std::chrono::floor<std::chrono::seconds>(t)).tm_gmtoff; }

std::string rfc3339_local(Instante t) {
  auto seg = std::chrono::floor<std::chrono::seconds>(t);
  long long nanos = (t - seg).count();
  std::tm tm = local_de(seg);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string r(buf, n);
  if (nanos != 0) {
    char f[32];
    // The fraction is cut to the shortest of 3, 6 or 9 digits that keeps it exact. 500000000 ns
    // gives ".500", 123000 ns gives ".000123" and 1500 ns gives ".000001500".
    if (nanos % 1000000 == 0)
      std::snprintf(f, sizeof f, ".%03lld", nanos / 1000000);
    else if (nanos % 1000 == 0)
      std::snprintf(f, sizeof f, ".%06lld", nanos / 1000);
    else
      std::snprintf(f, sizeof f, ".%09lld", nanos);
    r += f;
  }
  long off = tm.tm_gmtoff;
  char sinal = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char o[48];
  // An offset of -10800 s gives "-03:00"; +19800 s gives "+05:30".
  std::snprintf(o, sizeof o, "%c%02ld:%02ld", sinal, off / 3600, (off % 3600) / 60);
  return r + o;
}

}  // namespace zelt
