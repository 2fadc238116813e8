/*
 * Drive commands of window "nova". Listing merges the studio's drive list with per-drive details
 * into one ordered reply. Ejecting goes through the process's ejection service and tells the
 * windows when the system was called.
 */
#include "comandos/unidades.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/json_paginas.hpp"
#include "estudio/unidades.hpp"
#include "unidades/texto.hpp"

namespace zelt {

Resposta cmd_unidades_listar(Contexto& c) {
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  // The drive watcher, when the process has one, is started before the list is read.
  if (c.estado.servicos.vigia) c.estado.servicos.vigia->iniciar();
  auto r = listar_unidades(**estudio);
  if (!r) return Resposta::falha(r.erro());

  // A typed record: the reply keeps the members in their order, the extra keys after them.
  std::vector<DetalhesDaUnidade> extras = detalhes_das_unidades(**estudio, *r);
  json_ordenado lista = para_json(r->lista);
  // Details are matched to drives by position, so detalhes_das_unidades must give one entry per
  // drive, in the same order.
  for (std::size_t i = 0; i < r->lista.unidades.size(); ++i) {
    json_ordenado& u = lista["unidades"][i];
    const DetalhesDaUnidade& e = extras[i];
    u["apelido"] = json_ordenado::parse(json_texto(e.apelido));
    u["backup_validado"] = e.backup_validado;
    u["backup_pendente"] = e.backup_pendente ? json_ordenado(*e.backup_pendente) : json_ordenado(nullptr);
    u["pasta_lembrada"] = e.pasta_lembrada ? json_ordenado(utf8_reparado(*e.pasta_lembrada)) : json_ordenado(nullptr);
  }
  return Resposta::sucesso_escrito(json_texto(lista));
}

Resposta cmd_unidade_ejetar(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  const bool confirmado = arg_bool(c.req, "confirmado");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto e = ejetar_unidade(**estudio, id, confirmado, c.estado.servicos.ejecao);
  if (!e) return Resposta::falha(e.erro());
  // The windows are told before the error check: when the system was called and then reported an
  // error, the notice is still sent and the error text is the reply.
  if (e->sistema_chamado) emitir_unidades_mudaram(c.app);
  if (e->erro) return Resposta::falha(*e->erro);
  return Resposta::sucesso(para_json(*e));
}

}  // namespace zelt
