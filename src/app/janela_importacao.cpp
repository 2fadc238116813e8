/*
 * Describes the single import window, 980×660 at least 760×520, accepting dropped files, and asks
 * the application to show or build it.
 */
#include "app/janela_importacao.hpp"

#include <cstdio>

#include "comum/json.hpp"
#include "comum/produto.hpp"

namespace zelt {

std::string script_importacao() {
  // The version goes through the JSON serializer, so it lands in the script as a quoted, escaped
  // string literal.
  return "window.__IMPORTACAO__ = Object.freeze({ versao: " + json(std::string(kVersao)).dump() +
         ", autoteste: false });";
}

DefinicaoJanela definicao_janela_importacao() {
  DefinicaoJanela j;
  j.rotulo = "importacao";
  j.titulo = "Importar contratos — " + std::string(kNomeProduto);
  j.pagina = "/importacao/index.html";
  j.largura = 980, j.altura = 660, j.largura_minima = 760, j.altura_minima = 520;
  j.script_inicial = script_importacao();
  j.recebe_arquivos = true;
  return j;
}

Resultado<bool> abrir_janela_importacao(Aplicacao& app) {
  auto r = app.mostrar_ou_criar_janela(definicao_janela_importacao());
  // Logs only when the window was newly built; an existing window or a failure writes nothing.
  if (r && *r) std::fprintf(stderr, "[importação] janela aberta\n");
  return r;
}

}  // namespace zelt
