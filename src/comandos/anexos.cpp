#include "comandos/anexos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

// Raw body with the headers "x-nome" and "x-tipo" (lower case in `cabecalhos`); no keyed arguments.
Resposta cmd_arquivo_gravar(Contexto& c) {
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  if (!c.req.corpo) return Resposta::falha(std::string("Envio de arquivo inválido."));
  auto banco = banco_da_janela(c.estado, *tipo);
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

Resposta cmd_arquivo_ler(Contexto& c) {
  arg_texto(c.req, "id");
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  return indisponivel();
}

Resposta cmd_arquivos_listar(Contexto& c) {
  TipoJanela tipo = tipo_da_janela(c.req.rotulo);
  if (tipo != TipoJanela::principal && tipo != TipoJanela::importacao)
    return Resposta::falha(std::string(kSemAcessoADados));
  auto banco = banco_da_janela(c.estado, tipo);
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

}  // namespace zelt
