#include "comandos/unidades.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

Resposta cmd_unidades_listar(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_unidade_ejetar(Contexto& c) {
  arg_texto(c.req, "id");
  arg_bool(c.req, "confirmado");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

}  // namespace zelt
