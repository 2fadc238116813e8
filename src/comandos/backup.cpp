#include "comandos/backup.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

Resposta cmd_backup_validar(Contexto& c) {
  arg_lista_de_textos(c.req, "origens");
  arg_bool(c.req, "forcar");
  arg_texto_ou_nulo(c.req, "projeto");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_backup_iniciar(Contexto& c) {
  arg_lista_de_textos(c.req, "origens");
  arg_texto(c.req, "projeto");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

}  // namespace zelt
