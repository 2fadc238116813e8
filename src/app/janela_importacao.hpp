// The import window: one per process, label "importacao", showing the import page. Built by the main
// interface's "Adicionar contrato" or by files dropped on it, brought forward when it already exists;
// closing it keeps the import session.
#pragma once

#include <string>

#include "comum/resultado.hpp"
#include "plataforma/aplicacao.hpp"

namespace zelt {

// `window.__IMPORTACAO__`, set before the page's own scripts.
std::string script_importacao();

DefinicaoJanela definicao_janela_importacao();

// Brings the import window forward, or builds it (then writes "[importação] janela aberta"): true when
// it was built. Any thread.
Resultado<bool> abrir_janela_importacao(Aplicacao& app);

}  // namespace zelt
