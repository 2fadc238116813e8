#include "banco/texto_danificado.hpp"

#include <cstdint>

namespace zelt {

namespace {

// Bytes of a damaged text looked at from where its field begins: a field's value worth showing is
// short, and a damaged document may be large.
constexpr std::size_t kBytesLidos = 4096;

void anexar_utf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point that starts at `i`, advancing `i`; nothing (and `i` past one byte) when the bytes
// there are not valid UTF-8: overlong forms, surrogates and values above U+10FFFF included.
bool proximo_cp(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  char32_t minimo;
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 1, cp = b0 & 0x1F, minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 2, cp = b0 & 0x0F, minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 3, cp = b0 & 0x07, minimo = 0x10000;
  } else {
    ++i;
    return false;
  }
  if (i + n >= s.size()) {
    ++i;
    return false;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += n + 1;
  return true;
}

bool controle(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }
// Characters that reorder what follows them on screen: a name must not turn the rest of a line around.
bool direcao(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F; }
bool espaco(char32_t cp) { return cp == ' ' || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A); }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at `i`, or -1.
long quatro_hex(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int h = hex(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The value of the text field `chave` wherever `"chave":"` first stands in the bytes, its escapes
// undone as far as they read, up to its closing quote or the end of what is looked at; with
// `primeira_linha`, up to its first line break.
std::string valor_do_campo(std::string_view texto, std::string_view chave, bool primeira_linha) {
  const std::string padrao = "\"" + std::string(chave) + "\":\"";
  const std::size_t achado = texto.find(padrao);
  if (achado == std::string_view::npos) return {};
  std::string_view s = texto.substr(achado + padrao.size(), kBytesLidos);
  std::string saida;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') break;
    if (primeira_linha && (c == '\n' || c == '\r')) break;
    if (c != '\\') {
      saida += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) break;
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'n':
      case 'r':
        if (primeira_linha) return saida;
        saida += ' ';
        break;
      case 't': case 'b': case 'f': saida += ' '; break;
      case 'u': {
        long v = quatro_hex(s, i);
        if (v < 0) break;
        i += 4;
        char32_t cp = static_cast<char32_t>(v);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          long baixo = quatro_hex(s, i + 2);
          if (baixo >= 0xDC00 && baixo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(baixo) - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) break;  // a lone half of a pair shows nothing
        if (primeira_linha && (cp == '\n' || cp == '\r')) return saida;
        anexar_utf8(saida, cp);
        break;
      }
      default: saida += e; break;  // \" \\ \/ and anything else the damage left
    }
  }
  return saida;
}

}  // namespace

std::string texto_para_mostrar(std::string_view bruto, std::size_t maximo) {
  std::string saida;
  std::size_t caracteres = 0;
  bool espaco_pendente = false;
  for (std::size_t i = 0; i < bruto.size();) {
    char32_t cp;
    if (!proximo_cp(bruto, i, cp) || direcao(cp)) continue;
    if (controle(cp) || espaco(cp)) {
      espaco_pendente = !saida.empty();
      continue;
    }
    if (caracteres + (espaco_pendente ? 1 : 0) >= maximo) {
      saida += "…";
      return saida;
    }
    if (espaco_pendente) {
      saida += ' ';
      ++caracteres;
      espaco_pendente = false;
    }
    anexar_utf8(saida, cp);
    ++caracteres;
  }
  return saida;
}

std::string mostra_do_danificado(std::string_view colecao, std::string_view texto) {
  if (colecao == "casais") return texto_para_mostrar(valor_do_campo(texto, "nomes", false), kMostraMaxima);
  if (colecao == "notas") return texto_para_mostrar(valor_do_campo(texto, "texto", true), kMostraMaxima);
  return {};
}

}  // namespace zelt
