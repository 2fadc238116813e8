#include "comandos/destinos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

Resposta cmd_destinos_listar(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_escolher(Contexto& c) {
  arg_texto(c.req, "unidade");
  arg_texto_ou_nulo(c.req, "substituir");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_usar_unidade(Contexto& c) {
  arg_texto(c.req, "unidade");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_usar_lembrada(Contexto& c) {
  arg_texto(c.req, "unidade");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_confirmar_outra(Contexto& c) {
  arg_texto(c.req, "token");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_lembrar(Contexto& c) {
  arg_texto(c.req, "id");
  arg_bool(c.req, "lembrar");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_remover(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

}  // namespace zelt
