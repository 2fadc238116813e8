/*
 * Commands of window "nova" for this run's backup destinations. Each one finds the studio of the
 * calling window, lists the drives again, and hands the work to the studio's destinos() object.
 * Choice-shaped results, including refusals, reach the page as successful replies through
 * responder. Remembering a folder is the only step that writes to the database.
 */
#include "comandos/destinos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/json_paginas.hpp"
#include "estudio/unidades.hpp"
#include "unidades/destinos.hpp"
#include "unidades/midias.hpp"

namespace zelt {

namespace {

// The reply keeps the members in the order of its case.
Resposta responder(const RespostaEscolha& r) { return Resposta::sucesso_escrito(json_texto(para_json(r))); }

}  // namespace

Resposta cmd_destinos_listar(Contexto& c) {
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  // Every command that looks drives up starts from a fresh listing with the roles of the documents.
  auto l = listar_unidades(**estudio);
  if (!l) return Resposta::falha(l.erro());
  // Each destination's remembered relative path is looked up by id in the media read with this
  // same listing, so drives and memories in the reply come from one read.
  auto lista = destinos_para_pagina((*estudio)->destinos().listar(), l->lista.unidades,
                                    [&](const std::string& id) { return relativo_lembrado(id, l->midias); });
  return Resposta::sucesso_escrito(json_texto(lista));
}

Resposta cmd_destino_escolher(Contexto& c) {
  const auto unidade = arg_texto(c.req, "unidade");
  const auto substituir = arg_texto_ou_nulo(c.req, "substituir");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  Estudio& e = **estudio;
  auto l = listar_unidades(e);
  if (!l) return Resposta::falha(l.erro());
  // A drive that cannot be used is not a failed command: the error is itself a choice reply, and
  // the page gets it as one.
  auto u = unidade_pedida(unidade, l->lista.unidades);
  if (!u) return responder(u.erro());
  // The picker starts from a folder worked out from the drive, the optional destination being
  // replaced, and the drive's remembered folder.
  const auto inicio = e.destinos().pasta_inicial(e.es(), *u, substituir, pasta_lembrada_da_unidade(*u, l->midias));
  // No lock is held while the picker is open; the checks use the drives listed before it opened.
  auto escolha = c.app.escolher_pasta(titulo_do_seletor(*u), inicio);
  // Two outcomes: the picker failing is a failed reply, while a picker closed without a choice is
  // an empty optional.
  if (!escolha) return Resposta::falha(escolha.erro());
  if (!escolha->has_value()) {
    // Only "resultado" is set; the other members keep their defaults.
    RespostaEscolha cancelado;
    cancelado.resultado = "cancelado";
    return responder(cancelado);
  }
  return responder(e.destinos().verificar_pasta(e.es(), *u, **escolha, l->lista.unidades, substituir));
}

Resposta cmd_destino_usar_unidade(Contexto& c) {
  const auto unidade = arg_texto(c.req, "unidade");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  Estudio& e = **estudio;
  auto l = listar_unidades(e);
  if (!l) return Resposta::falha(l.erro());
  return responder(e.destinos().usar_unidade(e.es(), unidade, l->lista.unidades));
}

Resposta cmd_destino_usar_lembrada(Contexto& c) {
  const auto unidade = arg_texto(c.req, "unidade");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  Estudio& e = **estudio;
  auto l = listar_unidades(e);
  if (!l) return Resposta::falha(l.erro());
  // The remembered folder goes in as a callback over this listing's media, so usar_lembrada can
  // ask it for any listed drive.
  return responder(e.destinos().usar_lembrada(e.es(), unidade, l->lista.unidades, [&](const Unidade& u) {
    return pasta_lembrada_da_unidade(u, l->midias);
  }));
}

Resposta cmd_destino_confirmar_outra(Contexto& c) {
  const auto token = arg_texto(c.req, "token");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  Estudio& e = **estudio;
  auto l = listar_unidades(e);
  if (!l) return Resposta::falha(l.erro());
  return responder(e.destinos().confirmar_outra(e.es(), token, l->lista.unidades));
}

Resposta cmd_destino_lembrar(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  const bool lembrar = arg_bool(c.req, "lembrar");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto destino = (*estudio)->destinos().buscar(id);
  // Only destinations in the studio's list can be remembered; an unknown id fails before the
  // database is opened.
  if (!destino) return Resposta::falha("Destino não encontrado.");
  auto banco = banco_da_janela(c.estado, TipoJanela::nova);
  if (!banco) return Resposta::falha(banco.erro());
  // With "lembrar" false, no folder is passed for the destination's drive.
  auto r = lembrar_pasta(**banco, destino->unidade_id, destino->unidade_nome,
                         lembrar ? std::optional<std::string>(destino->relativo) : std::nullopt);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso(nullptr);
}

Resposta cmd_destino_remover(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  // Whatever remover returns goes to the page as the reply.
  return Resposta::sucesso((*estudio)->destinos().remover(id));
}

}  // namespace zelt
