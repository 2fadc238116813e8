// Commands of the backup destinations chosen for this run.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_destinos_listar(Contexto& c);
Resposta cmd_destino_escolher(Contexto& c);
Resposta cmd_destino_usar_unidade(Contexto& c);
Resposta cmd_destino_usar_lembrada(Contexto& c);
Resposta cmd_destino_confirmar_outra(Contexto& c);
Resposta cmd_destino_lembrar(Contexto& c);
Resposta cmd_destino_remover(Contexto& c);

}  // namespace zelt
