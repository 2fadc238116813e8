/*
 * Text helpers for the account flows. A UTF-8 reader that decodes one sequence at a time drives
 * both the trimming of Unicode spaces and the masking of e-mail addresses. Form encoding converts
 * to and from application/x-www-form-urlencoded, and utf8_com_substituicao repairs invalid UTF-8
 * by passing the text through the JSON writer.
 */
#include "conta/texto.hpp"

#include <cstdint>

#include "comum/json.hpp"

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
  // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // Continuation bytes and 0xF8 upward give 0 and are read as one invalid byte.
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
    // A lone invalid byte such as 0x85 or 0xA0 decodes to a space code point, so the extra test
    // keeps it from being trimmed.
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

std::string codificar_formulario(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Letters, digits and *-._ stay as they are; a space becomes "+", and every other byte becomes
    // %XX in upper case, so "/" gives "%2F".
    bool fica = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (fica) {
      r += ch;
    } else if (c == ' ') {
      r += '+';
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 0x0F];
    }
  }
  return r;
}

std::string decodificar_formulario(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      r += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      r += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string utf8_com_substituicao(const std::string& texto) {
  // The JSON writer's replacing mode holds a strict UTF-8 decoder; reading its output back gives
  // the repaired text.
  return json::parse(json(texto).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

}  // namespace zelt
