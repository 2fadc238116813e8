#include "comandos/backup.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "motor/validacao.hpp"

namespace zelt {

Resposta cmd_backup_validar(Contexto& c) {
  auto origens = arg_lista_de_textos(c.req, "origens");
  bool forcar = arg_bool(c.req, "forcar");
  auto projeto = arg_texto_ou_nulo(c.req, "projeto");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto r = motor::validar_selecao(c.estado, origens, forcar, projeto);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso_escrito(json_texto(motor::para_json(r.valor())));
}

Resposta cmd_backup_iniciar(Contexto& c) {
  auto origens = arg_lista_de_textos(c.req, "origens");
  auto projeto = arg_texto(c.req, "projeto");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto r = motor::iniciar_backup(c.estado, c.app, origens, projeto);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso_escrito(json_texto(motor::para_json(r.valor())));
}

}  // namespace zelt
