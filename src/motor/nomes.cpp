/*
 * Handles UTF-8 in file names: decodificar reads one code point, or the length of a maximal
 * invalid run, and codificar writes a code point back. Every public function walks its input
 * through these two, either replacing invalid bytes (display form) or copying them unchanged (case
 * mapping and folding). Case mapping above ASCII uses towlower_l with a C.UTF-8 locale created
 * once. exFAT folding looks up a table of runs by binary search, and caminho_dobrado applies
 * nome_dobrado to each "/"-separated component.
 */
#include "motor/nomes.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <iterator>

namespace zelt::motor {

namespace {

// Decodes one character at s[i]. Returns the code point and its length, or -1 with the length of the
// maximal invalid subsequence (at least 1).
std::pair<long, std::size_t> decodificar(std::string_view s, std::size_t i) {
  // Bytes are read as unsigned so they can be compared with the hex bounds below even where char
  // is signed.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // ASCII is one byte. A lead byte in C0–C1 or F5–FF, or a stray continuation byte, falls to the
  // rejection below with length 1.
  if (c < 0x80) return {c, 1};
  std::size_t n;
  long cp;
  unsigned char min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    // Second-byte limits from the UTF-8 well-formedness rules: after E0 it must be at least A0 (no
    // overlong forms), after ED at most 9F (no surrogates), after F0 at least 90, after F4 at most
    // 8F (nothing past U+10FFFF).
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return {-1, 1};
  }
  std::size_t k = 1;
  for (; k < n; ++k) {
    // Input ends mid-sequence: the k bytes seen so far form the invalid run.
    if (i + k >= s.size()) return {-1, k};
    unsigned char d = b(i + k);
    unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
    // Example: E2 82 41 fails at k=2 and returns {-1, 2}, so only E2 82 is one invalid run and 41
    // is decoded next as a character of its own.
    if (d < lo || d > hi) return {-1, k};
    // Example: E2 82 AC gives cp 0x2, then 0x82, then 0x20AC, returned with n=3.
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, n};
}

// Inverse of decodificar: 1 to 4 bytes chosen by the size of cp; callers only pass decoded or
// case-mapped code points.
void codificar(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

locale_t locale_utf8() {
  // The locale is created once, on the first call; if creation fails it is null, and callers then
  // leave non-ASCII characters unchanged.
  static locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return l;
}

}  // namespace

std::string texto_exibivel(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decodificar(s, i);
    // An invalid run of any length becomes the three-byte replacement character, so the output can
    // be longer than the reserved size.
    if (cp < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::uint64_t unidades_utf16(std::string_view s) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decodificar(s, i);
    // An invalid run counts 1, matching its single replacement character; code points from 0x10000
    // count 2 (a surrogate pair). Example: "a" followed by a four-byte character gives 3.
    u += cp >= 0x10000 ? 2 : 1;
    i += n;
  }
  return u;
}

std::string minusculas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  locale_t l = locale_utf8();
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decodificar(s, i);
    if (cp < 0) {
      out.append(s.substr(i, n));
    } else if (cp < 0x80) {
      // ASCII is mapped without the locale, so 'A'..'Z' are lowered even when the locale could not
      // be made.
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else {
      long m = l ? static_cast<long>(towlower_l(static_cast<wint_t>(cp), l)) : cp;
      codificar(out, m);
    }
    i += n;
  }
  return out;
}

namespace {

// exFAT's up-case table as runs: from `inicio` to `fim`, every `passo`-th code unit becomes itself plus
// `soma`; any other code unit is its own upper case. Surrogates are never changed.
struct TrechoDaTabela {
  char16_t inicio, fim;
  int passo, soma;
};
// Runs must stay in ascending order of inicio without overlapping: maiuscula_no_exfat's binary
// search depends on it.
constexpr TrechoDaTabela MAIUSCULAS_DO_EXFAT[] = {
    {0x0061, 0x007A, 1, -32}, {0x00E0, 0x00F6, 1, -32}, {0x00F8, 0x00FE, 1, -32}, {0x00FF, 0x00FF, 1, 121},
    {0x0101, 0x012F, 2, -1}, {0x0133, 0x0137, 2, -1}, {0x013A, 0x0148, 2, -1}, {0x014B, 0x0177, 2, -1},
    {0x017A, 0x017E, 2, -1}, {0x0180, 0x0180, 1, 195}, {0x0183, 0x0185, 2, -1}, {0x0188, 0x0188, 1, -1},
    {0x018C, 0x018C, 1, -1}, {0x0192, 0x0192, 1, -1}, {0x0195, 0x0195, 1, 97}, {0x0199, 0x0199, 1, -1},
    {0x019A, 0x019A, 1, 163}, {0x019E, 0x019E, 1, 130}, {0x01A1, 0x01A5, 2, -1}, {0x01A8, 0x01A8, 1, -1},
    {0x01AD, 0x01AD, 1, -1}, {0x01B0, 0x01B0, 1, -1}, {0x01B4, 0x01B6, 2, -1}, {0x01B9, 0x01B9, 1, -1},
    {0x01BD, 0x01BD, 1, -1}, {0x01BF, 0x01BF, 1, 56}, {0x01C6, 0x01C6, 1, -2}, {0x01C9, 0x01C9, 1, -2},
    {0x01CC, 0x01CC, 1, -2}, {0x01CE, 0x01DC, 2, -1}, {0x01DD, 0x01DD, 1, -79}, {0x01DF, 0x01EF, 2, -1},
    {0x01F3, 0x01F3, 1, -2}, {0x01F5, 0x01F5, 1, -1}, {0x01F9, 0x021F, 2, -1}, {0x0223, 0x0233, 2, -1},
    {0x023A, 0x023A, 1, 10795}, {0x023C, 0x023C, 1, -1}, {0x023E, 0x023E, 1, 10792}, {0x0242, 0x0242, 1, -1},
    {0x0247, 0x024F, 2, -1}, {0x0253, 0x0253, 1, -210}, {0x0254, 0x0254, 1, -206}, {0x0256, 0x0257, 1, -205},
    {0x0259, 0x0259, 1, -202}, {0x025B, 0x025B, 1, -203}, {0x0260, 0x0260, 1, -205}, {0x0263, 0x0263, 1, -207},
    {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211}, {0x026B, 0x026B, 1, 10743}, {0x026F, 0x026F, 1, -211},
    {0x0272, 0x0272, 1, -213}, {0x0275, 0x0275, 1, -214}, {0x027D, 0x027D, 1, 10727}, {0x0280, 0x0280, 1, -218},
    {0x0283, 0x0283, 1, -218}, {0x0288, 0x0288, 1, -218}, {0x0289, 0x0289, 1, -69}, {0x028A, 0x028B, 1, -217},
    {0x028C, 0x028C, 1, -71}, {0x0292, 0x0292, 1, -219}, {0x037B, 0x037D, 1, 130}, {0x03AC, 0x03AC, 1, -38},
    {0x03AD, 0x03AF, 1, -37}, {0x03B1, 0x03C1, 1, -32}, {0x03C2, 0x03C2, 1, -31}, {0x03C3, 0x03CB, 1, -32},
    {0x03CC, 0x03CC, 1, -64}, {0x03CD, 0x03CE, 1, -63}, {0x03D9, 0x03EF, 2, -1}, {0x03F2, 0x03F2, 1, 7},
    {0x03F8, 0x03F8, 1, -1}, {0x03FB, 0x03FB, 1, -1}, {0x0430, 0x044F, 1, -32}, {0x0450, 0x045F, 1, -80},
    {0x0461, 0x0481, 2, -1}, {0x048B, 0x04BF, 2, -1}, {0x04C2, 0x04CE, 2, -1}, {0x04CF, 0x04CF, 1, -15},
    {0x04D1, 0x0513, 2, -1}, {0x0561, 0x0586, 1, -48}, {0x1D7D, 0x1D7D, 1, 3814}, {0x1E01, 0x1E95, 2, -1},
    {0x1EA1, 0x1EF9, 2, -1}, {0x1F00, 0x1F07, 1, 8}, {0x1F10, 0x1F15, 1, 8}, {0x1F20, 0x1F27, 1, 8},
    {0x1F30, 0x1F37, 1, 8}, {0x1F40, 0x1F45, 1, 8}, {0x1F51, 0x1F57, 2, 8}, {0x1F60, 0x1F67, 1, 8},
    {0x1F70, 0x1F71, 1, 74}, {0x1F72, 0x1F75, 1, 86}, {0x1F76, 0x1F77, 1, 100}, {0x1F78, 0x1F79, 1, 128},
    {0x1F7A, 0x1F7B, 1, 112}, {0x1F7C, 0x1F7D, 1, 126}, {0x1F80, 0x1F87, 1, 8}, {0x1F90, 0x1F97, 1, 8},
    {0x1FA0, 0x1FA7, 1, 8}, {0x1FB0, 0x1FB1, 1, 8}, {0x1FB3, 0x1FB3, 1, 9}, {0x1FCC, 0x1FCC, 1, -9},
    {0x1FD0, 0x1FD1, 1, 8}, {0x1FE0, 0x1FE1, 1, 8}, {0x1FE5, 0x1FE5, 1, 7}, {0x1FFC, 0x1FFC, 1, -9},
    {0x214E, 0x214E, 1, -28}, {0x2170, 0x217F, 1, -16}, {0x2184, 0x2184, 1, -1}, {0x24D0, 0x24E9, 1, -26},
    {0x2C30, 0x2C5E, 1, -48}, {0x2C61, 0x2C61, 1, -1}, {0x2C68, 0x2C6C, 2, -1}, {0x2C76, 0x2C76, 1, -1},
    {0x2C81, 0x2CE3, 2, -1}, {0x2D00, 0x2D25, 1, -7264}, {0xFF41, 0xFF5A, 1, -32},

};

// fat raises only ASCII a–z. exfat uses the table for code points below 0x10000 only, since larger
// ones would be surrogate pairs in UTF-16, which the table never changes. ampla raises by the
// exFAT table and then lowers, so 'b' and 'B' both give 'b'.
long dobrar(long cp, DobraDeNomes dobra, locale_t l) {
  switch (dobra) {
    case DobraDeNomes::nenhuma:
      return cp;
    case DobraDeNomes::fat:
      return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    case DobraDeNomes::exfat:
      return cp < 0x10000 ? maiuscula_no_exfat(static_cast<char16_t>(cp)) : cp;
    case DobraDeNomes::ampla: {
      const long m = cp < 0x10000 ? maiuscula_no_exfat(static_cast<char16_t>(cp)) : cp;
      return l ? static_cast<long>(towlower_l(static_cast<wint_t>(m), l)) : m;
    }
  }
  // Reached only with a value outside the listed enumerators; the code point is kept.
  return cp;
}

}  // namespace

char16_t maiuscula_no_exfat(char16_t c) {
  // The last run that starts at or before c.
  const auto* fim = std::end(MAIUSCULAS_DO_EXFAT);
  // upper_bound finds the first run starting after c. Example: c=0x0062 lands on the run starting
  // at 0x00E0, and stepping back gives {0x0061, 0x007A, 1, -32}, so the result is 0x0042.
  const auto* t = std::upper_bound(std::begin(MAIUSCULAS_DO_EXFAT), fim, c,
                                   [](char16_t x, const TrechoDaTabela& r) { return x < r.inicio; });
  // c lies below the first run (e.g. 0x0041): no run can cover it.
  if (t == std::begin(MAIUSCULAS_DO_EXFAT)) return c;
  --t;
  // c must fall inside the run and on its step. Example: in {0x0101, 0x012F, 2, -1}, 0x0103
  // (offset 2) becomes 0x0102, while 0x0102 (offset 1) is returned unchanged.
  if (c <= t->fim && (c - t->inicio) % t->passo == 0) return static_cast<char16_t>(c + t->soma);
  return c;
}

std::string nome_dobrado(std::string_view s, DobraDeNomes dobra) {
  // Without a folding the bytes are copied as they are; no decoding is done.
  if (dobra == DobraDeNomes::nenhuma) return std::string(s);
  std::string out;
  out.reserve(s.size());
  locale_t l = locale_utf8();
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decodificar(s, i);
    if (cp < 0)
      out.append(s.substr(i, n));
    else
      codificar(out, dobrar(cp, dobra, l));
    i += n;
  }
  return out;
}

std::string caminho_dobrado(std::string_view caminho, DobraDeNomes dobra) {
  if (dobra == DobraDeNomes::nenhuma) return std::string(caminho);
  std::string out;
  out.reserve(caminho.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t fim = caminho.find('/', i);
    std::string_view parte = caminho.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i);
    while (!parte.empty() && (parte.back() == '.' || parte.back() == ' ')) parte.remove_suffix(1);
    out += nome_dobrado(parte, dobra);
    if (fim == std::string_view::npos) return out;
    out += '/';
    i = fim + 1;
  }
}

bool nomes_restritos(std::string_view sistema) {
  // Lowered first, so "VFAT" or "NTFS" match as well.
  const std::string fs = minusculas(sistema);
  for (const char* s : {"fat", "vfat", "msdos", "fat32", "exfat", "ntfs", "ntfs3", "ufsd_ntfs"})
    if (fs == s) return true;
  return false;
}

bool nome_de_componente_valido(std::string_view nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
  return nome.find('/') == std::string_view::npos && nome.find('\0') == std::string_view::npos;
}

}  // namespace zelt::motor
