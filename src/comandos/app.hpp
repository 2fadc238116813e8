// Commands of the application shell: the pages' own diagnostics (the update commands are in
// atualizacao.hpp).
#pragma once

#include <string>
#include <string_view>

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_diagnostico(Contexto& c);

// The first `n` characters (code points) of a UTF-8 text, never splitting a character.
std::string_view primeiros_caracteres(std::string_view texto, std::size_t n);

}  // namespace zelt
