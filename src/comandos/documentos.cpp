#include "comandos/documentos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

Resposta cmd_estado_app(Contexto& c) {
  if (tipo_da_janela(c.req.rotulo) == TipoJanela::outra) return Resposta::falha(std::string(kSemAcessoADados));
  return indisponivel();
}

Resposta cmd_colecao_listar(Contexto& c) {
  arg_texto(c.req, "colecao");
  auto banco = banco_da_janela(c.estado, tipo_da_janela(c.req.rotulo));
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

Resposta cmd_doc_ler(Contexto& c) {
  arg_texto(c.req, "colecao");
  arg_texto(c.req, "id");
  auto banco = banco_da_janela(c.estado, tipo_da_janela(c.req.rotulo));
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

Resposta cmd_doc_gravar(Contexto& c) {
  arg_texto(c.req, "colecao");
  arg_texto(c.req, "id");
  arg_valor(c.req, "dados");
  auto banco = banco_da_janela(c.estado, tipo_da_janela(c.req.rotulo));
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

Resposta cmd_doc_apagar(Contexto& c) {
  arg_texto(c.req, "colecao");
  arg_texto(c.req, "id");
  auto banco = banco_da_janela(c.estado, tipo_da_janela(c.req.rotulo));
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

}  // namespace zelt
