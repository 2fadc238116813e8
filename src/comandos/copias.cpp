#include "comandos/copias.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

Resposta cmd_copias_listar(Contexto& c) {
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  return indisponivel();
}

Resposta cmd_copias_fazer(Contexto& c) {
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  auto banco = banco_da_janela(c.estado, *tipo);
  if (!banco) return Resposta::falha(banco.erro());
  return indisponivel();
}

Resposta cmd_copias_restaurar(Contexto& c) {
  arg_texto(c.req, "arquivo");
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  if (*tipo != TipoJanela::nova)
    return Resposta::falha(std::string("Restaurar pela interface: só na janela nova com o banco de TESTE nesta fase."));
  return indisponivel();
}

}  // namespace zelt
