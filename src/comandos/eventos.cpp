/*
 * Turns the core's notices into events for the pages: backup progress, end and attention go to
 * window "nova", and cloud and drive changes are broadcast.
 */
#include "comandos/eventos.hpp"

#include <cstdio>
#include <exception>

#include "comandos/json_paginas.hpp"

namespace zelt {

void EventosNaJanelaNova::progresso(const motor::EstadoBackup& estado) {
  app_.emitir_ordenado_para("nova", "backup-progresso", para_json(estado));
}

void EventosNaJanelaNova::fim(const motor::EstadoBackup& estado) {
  app_.emitir_ordenado_para("nova", "backup-fim", para_json(estado));
}

void EventosNaJanelaNova::pedir_atencao() { app_.pedir_atencao("nova"); }

// The exception stops here, so a window that cannot be told never breaks the transfer engine that
// reported the change.
void EventosDaNuvemNasJanelas::mudou() {
  try {
    app_.emitir_para_todas("nuvem-mudou", nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[nuvem] falha ao avisar as janelas: %s\n", e.what());
  }
}

void emitir_unidades_mudaram(Aplicacao& app) {
  // The exception stops here too, so the drive watcher keeps running after a failed notice.
  try {
    app.emitir_para("nova", "unidades-mudaram", nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[unidades] falha ao avisar a janela: %s\n", e.what());
  }
}

}  // namespace zelt
