// The cloud commands that read and steer the transfer queue (the queue, actions, the speed limit),
// move Drive items to the trash, and queue uploads of local files and downloads from the Drive.
#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/nuvem.hpp"
#include "comandos/nuvem_itens.hpp"
#include "comandos/nuvem_quadro.hpp"
#include "nuvem/baixar.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/controle_fila.hpp"
#include "nuvem/envio_local.hpp"
#include "nuvem/lixeira.hpp"

namespace zelt {

// Reads the queue inside the cloud frame and encodes it with para_json(FilaDaPagina).
Resposta cmd_nuvem_fila(Contexto& c) {
  return na_nuvem(c, [](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto f = ler_fila_da_pagina(*q.motor);
    if (!f) return falha(f.erro());
    return para_json(*f);
  });
}

Resposta cmd_nuvem_acao(Contexto& c) {
  const auto id = arg_inteiro_ou_nulo(c.req, "id");
  const std::string acao = arg_texto(c.req, "acao");
  // The id (possibly null) and the action text go to agir_na_fila unchanged, and its result
  // becomes the reply.
  return na_nuvem(c, [&](QuadroNuvem& q) { return agir_na_fila(*q.motor, id, acao); });
}

Resposta cmd_nuvem_limite(Contexto& c) {
  const std::uint64_t bps = arg_natural(c.req, "bps");
  return na_nuvem(c, [&](QuadroNuvem& q) { return gravar_limite(*q.motor, bps); });
}

Resposta cmd_nuvem_lixeira(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  const std::vector<std::string> ids = arg_lista_de_textos(c.req, "ids");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  // The gate is checked explicitly here because this early return skips na_nuvem, which would
  // otherwise run it. An empty id list replies 0.
  if (ids.empty()) return Resposta::sucesso(0);  // nothing to do: the engine is not even started
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto n = mover_para_lixeira_da_conta(*q.motor, conta, ids);
    if (!n) return falha(n.erro());
    return json_ordenado(*n);
  });
}

Resposta cmd_nuvem_enviar_local(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  const std::string pasta = arg_texto(c.req, "pasta");
  const std::string caminho = arg_texto(c.req, "caminho");
  const std::string modo = arg_texto(c.req, "modo");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    // The folder id is checked before the picker opens, so an invalid id is refused without
    // showing any panel.
    if (!id_drive_valido(pasta)) return falha(std::string(kTextoIdInvalido));
    PedidoDeEscolha p;
    p.titulo = "Escolha o que enviar para o Google Drive";
    // The picker offers folders only when modo is exactly "pasta"; any other value picks files.
    // Several entries may be chosen either way.
    p.pastas = modo == "pasta";
    p.varios = true;
    p.janela = c.req.rotulo;
    auto escolhidos = c.app.escolher_caminhos(p);
    if (!escolhidos) return falha(escolhidos.erro());
    auto n = enviar_do_computador(*q.motor, conta, pasta, caminho, *escolhidos);
    if (!n) return falha(n.erro());
    return json_ordenado(*n);
  });
}

Resposta cmd_nuvem_baixar(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  const std::vector<Item> itens = arg_itens(c.req, "itens");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    // One invalid id among the items refuses the whole call before the folder picker opens.
    for (const Item& i : itens)
      if (!id_drive_valido(i.id)) return falha(std::string(kTextoIdInvalido));
    auto escolha = c.app.escolher_pasta("Escolha onde salvar os arquivos do Google Drive", "");
    if (!escolha) return falha(escolha.erro());
    json_ordenado j = json_ordenado::object();
    // No folder was chosen (the panel was closed), so the reply is {"itens": 0} with no nativos or
    // pasta members.
    if (!*escolha) {
      j["itens"] = 0;
      return j;
    }
    auto b = baixar_do_drive(*q.motor, conta, itens, **escolha);
    if (!b) return falha(b.erro());
    j["itens"] = b->itens;
    j["nativos"] = b->nativos;
    j["pasta"] = b->pasta;
    return j;
  });
}

}  // namespace zelt
