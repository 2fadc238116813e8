// Commands of the safety copies: listing, whether the latest copy failed, making one on request,
// restoring one into the open studio, and, from the welcome page after a failed opening, putting one in
// the place of that studio's file.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_copias_listar(Contexto& c);
// {"falha": null}, or {"falha": {"motivo", "quando", "erro"}} while the latest copy failed.
Resposta cmd_copias_situacao(Contexto& c);
Resposta cmd_copias_fazer(Contexto& c);
Resposta cmd_copias_restaurar(Contexto& c);
Resposta cmd_copias_recuperar_estudio(Contexto& c);

}  // namespace zelt
