/*
 * Commands on existing backup jobs, each first taking the studio of window "nova" and replying
 * with its failure text when it cannot. The job id and the other arguments then go to the studio's
 * backup functions; resume and retry also get an EventosNaJanelaNova sink built over the
 * application. Results become JSON replies, and work that yields only a Status replies null on
 * success.
 */
#include "comandos/trabalhos.hpp"

#include <memory>

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/json_paginas.hpp"
#include "estudio/backup.hpp"

namespace zelt {

namespace {

// Success replies with an explicit JSON null.
Resposta resposta(const Status& s) { return s ? Resposta::sucesso(nullptr) : Resposta::falha(s.erro()); }

}  // namespace

Resposta cmd_backup_estado(Contexto& c) {
  auto projeto = arg_texto_ou_nulo(c.req, "projeto");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto e = estado_do_backup(**estudio, projeto);
  if (!e) return Resposta::falha(e.erro());
  // The result has two levels: a failed outer result replies with its text, an empty inner value
  // replies null, and only a present state is turned into JSON; projeto may itself be null.
  if (!*e) return Resposta::sucesso(nullptr);
  return Resposta::sucesso_escrito(json_texto(para_json(**e)));
}

Resposta cmd_backup_retomar(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  return resposta(retomar_trabalho(**estudio, std::make_shared<EventosNaJanelaNova>(c.app), id));
}

Resposta cmd_backup_retentar(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  // Unlike retomar, retry gives back a value, and that value is the reply.
  auto n = retentar_trabalho(**estudio, std::make_shared<EventosNaJanelaNova>(c.app), id);
  if (!n) return Resposta::falha(n.erro());
  return Resposta::sucesso(*n);
}

Resposta cmd_backup_encerrar(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  bool descartar = arg_bool(c.req, "descartar");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  return resposta(encerrar_trabalho(**estudio, id, descartar));
}

Resposta cmd_backup_renomear_midia(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  auto origem = arg_texto(c.req, "origem");
  auto nome = arg_texto(c.req, "nome");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto r = renomear_midia(**estudio, id, origem, nome);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso(*r);
}

Resposta cmd_backup_deixar_disco(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  auto origem = arg_texto(c.req, "origem");
  auto unidade = arg_texto(c.req, "unidade");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto r = deixar_disco(**estudio, id, origem, unidade);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso(*r);
}

// The studio's rows are regrouped into one object keyed by project id.
Resposta cmd_backup_situacao_projetos(Contexto& c) {
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto v = situacao_dos_projetos(**estudio);
  if (!v) return Resposta::falha(v.erro());
  // A free map: each situation's keys in alphabetical order; a later row of a project wins.
  json mapa = json::object();
  for (auto& s : *v)
    mapa[s.projeto_id] = json{{"arquivos", s.arquivos}, {"atualizado", s.atualizado}, {"falhas", s.falhas},
                              {"situacao", s.situacao}, {"trabalho", s.trabalho}, {"verificados", s.verificados}};
  // With no situations the reply is an empty object, {}, not null.
  return Resposta::sucesso(std::move(mapa));
}

}  // namespace zelt
