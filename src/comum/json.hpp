// JSON types of the program. `json` keeps object keys sorted (free maps, replies built from values);
// `json_ordenado` keeps insertion order (typed records whose member order is fixed).
//
// Copying, writing and comparing a value recurse once per level of nesting, so a value nested deep
// enough ends the thread's stack. Every JSON text that comes from outside the program (a page's
// message, a stored document, a sidecar) is read with ler_json, which refuses a text nested deeper
// than kProfundidadeMaximaJson before the reader builds anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt {
using json = nlohmann::json;
using json_ordenado = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings is replaced instead of throwing, for texts that
// come from outside (file names, page input) and only need to be shown.
inline std::string json_texto(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}
inline std::string json_texto(const json_ordenado& v) {
  return v.dump(-1, ' ', false, json_ordenado::error_handler_t::replace);
}

// Appends json_texto of the text `s` (a JSON string) to `saida`.
void anexar_texto_json(std::string& saida, std::string_view s);

// Arrays and objects inside one another; far above any real document, far below a thread's stack.
inline constexpr std::size_t kProfundidadeMaximaJson = 512;

// True when arrays and objects nest deeper than `limite` anywhere in the text (brackets inside
// strings do not count). One pass over the bytes, no recursion and no allocation.
bool json_fundo_demais(std::string_view texto, std::size_t limite = kProfundidadeMaximaJson);

enum class FalhaJson {
  nenhuma,
  fundo_demais,  // nested deeper than the limit
  codificacao,   // not valid UTF-8, or a \u escape of a lone surrogate
  sintaxe,       // anything else the reader refuses
};

struct LeituraJson {
  json valor;
  FalhaJson falha = FalhaJson::nenhuma;
  std::string mensagem;  // the reader's message without the library's prefix or the text it last read
  explicit operator bool() const { return falha == FalhaJson::nenhuma; }
};

// A library exception's text without its "[json.exception.…] " prefix or the text it last read.
std::string mensagem_do_leitor(std::string_view what);

// Reads a JSON text from outside the program: the depth first, then the reader.
LeituraJson ler_json(std::string_view texto);

// Whether the reader would accept the text, with the same depth limit; builds no value.
bool json_aceitavel(std::string_view texto);

}  // namespace zelt
