#include "comandos/trabalhos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

Resposta cmd_backup_estado(Contexto& c) {
  arg_texto_ou_nulo(c.req, "projeto");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_backup_retomar(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_backup_retentar(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_backup_encerrar(Contexto& c) {
  arg_texto(c.req, "id");
  arg_bool(c.req, "descartar");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_backup_renomear_midia(Contexto& c) {
  arg_texto(c.req, "id");
  arg_texto(c.req, "origem");
  arg_texto(c.req, "nome");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_backup_situacao_projetos(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

}  // namespace zelt
