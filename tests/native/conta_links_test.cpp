// The loopback return page of e-mail links, on a real listener with raw connections: the exact bytes
// of every answer, requests that end the wait and those that do not, a request line in pieces, the
// time-out, and a listener stopped for a newer link. Also the PKCE pair and the query decoding.
#include <gtest/gtest.h>

#include <future>

#include "apoio/contas_apoio.hpp"
#include "apoio/relogio_de_teste.hpp"
#include "conta/link_pendente.hpp"
#include "conta/pkce.hpp"
#include "conta/retorno_local.hpp"
#include "conta/texto.hpp"

namespace zelt {
namespace {

RelogioDoSistema relogio_do_sistema;

using teste::pedir_bruto;
using teste::RespostaBruta;

const std::string kInicio =
    "<!doctype html><meta charset=utf-8><title>zelt.studio</title><body style=\"font:16px -apple-system,sans-serif;"
    "padding:48px;color:#111\"><p><b>zelt.</b>studio</p><p>";
const std::string kPronto =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 222\r\nConnection: close\r\n\r\n" +
    kInicio + "Pronto. Pode fechar esta janela e voltar ao zelt.studio.</p>";
const std::string kNaoConcluido =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 233\r\nConnection: close\r\n\r\n" +
    kInicio + "O acesso não foi concluído. Volte ao zelt.studio e tente de novo.</p>";
const std::string k404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

std::string get(const std::string& alvo) { return "GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// One listener and a wait on it running on another thread.
struct Retorno : testing::Test {
  PortaLogin ouvinte;
  int porta = 0;
  std::future<ResultadoConta<std::string>> espera;

  void SetUp() override {
    auto o = abrir_porta_login();
    ASSERT_TRUE(o) << o.erro();
    ouvinte = std::move(*o);
    porta = *ouvinte.porta();
  }
  void esperar() { esperar(OpcoesRetorno(relogio_do_sistema)); }
  void esperar(OpcoesRetorno op) {
    espera = std::async(std::launch::async, [this, op] { return servir_retorno(ouvinte, op); });
  }
  ResultadoConta<std::string> resultado() {
    EXPECT_EQ(espera.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return espera.get();
  }
  bool terminou() { return espera.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }
};

TEST_F(Retorno, CodigoEmQualquerCaminhoDaPaginaPronto) {
  esperar();
  // Requests without code or error get 404 and the wait goes on.
  for (const std::string& pedido : {get("/favicon.ico"), get("/auth/retorno"), std::string("GET\r\n\r\n")})
    EXPECT_EQ(pedir_bruto(porta, {pedido}).bytes, k404) << pedido;
  // A connection closed without a request.
  EXPECT_EQ(pedir_bruto(porta, {}, {}, true).bytes, k404);
  EXPECT_FALSE(terminou());
  EXPECT_EQ(pedir_bruto(porta, {get("/qualquer/caminho?state=x&code=a+b%2Fc&code=segundo")}).bytes, kPronto);
  auto r = resultado();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "a b/c");
}

TEST_F(Retorno, LinhaDoPedidoEmDoisPedacos) {
  esperar();
  RespostaBruta r = pedir_bruto(porta, {"GET /auth/reto", "rno?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
                                std::chrono::milliseconds(200));
  EXPECT_EQ(r.bytes, kPronto);
  auto c = resultado();
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, "abc");
}

TEST_F(Retorno, ErrosDoNavegador) {
  struct Caso {
    std::string alvo;
    std::string pagina;
    std::string texto;
  };
  const Caso casos[] = {
      {"/auth/retorno?error=access_denied", kNaoConcluido, "Acesso recusado no navegador."},
      {"/auth/retorno?error=access_denied&error_description=Negado", kNaoConcluido, "Acesso recusado no navegador."},
      {"/auth/retorno?error=server_error", kNaoConcluido, "O provedor não autorizou o acesso. Tente de novo."},
      // An e-mail link that expired or was opened before.
      {"/auth/"
       "retorno?error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired",
       kNaoConcluido, "O link expirou ou já foi usado. Peça um novo."},
      // Both: the page says ready, the wait ends with the error.
      {"/?code=abc&error=access_denied", kPronto, "Acesso recusado no navegador."},
  };
  for (const Caso& c : casos) {
    esperar();
    EXPECT_EQ(pedir_bruto(porta, {get(c.alvo)}).bytes, c.pagina) << c.alvo;
    auto r = resultado();
    ASSERT_FALSE(r) << c.alvo;
    EXPECT_EQ(r.erro(), ErroConta::cancelado(c.texto)) << c.alvo;
  }
}

TEST_F(Retorno, PrazoDeTrintaMinutos) {
  // Every look at the clock is ten minutes later: the deadline passes on the third.
  auto passos = std::make_shared<std::atomic<int>>(0);
  auto inicio = std::chrono::steady_clock::now();
  RelogioDeTeste relogio;
  relogio.monotonico = [passos, inicio] { return inicio + std::chrono::minutes(10) * passos->fetch_add(1); };
  OpcoesRetorno op(relogio);
  esperar(op);
  auto r = resultado();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), ErroConta::cancelado("O acesso não foi concluído em 30 minutos. Tente de novo."));
}

TEST(LinkPendente, OutroLinkFechaAPortaDoAnteriorMesmoDuranteAEspera) {
  auto novo = [](const std::string& tipo) {
    auto o = abrir_porta_login();
    EXPECT_TRUE(o);
    int porta = *o->porta();
    return std::make_pair(LinkPendente::Preparado{tipo, "v-" + tipo, std::move(*o)}, porta);
  };
  LinkPendente slot;
  EXPECT_FALSE(slot.tomar());

  // Replaced before any wait: the port closes at once.
  auto [primeiro, porta1] = novo("signup");
  slot.preparar(std::move(primeiro));
  auto [segundo, porta2] = novo("signup");
  slot.preparar(std::move(segundo));
  EXPECT_FALSE(pedir_bruto(porta1, {get("/?code=x")}).conectou);

  // Replaced during the wait: the wait ends and its port closes.
  auto espera = slot.tomar();
  ASSERT_TRUE(espera);
  EXPECT_FALSE(slot.tomar());  // one wait per link
  OpcoesRetorno op(relogio_do_sistema);
  op.substituido = &espera->substituido();
  auto f = std::async(std::launch::async, [&] { return servir_retorno(espera->ouvinte(), op); });
  EXPECT_EQ(pedir_bruto(porta2, {get("/favicon.ico")}).bytes, k404);  // the wait is serving
  auto [terceiro, porta3] = novo("recovery");
  slot.preparar(std::move(terceiro));
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto r = f.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), ErroConta::cancelado("Nenhum link pendente."));
  EXPECT_FALSE(pedir_bruto(porta2, {get("/?code=x")}).conectou);
  espera.reset();
  EXPECT_TRUE(slot.existe());  // the ended wait did not take the newer link with it

  // The newer link is the one waited for; once its wait ends there is none.
  auto outra = slot.tomar();
  ASSERT_TRUE(outra);
  EXPECT_EQ(outra->tipo(), "recovery");
  EXPECT_EQ(outra->verificador(), "v-recovery");
  outra.reset();
  EXPECT_FALSE(slot.existe());
  EXPECT_FALSE(pedir_bruto(porta3, {get("/?code=x")}).conectou);
}

TEST(Pkce, ParDoGeradorEVetorConhecido) {
  auto p = gerar_pkce();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->verificador.size(), 64u);
  EXPECT_EQ(p->desafio.size(), 43u);
  EXPECT_EQ(p->verificador.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(p->desafio, desafio_s256(p->verificador));
  EXPECT_NE(gerar_pkce()->verificador, p->verificador);
  // The example pair of the PKCE standard.
  EXPECT_EQ(desafio_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Consulta, ParametrosDecodificados) {
  struct Caso {
    std::string alvo;
    std::string nome;
    std::optional<std::string> valor;
  };
  const Caso casos[] = {
      {"/auth/retorno?code=abc", "code", "abc"},
      {"/x?code=a+b%2Fc", "code", "a b/c"},
      {"/x?c%6Fde=1&code=2", "code", "1"},  // the decoded key counts; the first occurrence wins
      {"/x?code", "code", ""},
      {"/x?code=1#code=2", "code", "1"},
      {"/x?codes=1", "code", std::nullopt},
      {"/x#?code=1", "code", std::nullopt},
      {"/x", "code", std::nullopt},
      {"/x?code=%FF", "code", "\xEF\xBF\xBD"},  // invalid UTF-8 replaced
  };
  for (const Caso& c : casos) EXPECT_EQ(parametro_da_consulta(consulta_do_alvo(c.alvo), c.nome), c.valor) << c.alvo;
  EXPECT_EQ(parametro_da_consulta(std::nullopt, "code"), std::nullopt);
}

TEST(Consulta, CodificacaoDeFormulario) {
  EXPECT_EQ(codificar_formulario("http://127.0.0.1:4321/auth/retorno"),
            "http%3A%2F%2F127.0.0.1%3A4321%2Fauth%2Fretorno");
  EXPECT_EQ(codificar_formulario("aZ09*-._ ~&=ç"), "aZ09*-._+%7E%26%3D%C3%A7");
  EXPECT_EQ(decodificar_formulario("a+b%2fc%zz%4"), "a b/c%zz%4");
}

}  // namespace
}  // namespace zelt
