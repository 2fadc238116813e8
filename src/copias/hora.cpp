/*
 * Parses the RFC 3339 times of the sidecars into an instant plus the offset written in the text.
 * `digitos` reads fixed-width digit fields, and `ler_rfc3339` checks the date and time, an
 * optional fraction, then "Z" or "±HH:MM", and requires nothing after.
 */
#include "copias/hora.hpp"

#include <chrono>

namespace zelt {

namespace {

// Reads exactly n decimal digits at pos into valor. It is false past the end or on a non-digit,
// and valor may then hold a partial value.
bool digitos(std::string_view s, std::size_t pos, std::size_t n, int& valor) {
  if (pos + n > s.size()) return false;
  valor = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    valor = valor * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<MomentoLocal> ler_rfc3339(std::string_view s) {
  using namespace std::chrono;
  int ano, mes, dia, hora, minuto, segundo;
  if (!digitos(s, 0, 4, ano) || s.size() < 19 || s[4] != '-' || !digitos(s, 5, 2, mes) || s[7] != '-' ||
      !digitos(s, 8, 2, dia) || (s[10] != 'T' && s[10] != 't') || !digitos(s, 11, 2, hora) || s[13] != ':' ||
      !digitos(s, 14, 2, minuto) || s[16] != ':' || !digitos(s, 17, 2, segundo))
    return std::nullopt;
  year_month_day data{year{ano}, month{static_cast<unsigned>(mes)}, day{static_cast<unsigned>(dia)}};
  // `ok()` rejects impossible dates such as 2023-02-30, and a leap second 60 is refused.
  if (!data.ok() || hora > 23 || minuto > 59 || segundo > 59) return std::nullopt;

  std::size_t p = 19;
  long long nanos = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    std::size_t inicio = p;
    // The first fraction digit is worth 10^8 ns, so ".5" gives 500000000. After nine digits escala
    // reaches 0, so further digits add nothing.
    long long escala = 100000000;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      nanos += (s[p] - '0') * escala;  // digits beyond the ninth are below a nanosecond
      escala /= 10;
      ++p;
    }
    if (p == inicio) return std::nullopt;
  }
  long deslocamento;
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
    deslocamento = 0;
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int oh, om;
    if (!digitos(s, p + 1, 2, oh) || p + 3 >= s.size() || s[p + 3] != ':' || !digitos(s, p + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    // The sign comes from the character at p, so "-03:00" gives -10800 seconds.
    deslocamento = (oh * 3600L + om * 60L) * (s[p] == '-' ? -1 : 1);
    p += 6;
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;

  auto local = sys_days(data) + hours(hora) + minutes(minuto) + seconds(segundo) + nanoseconds(nanos);
  // The written clock time minus its offset is UTC, so 12:00-03:00 becomes 15:00Z.
  return MomentoLocal{Instante(local.time_since_epoch() - seconds(deslocamento)), deslocamento};
}

}  // namespace zelt
