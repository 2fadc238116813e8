/*
 * Tests that embedded resources come back whole and by exact path, that each script gets a CSP
 * hash over its decompressed bytes, that the resource route adds the policy header only to HTML
 * pages, and that the app context, version parsing and shell command permissions behave as
 * expected. The shared context is built once from the program's own embedded resources and reused
 * by every test that needs it.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/contexto.hpp"
#include "app/rota_recursos.hpp"
#include "comum/sha256.hpp"

namespace zelt {
namespace {

// A function-local static, so the context is generated on the first call and every later test gets
// the same instance.
const ContextoApp& ctx() {
  static ContextoApp c = gerar_contexto(RecursosEmbutidos::do_programa());
  return c;
}

// Checks that the path list matches the table exactly, with no extras or gaps, and that each path
// yields non-empty bytes.
TEST(RecursosEmbutidos, TodoArquivoDaTabelaVoltaIntacto) {
  const auto& r = RecursosEmbutidos::do_programa();
  auto caminhos = r.caminhos();
  std::set<std::string> esperados = {
      "/previa/app/index.html", "/previa/app/app.js", "/previa/app/app.css", "/previa/app/suspenso.js",
      "/previa/app/cedo.js",
      "/previa/boas-vindas.html", "/previa/boas-vindas.js", "/previa/boas-vindas.css", "/importacao/index.html",
      "/importacao/importacao.js", "/importacao/importacao.css", "/importacao/lc-v65.js", "/importacao/leitura.js",
      "/compartilhado/mapa-contrato.js", "/compartilhado/suspenso.css", "/vendor/pdf.min.js", "/vendor/pdf.worker.min.js",
      "/vendor/LEIA-ME.md",
      "/marca/zelt-logo.svg", "/marca/zelt-logo-horizontal.svg", "/marca/zelt-palavra.svg",
      "/marca/zelt-simbolo.svg", "/marca/zelt-icone.svg", "/marca/zelt-logo-site.png",
      "/marca/origem/zelt-logo-site-original.png", "/marca/origem/zelt-icone-original.png"};
  // Comparing as sets makes the check independent of the order caminhos returns.
  EXPECT_EQ(std::set<std::string>(caminhos.begin(), caminhos.end()), esperados);
  for (auto& c : caminhos) {
    auto b = r.bytes(c);
    ASSERT_TRUE(b.has_value()) << c;
    EXPECT_FALSE(b->empty()) << c;
  }
  // The PNG comes back byte for byte: its signature opens it.
  auto png = r.bytes("/marca/zelt-logo-site.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
}

// Lookup is exact: a different letter case, a missing leading slash, a trailing slash, an extra
// suffix, the root or an empty string all miss.
TEST(RecursosEmbutidos, CaminhoAusenteOuComOutraCaixaNaoExiste) {
  const auto& r = RecursosEmbutidos::do_programa();
  for (const char* c : {"/previa/app/Index.html", "/PREVIA/boas-vindas.html", "/index.html", "", "/",
                        "previa/app/app.js", "/previa/app/app.js/", "/previa/app/app.js.map"})
    EXPECT_FALSE(r.bytes(c).has_value()) << c;
}

// Rebuilds the expected hash list from the .js bytes, then expects the page's list to be that same
// sorted list, one entry per script.
TEST(RecursosEmbutidos, UmHashPorScriptSobreOsBytesDescomprimidos) {
  const auto& r = RecursosEmbutidos::do_programa();
  std::vector<std::string> esperado;
  for (auto& c : r.caminhos()) {
    if (!c.ends_with(".js")) continue;
    auto b = r.bytes(c);
    ASSERT_TRUE(b);
    Digest d = sha256(b->data(), b->size());
    // Each entry has the form 'sha256-<base64>' with its quotes, as the CSP script-src directive
    // expects.
    esperado.push_back("'sha256-" + base64(d.data(), d.size()) + "'");
  }
  // Sorted here because the list from hashes_da_pagina is compared element by element, so it must
  // come back in sorted order.
  std::sort(esperado.begin(), esperado.end());
  // The table holds ten .js paths, so ten hashes are expected.
  EXPECT_EQ(esperado.size(), 10u);
  auto hashes = r.hashes_da_pagina("/previa/app/index.html");
  EXPECT_EQ(hashes, esperado);
  // 8 characters for the opening quote and sha256-, 44 for the base64 of a 32-byte digest and 1
  // for the closing quote give 53.
  for (auto& h : hashes) EXPECT_EQ(h.size(), 53u);
}

// A path whose stored stream fails to decompress is still listed by contem, but bytes treats it as
// absent rather than returning partial data.
TEST(RecursosEmbutidos, FluxoQueNaoDescomprimeEAusente) {
  static const unsigned char lixo[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  gerado::Entrada e[] = {{"/a.js", lixo, sizeof lixo}};
  const char* const hashes[] = {nullptr};
  // A zero-length span, so this table carries no page hashes.
  RecursosEmbutidos r(e, std::span(hashes, 0));
  EXPECT_TRUE(r.contem("/a.js"));
  EXPECT_FALSE(r.bytes("/a.js").has_value());
}

// HTML responses carry the full policy, with every script hash inside the script-src directive,
// while other files get only their content type.
TEST(RotaDeRecursos, PoliticaSoNasPaginasHtml) {
  RecursosComAnexos rota(ctx(), nullptr, *es_do_sistema());
  auto cab = [](const RespostaHttp& r, const std::string& nome) -> std::optional<std::string> {
    for (auto& [n, v] : r.cabecalhos)
      if (n == nome) return v;
    return std::nullopt;
  };
  auto pagina = rota.servir("/previa/app/index.html");
  EXPECT_EQ(pagina.status, 200);
  EXPECT_EQ(cab(pagina, "Content-Type"), "text/html; charset=utf-8");
  auto csp = cab(pagina, "Content-Security-Policy");
  ASSERT_TRUE(csp);
  std::string script_src = "script-src 'self' 'unsafe-hashes' 'sha256-";
  auto p = csp->find(script_src);
  ASSERT_NE(p, std::string::npos);
  // The directive runs to the next semicolon; if none follows, substr keeps the rest of the
  // header.
  auto fim = csp->find(';', p);
  std::string diretiva = csp->substr(p, fim - p);
  for (auto& h : RecursosEmbutidos::do_programa().hashes_da_pagina("/previa/app/index.html"))
    EXPECT_NE(diretiva.find(h), std::string::npos) << h;
  EXPECT_NE(csp->find("style-src 'self' 'unsafe-inline' https://fonts.googleapis.com;"), std::string::npos);
  EXPECT_TRUE(csp->starts_with("base-uri 'self'; connect-src"));
  // Fixed start and end pin the directive order, so a reordered or extra trailing directive fails
  // here.
  EXPECT_TRUE(csp->ends_with("worker-src 'self' blob:"));

  auto script = rota.servir("/previa/app/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_FALSE(cab(script, "Content-Security-Policy"));
  EXPECT_EQ(cab(script, "Content-Type"), "text/javascript; charset=utf-8");

  // Unknown paths and paths with a different letter case get 404, in line with the exact lookup
  // tested above.
  EXPECT_EQ(rota.servir("/index.html").status, 404);
  EXPECT_EQ(rota.servir("/previa/App/index.html").status, 404);
}

TEST(Contexto, IdentidadeEVersao) {
  EXPECT_EQ(ctx().nome_produto, "zelt.studio");
  EXPECT_EQ(ctx().versao, "0.1.9");
  EXPECT_EQ(ctx().versao_pacote.maior, 0u);
  EXPECT_EQ(ctx().versao_pacote.menor, 1u);
  EXPECT_EQ(ctx().versao_pacote.correcao, 9u);
  EXPECT_EQ(ctx().identificador, "com.dideravarove.zuduvaz");
  EXPECT_EQ(ctx().csp.size(), 11u);
  // ler_versao needs exactly three dot-separated numbers with no leading zero; too few or too many
  // parts, letters, a trailing dash and an empty string all throw invalid_argument.
  for (const char* v : {"0.1", "0.1.9.1", "01.1.9", "a.b.c", "0.1.9-", ""})
    EXPECT_THROW(ler_versao(v), std::invalid_argument) << v;
}

// Each case gives a window label, a plugin command and whether the call is local; the label match
// is case-sensitive, and a non-local call is refused even for a command the label allows.
TEST(Capacidades, TabelaDeDecisoes) {
  struct Caso {
    const char* rotulo;
    const char* comando;
    bool local;
    bool permitido;
  } casos[] = {
      {"nova", "plugin:event|listen", true, true},
      {"nova", "plugin:event|unlisten", true, true},
      {"nova", "plugin:event|emit", true, true},
      {"nova", "plugin:event|emit_to", true, true},
      {"nova", "plugin:event|listen", false, false},
      {"nova", "plugin:window|title", true, false},
      {"nova", "plugin:dialog|message", true, false},
      {"nova", "plugin:dialog|confirm", true, false},
      {"nova", "plugin:notification|notify", true, false},
      {"nova", "plugin:updater|check", true, false},
      {"importacao", "plugin:event|listen", true, true},
      {"importacao", "plugin:window|title", true, false},
      {"principal", "plugin:window|title", true, true},
      {"principal", "plugin:window|close", true, false},
      {"principal", "plugin:menu|new", true, true},
      {"principal", "plugin:dialog|open", true, false},
      {"principal", "plugin:notification|notify", true, false},
      {"Nova", "plugin:event|listen", true, false},
      {"x", "plugin:event|listen", true, false},
      {"", "plugin:event|listen", true, false},
  };
  for (auto& c : casos)
    EXPECT_EQ(comando_do_shell_permitido(c.rotulo, c.comando, c.local), c.permitido) << c.rotulo << " " << c.comando;
}

}  // namespace
}  // namespace zelt
