/*
 * UTF-8 helpers built on one decoder, sequencia, which validates a single sequence. Repair
 * replaces whatever it rejects, trimming walks code points from both ends, and lower-casing maps
 * each decoded code point through a C.UTF-8 locale.
 */
#include "unidades/texto.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

namespace zelt {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t sequencia(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    // The lead byte fixes the length and its payload bits. min is the smallest code point that
    // length may carry, so overlong forms such as C0 80 are rejected below.
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Also rejects values above U+10FFFF and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void anexar(std::string& r, char32_t cp) {
  if (cp < 0x80) {
    r += static_cast<char>(cp);
  } else if (cp < 0x800) {
    r += static_cast<char>(0xC0 | (cp >> 6));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    r += static_cast<char>(0xE0 | (cp >> 12));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (cp >> 18));
    r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

locale_t locale_utf8() {
  // Created once. newlocale returns 0 when C.UTF-8 is unavailable, and lower-casing then keeps to
  // ASCII.
  static locale_t l = [] {
    locale_t x = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return x;
  }();
  return l;
}

}  // namespace

std::string utf8_reparado(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = sequencia(s, i, cp);
    if (n == 0) {
      // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte, so the valid
      // text after it is kept.
      r += "\xEF\xBF\xBD";
      ++i;
    } else {
      r.append(s.substr(i, n));
      i += n;
    }
  }
  return r;
}

std::string aparar_unicode(std::string_view s) {
  // Positions of each character start, to trim from both ends by code point.
  std::size_t ini = 0, fim = s.size();
  while (ini < fim) {
    char32_t cp;
    std::size_t n = sequencia(s, ini, cp);
    if (n == 0 || !espaco_unicode(cp)) break;
    ini += n;
  }
  while (fim > ini) {
    std::size_t k = fim - 1;
    while (k > ini && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    char32_t cp;
    std::size_t n = sequencia(s, k, cp);
    if (n == 0 || k + n != fim || !espaco_unicode(cp)) break;
    fim = k;
  }
  return std::string(s.substr(ini, fim - ini));
}

std::string minusculas_unicode(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  locale_t l = locale_utf8();
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = sequencia(s, i, cp);
    if (n == 0) {
      // An undecodable byte is copied as it is, so invalid input stays invalid.
      r += s[i];
      ++i;
      continue;
    }
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') cp += 32;
    } else if (l != static_cast<locale_t>(0)) {
      // towlower_l maps one code point to one code point, so mappings that change the length are
      // never applied.
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l));
    }
    anexar(r, cp);
    i += n;
  }
  return r;
}

}  // namespace zelt
