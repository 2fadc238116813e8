#include "conta/texto.hpp"

#include <cstdint>

namespace zelt {

namespace {

bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the UTF-8 sequence starting at s[i], and its code point; 1 and the byte for an
// invalid start.
std::size_t decodificar(std::string_view s, std::size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    c = b;
    return 1;
  }
  c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      c = b;
      return 1;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  return n;
}

}  // namespace

std::string aparar(std::string_view s) {
  std::size_t inicio = 0;
  while (inicio < s.size()) {
    char32_t c;
    std::size_t n = decodificar(s, inicio, c);
    if (!espaco_unicode(c) || (n == 1 && static_cast<unsigned char>(s[inicio]) >= 0x80)) break;
    inicio += n;
  }
  // The end: walk forward and remember where the last non-space character ended.
  std::size_t fim = inicio, i = inicio;
  while (i < s.size()) {
    char32_t c;
    std::size_t n = decodificar(s, i, c);
    bool espaco = espaco_unicode(c) && !(n == 1 && static_cast<unsigned char>(s[i]) >= 0x80);
    i += n;
    if (!espaco) fim = i;
  }
  return std::string(s.substr(inicio, fim - inicio));
}

std::string email_mascarado(std::string_view email) {
  std::size_t arroba = email.find('@');
  if (arroba == std::string_view::npos) return "***";
  std::string_view local = email.substr(0, arroba);
  std::size_t fim = 0;
  for (int k = 0; k < 2 && fim < local.size(); ++k) {
    char32_t c;
    fim += decodificar(local, fim, c);
  }
  return std::string(local.substr(0, fim)) + "***@" + std::string(email.substr(arroba + 1));
}

}  // namespace zelt
