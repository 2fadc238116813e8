#include "motor/nomes.hpp"

#include <locale.h>
#include <wctype.h>

namespace zelt::motor {

namespace {

// Decodes one character at s[i]. Returns the code point and its length, or -1 with the length of the
// maximal invalid subsequence (at least 1).
std::pair<long, std::size_t> decodificar(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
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
    if (i + k >= s.size()) return {-1, k};
    unsigned char d = b(i + k);
    unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
    if (d < lo || d > hi) return {-1, k};
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, n};
}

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
  static locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return l;
}

}  // namespace

std::string texto_exibivel(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decodificar(s, i);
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
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else {
      long m = l ? static_cast<long>(towlower_l(static_cast<wint_t>(cp), l)) : cp;
      codificar(out, m);
    }
    i += n;
  }
  return out;
}

std::string caminho_dobrado(std::string_view caminho) {
  std::string out;
  out.reserve(caminho.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t fim = caminho.find('/', i);
    std::string_view parte = caminho.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i);
    while (!parte.empty() && (parte.back() == '.' || parte.back() == ' ')) parte.remove_suffix(1);
    out += minusculas(parte);
    if (fim == std::string_view::npos) return out;
    out += '/';
    i = fim + 1;
  }
}

bool nomes_restritos(std::string_view sistema) {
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
