/*
 * Cleans the texts that come from outside for an attachment, its file name and media type. Every
 * path decodes UTF-8 leniently into code points with utf8_tolerante, works on those code points,
 * and re-encodes them with para_utf8. Because of this the output is always valid UTF-8 whatever
 * bytes came in. Lengths are counted in Unicode scalar values and not in bytes. texto_do_cabecalho
 * percent-decodes a header before this decoding step, and limpar_texto_anexo then drops control
 * characters and truncates.
 */
#include "arquivos/nomes.hpp"

#include <cstdint>

namespace zelt {

namespace {

constexpr char32_t kSubstituto = 0xFFFD;

// Gives -1 for anything that is not a hex digit, so texto_do_cabecalho can tell a real %XX escape
// from a stray '%'.
int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// C0 controls, DEL and the C1 range.
bool controle(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::u32string utf8_tolerante(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
      r.push_back(b0);
      ++i;
      continue;
    }
    int faltam;
    std::uint8_t baixo = 0x80, alto = 0xBF;  // range of the first continuation byte
    char32_t cp;
    // Lead bytes C0 and C1 are excluded because they could only start overlong two-byte forms; E0
    // with A0 and F0 with 90 narrow the first continuation byte for the same reason.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      faltam = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      faltam = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) baixo = 0xA0;
      if (b0 == 0xED) alto = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      faltam = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) baixo = 0x90;
      if (b0 == 0xF4) alto = 0x8F;  // nothing above U+10FFFF
    } else {
      // Bytes 80 to C1 and F5 to FF can never start a sequence, so each one becomes a single
      // replacement.
      r.push_back(kSubstituto);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool completo = true;
    for (int k = 0; k < faltam; ++k, ++j) {
      if (j >= s.size()) {
        completo = false;
        break;
      }
      auto b = static_cast<std::uint8_t>(s[j]);
      std::uint8_t lo = k == 0 ? baixo : 0x80, hi = k == 0 ? alto : 0xBF;
      if (b < lo || b > hi) {
        completo = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    // An invalid sequence gives one replacement for the lead byte and the valid continuations
    // that followed it; the byte that broke the sequence starts the next one.
    r.push_back(completo ? cp : kSubstituto);
    // Example "\xE2\x82A": E2 expects two continuations, 82 fits, 'A' does not, so one U+FFFD is
    // pushed and i stops at 'A', which is then read as itself.
    i = j;
  }
  return r;
}

// Expects scalar values (up to 10FFFF, no surrogates), which utf8_tolerante always produces; the
// range of each value picks the 1 to 4 byte form.
std::string para_utf8(std::u32string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (char32_t c : texto) {
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (c >> 18)));
      r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

std::string limpar_texto_anexo(std::string_view texto, std::size_t maximo) {
  std::u32string limpo;
  for (char32_t c : utf8_tolerante(texto)) {
    // The limit counts kept characters only, so dropped control characters do not use up the
    // maximum.
    if (limpo.size() >= maximo) break;
    if (!controle(c)) limpo.push_back(c);
  }
  return para_utf8(limpo);
}

std::string texto_do_cabecalho(const std::optional<std::string>& valor) {
  if (!valor) return {};
  for (char c : *valor) {
    auto b = static_cast<unsigned char>(c);
    // A single byte outside tab and 20 to 7E empties the whole value; no partial salvage.
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return {};
  }
  const std::string& v = *valor;
  std::string bytes;
  bytes.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Example "%C3%A9" gives the bytes C3 A9, which decode to "é"; a trailing "%4" or "%zz" is
    // kept literally. Control characters produced by decoding remain here.
    if (v[i] == '%' && i + 2 < v.size() && valor_hex(v[i + 1]) >= 0 && valor_hex(v[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(valor_hex(v[i + 1]) * 16 + valor_hex(v[i + 2])));
      i += 2;
    } else {
      bytes.push_back(v[i]);
    }
  }
  return para_utf8(utf8_tolerante(bytes));
}

std::string primeiros_caracteres(std::string_view texto, std::size_t n) {
  std::u32string t = utf8_tolerante(texto);
  if (t.size() > n) t.resize(n);
  return para_utf8(t);
}

}  // namespace zelt
