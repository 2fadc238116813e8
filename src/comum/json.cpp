#include "comum/json.hpp"

namespace zelt {

void anexar_texto_json(std::string& saida, std::string_view s) {
  // Printable ASCII other than the quote and the backslash goes out as it is; anything else is
  // written by the library, which escapes and replaces as json_texto does.
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      saida += json_texto(json(std::string(s)));
      return;
    }
  }
  saida += '"';
  saida += s;
  saida += '"';
}

bool json_fundo_demais(std::string_view texto, std::size_t limite) {
  std::size_t profundidade = 0;
  bool em_texto = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (em_texto) {
      if (c == '\\')
        ++i;  // the escaped character, whatever it is, never ends the string
      else if (c == '"')
        em_texto = false;
      continue;
    }
    switch (c) {
      case '"': em_texto = true; break;
      case '[':
      case '{':
        if (++profundidade > limite) return true;
        break;
      case ']':
      case '}':
        if (profundidade > 0) --profundidade;
        break;
      default: break;
    }
  }
  return false;
}

// "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing
// value - invalid string: ill-formed UTF-8 byte; last read: '"a?'" → the part after the prefix,
// without what was last read (page data has no place in a log line).
std::string mensagem_do_leitor(std::string_view m) {
  if (m.starts_with("[json.exception.")) {
    auto fim = m.find("] ");
    if (fim != std::string_view::npos) m.remove_prefix(fim + 2);
  }
  if (auto lido = m.find("; last read"); lido != std::string_view::npos) m = m.substr(0, lido);
  return std::string(m);
}

LeituraJson ler_json(std::string_view texto) {
  LeituraJson r;
  if (json_fundo_demais(texto)) {
    r.falha = FalhaJson::fundo_demais;
    r.mensagem = "aninhamento acima de " + std::to_string(kProfundidadeMaximaJson) + " níveis";
    return r;
  }
  try {
    r.valor = json::parse(texto);
  } catch (const json::exception& e) {
    r.mensagem = mensagem_do_leitor(e.what());
    const bool codificacao = r.mensagem.find("ill-formed UTF-8") != std::string::npos ||
                             r.mensagem.find("surrogate") != std::string::npos;
    r.falha = codificacao ? FalhaJson::codificacao : FalhaJson::sintaxe;
  }
  return r;
}

bool json_aceitavel(std::string_view texto) { return !json_fundo_demais(texto) && json::accept(texto); }

}  // namespace zelt
