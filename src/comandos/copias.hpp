// Commands of the safety copies: listing, making one on request, restoring one.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_copias_listar(Contexto& c);
Resposta cmd_copias_fazer(Contexto& c);
Resposta cmd_copias_restaurar(Contexto& c);

}  // namespace zelt
