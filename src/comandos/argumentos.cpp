/*
 * Decodes a command's keyed JSON arguments and turns every problem into a thrown ErroArgumento
 * carrying the shell's message texts. procurar and exigir find a value, refusing any lookup when
 * the call carried a raw body. The private decoders then check the value's JSON type, and the
 * public arg_ helpers combine the two steps. The refusing helpers are [[noreturn]], so a failed
 * check never falls through to the conversion after it.
 */
#include "comandos/argumentos.hpp"

#include <cmath>
#include <limits>

namespace zelt {

namespace {

// Every refusal in this file ends in this throw, which leaves the command body at once.
[[noreturn]] void recusar(std::string texto) { throw ErroArgumento{std::move(texto)}; }

[[noreturn]] void invalido(const Requisicao& req, std::string_view chave, const std::string& mensagem) {
  recusar("invalid args `" + std::string(chave) + "` for command `" + req.nome + "`: " + mensagem);
}

[[noreturn]] void tipo_invalido(const Requisicao& req, std::string_view chave, const json& v,
                                std::string_view esperado) {
  invalido(req, chave, "invalid type: " + descrever_valor(v) + ", expected " + std::string(esperado));
}

// The value under the key, or nothing when absent. A raw-body call has no keyed values at all.
const json* procurar(const Requisicao& req, std::string_view chave) {
  // The bytes payload is refused even for optional keys, so an optional helper on a raw-body call
  // throws instead of giving nothing.
  if (req.corpo)
    recusar("command " + req.nome + " expected a value for key " + std::string(chave) +
            " but the IPC call used a bytes payload");
  // Arguments that are not an object read as absent for every key, so required keys then fail as
  // missing.
  if (!req.args.is_object()) return nullptr;
  auto it = req.args.find(chave);
  return it == req.args.end() ? nullptr : &*it;
}

const json& exigir(const Requisicao& req, std::string_view chave) {
  const json* v = procurar(req, chave);
  if (v == nullptr) recusar("command " + req.nome + " missing required key " + std::string(chave));
  return *v;
}

std::string texto_de(const Requisicao& req, std::string_view chave, const json& v) {
  if (!v.is_string()) tipo_invalido(req, chave, v, "a string");
  return v.get<std::string>();
}

std::int64_t inteiro_de(const Requisicao& req, std::string_view chave, const json& v) {
  // is_number_integer also holds for unsigned values, so an unsigned value above the i64 maximum,
  // e.g. 9223372036854775808, is refused as an invalid value instead of wrapping.
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      invalido(req, chave, "invalid value: " + descrever_valor(v) + ", expected i64");
    return v.get<std::int64_t>();
  }
  // Floats, strings and every other type end here; a float such as 1.0 is refused even though it
  // has no fraction.
  tipo_invalido(req, chave, v, "i64");
}

}  // namespace

std::string descrever_valor(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + json_texto(v);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string arg_texto(const Requisicao& req, std::string_view chave) {
  return texto_de(req, chave, exigir(req, chave));
}

std::optional<std::string> arg_texto_ou_nulo(const Requisicao& req, std::string_view chave) {
  const json* v = procurar(req, chave);
  // A present null and an absent key both give nothing; any other non-text type still throws.
  if (v == nullptr || v->is_null()) return std::nullopt;
  return texto_de(req, chave, *v);
}

bool arg_bool(const Requisicao& req, std::string_view chave) {
  const json& v = exigir(req, chave);
  if (!v.is_boolean()) tipo_invalido(req, chave, v, "a boolean");
  return v.get<bool>();
}

std::optional<std::int64_t> arg_inteiro_ou_nulo(const Requisicao& req, std::string_view chave) {
  const json* v = procurar(req, chave);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return inteiro_de(req, chave, *v);
}

std::uint64_t arg_natural(const Requisicao& req, std::string_view chave) {
  const json& v = exigir(req, chave);
  // Only values held as unsigned pass, so a signed integer such as -1 gets "invalid value …
  // expected u64" and a non-integer gets "invalid type".
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) invalido(req, chave, "invalid value: " + descrever_valor(v) + ", expected u64");
  tipo_invalido(req, chave, v, "u64");
}

const json& arg_valor(const Requisicao& req, std::string_view chave) { return exigir(req, chave); }

std::vector<std::string> arg_lista_de_textos(const Requisicao& req, std::string_view chave) {
  const json& v = exigir(req, chave);
  if (!v.is_array()) tipo_invalido(req, chave, v, "a sequence");
  std::vector<std::string> r;
  r.reserve(v.size());
  // Each element is decoded with the list's own key, so a non-text element names the list key in
  // the message.
  for (const json& e : v) r.push_back(texto_de(req, chave, e));
  return r;
}

json arg_lista_de_objetos(const Requisicao& req, std::string_view chave) {
  const json& v = exigir(req, chave);
  if (!v.is_array()) tipo_invalido(req, chave, v, "a sequence");
  // Every element is checked before the array is returned as a copy, and the first non-object
  // stops the decoding.
  for (const json& e : v)
    if (!e.is_object()) tipo_invalido(req, chave, e, "a map");
  return v;
}

json arg_objeto_de_textos(const Requisicao& req, std::string_view chave, const std::vector<std::string>& campos) {
  const json& v = exigir(req, chave);
  if (!v.is_object()) tipo_invalido(req, chave, v, "a map");
  json r = json::object();
  for (const auto& c : campos) {
    auto it = v.find(c);
    // Fields are checked in the order of campos, so the first missing one is the one reported, and
    // any single absence fails the whole object.
    if (it == v.end()) invalido(req, chave, "missing field `" + c + "`");
    r[c] = texto_de(req, chave, *it);
  }
  return r;
}

}  // namespace zelt
