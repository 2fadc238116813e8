// Reply values shared by the command bodies: the account commands' error object and the reply of a
// command whose work is not in this version.
#pragma once

#include <string>
#include <string_view>

#include "app/comando.hpp"
#include "comum/json.hpp"
#include "conta/erro_conta.hpp"  // ErroComando, the account commands' error value

namespace zelt {

// Reply of a command whose work is not in this version. Such a body still decodes its arguments and
// passes its gate first, so that a page meets the same refusals it will meet once the work is there.
inline constexpr std::string_view kIndisponivel = "Função ainda não disponível nesta versão.";

inline Resposta indisponivel() { return Resposta::falha(std::string(kIndisponivel)); }

}  // namespace zelt
