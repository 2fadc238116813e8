// Decoding of a command's arguments by key, as the shell does it before any body work. Every helper
// throws ErroArgumento with one of the three texts the pages may get:
//   "command {name} missing required key {key}"
//   "invalid args `{key}` for command `{name}`: {decoder's message}"
//   "command {name} expected a value for key {key} but the IPC call used a bytes payload"
// Helpers for optional values read an absent key and null alike as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comando.hpp"
#include "comum/json.hpp"

namespace zelt {

std::string arg_texto(const Requisicao& req, std::string_view chave);
std::optional<std::string> arg_texto_ou_nulo(const Requisicao& req, std::string_view chave);
bool arg_bool(const Requisicao& req, std::string_view chave);
std::optional<std::int64_t> arg_inteiro_ou_nulo(const Requisicao& req, std::string_view chave);
std::uint64_t arg_natural(const Requisicao& req, std::string_view chave);
// Any JSON value, null included; only its presence is required. The value stays in the request.
const json& arg_valor(const Requisicao& req, std::string_view chave);
std::vector<std::string> arg_lista_de_textos(const Requisicao& req, std::string_view chave);
// An array whose every element is an object.
json arg_lista_de_objetos(const Requisicao& req, std::string_view chave);
// An object of which the named members are required texts; other members are ignored. Gives an
// object holding just those members.
json arg_objeto_de_textos(const Requisicao& req, std::string_view chave, const std::vector<std::string>& campos);

// How a decoder names a JSON value in its messages: "integer `5`", "string \"a\"", "null", ...
std::string descrever_valor(const json& v);

}  // namespace zelt
