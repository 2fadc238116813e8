/*
 * Backup commands for the nova window: validating a selection of sources and starting a job. Each
 * command replies with its result encoded by para_json as JSON text.
 */
#include "comandos/backup.hpp"

#include <memory>

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/json_paginas.hpp"
#include "estudio/backup.hpp"

namespace zelt {

Resposta cmd_backup_validar(Contexto& c) {
  auto origens = arg_lista_de_textos(c.req, "origens");
  // Arguments are decoded before the window is checked, so a bad argument throws even from a
  // window that would be refused.
  bool forcar = arg_bool(c.req, "forcar");
  auto projeto = arg_texto_ou_nulo(c.req, "projeto");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  auto r = validar_selecao(**estudio, origens, forcar, projeto);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso_escrito(json_texto(para_json(r.valor())));
}

Resposta cmd_backup_iniciar(Contexto& c) {
  auto origens = arg_lista_de_textos(c.req, "origens");
  auto projeto = arg_texto(c.req, "projeto");
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return Resposta::falha(estudio.erro());
  // The job gets its own EventosNaJanelaNova over the app as its event sink.
  auto r = iniciar_backup(**estudio, std::make_shared<EventosNaJanelaNova>(c.app), origens, projeto);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso_escrito(json_texto(para_json(r.valor())));
}

}  // namespace zelt
