// Commands of the drives: listing with roles, ejecting one.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_unidades_listar(Contexto& c);
Resposta cmd_unidade_ejetar(Contexto& c);

}  // namespace zelt
