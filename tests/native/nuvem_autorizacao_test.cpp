// Google authorisation against the local Google: the client settings, the whole browser flow with
// the test browser, the loopback page and its refusals, the token endpoint and the stored tokens.
#include <future>
#include <regex>

#include "apoio/contas_apoio.hpp"
#include "comum/sha256.hpp"
#include "conta/pkce.hpp"
#include "conta/texto.hpp"
#include "nuvem_apoio.hpp"

namespace zelt::teste {
namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

// Keeps every pair in order, repeats included, so the tests can check the order of the parameters
// and not only their values. The text after the first '?' is split on '&' and each pair on its
// first '=', with both sides form-decoded. With no '?', find gives npos and npos + 1 wraps to 0,
// so the whole string is parsed.
Pares pares_da_consulta(const std::string& url) {
  Pares r;
  const std::string consulta = url.substr(url.find('?') + 1);
  std::string_view s = consulta;
  while (!s.empty()) {
    std::size_t e = s.find('&');
    std::string_view par = s.substr(0, e);
    std::size_t i = par.find('=');
    r.emplace_back(decodificar_formulario(par.substr(0, i)), decodificar_formulario(par.substr(i + 1)));
    if (e == std::string_view::npos) break;
    s.remove_prefix(e + 1);
  }
  return r;
}

// Names in their original order; the tests compare this list to pin the exact sequence of
// parameters that were sent.
std::vector<std::string> nomes(const Pares& p) {
  std::vector<std::string> n;
  for (auto& [k, v] : p) n.push_back(k);
  return n;
}

// Returns the value of the first pair with that name. A missing name gives "<ausente>" rather than
// an empty string, so a check against an expected empty value still fails and the failure message
// shows why.
std::string valor(const Pares& p, const std::string& nome) {
  for (auto& [k, v] : p)
    if (k == nome) return v;
  return "<ausente>";
}

// The exact HTML the loopback server sends back to the browser, built here byte for byte so the
// tests can compare whole bodies.
std::string pagina_do_google(const std::string& mensagem) {
  return "<!doctype html><meta charset=utf-8><title>zelt.studio</title><body style=\"font:16px "
         "-apple-system,sans-serif;padding:48px\"><p>" +
         mensagem + "</p>";
}
// The two messages of that page: one after the code arrived, one after a refused or foreign
// redirect.
const std::string kConectada = "Conta conectada. Pode fechar esta janela e voltar ao zelt.studio.";
const std::string kNaoConcluida = "A autorização não foi concluída. Volte ao zelt.studio e tente de novo.";

// Checks an exact length and the URL-safe base64 alphabet with no '=' padding. For example, 43
// characters hold the 32 bytes of a SHA-256 digest (32 × 8 / 6 = 42.7, rounded up).
bool base64url_de(const std::string& s, std::size_t n) {
  return s.size() == n && std::regex_match(s, std::regex("[A-Za-z0-9_-]+"));
}

// ---------------------------------------------------------------------------------------------
// The client settings.

TEST(ClienteOAuth, ArquivoOuEmbutido) {
  // An absent `arquivo` means no google-oauth.json is written. A set `erro` means loading must
  // fail with exactly that message, and the remaining fields are then ignored.
  struct Caso {
    const char* nome;
    std::optional<std::string> arquivo;  // google-oauth.json; nothing: absent
    bool com_embutido;
    // expected: an error message, or client id, secret, full scope, source
    std::optional<std::string> erro;
    std::string id, segredo;
    bool completo = false;
    std::string fonte;
  };
  const std::string sem_id = "google-oauth.json sem client_id (use o tipo \"App para computador\").";
  const std::string invalido = "O arquivo google-oauth.json não é um JSON válido.";
  // Some cases are easy to misread. Invalid UTF-8 falls back to the embedded client instead of
  // failing, while text that is not JSON fails. The full scope needs an "escopo" of exactly
  // "drive" at the top level, even when the id comes from "installed". A non-text secret is read
  // as empty, not as an error.
  std::vector<Caso> casos = {
      {"sem arquivo", std::nullopt, true, std::nullopt, "emb-id", "emb-seg", false, "embutida"},
      {"utf-8 inválido", std::string("{\"client_id\":\"a\xff\"}"), true, std::nullopt, "emb-id", "emb-seg", false, "embutida"},
      {"sem arquivo nem embutido", std::nullopt, false,
       "Esta versão não tem um cliente do Google embutido: coloque o google-oauth.json na pasta de dados.", "", "", false, ""},
      {"installed", R"({"installed":{"client_id":"i1","client_secret":"s1"}})", true, std::nullopt, "i1", "s1", false, "arquivo"},
      {"topo", R"({"client_id":"i2","client_secret":"s2","escopo":"drive"})", true, std::nullopt, "i2", "s2", true, "arquivo"},
      {"escopo só dentro de installed", R"({"installed":{"client_id":"i3","escopo":"drive"}})", true, std::nullopt, "i3", "",
       false, "arquivo"},
      {"escopo com maiúscula", R"({"client_id":"i4","escopo":"Drive"})", true, std::nullopt, "i4", "", false, "arquivo"},
      {"escopo com espaço", R"({"client_id":"i5","escopo":" drive"})", true, std::nullopt, "i5", "", false, "arquivo"},
      {"segredo não texto", R"({"client_id":"i6","client_secret":7})", true, std::nullopt, "i6", "", false, "arquivo"},
      {"installed com escopo no topo", R"({"installed":{"client_id":"i7"},"escopo":"drive"})", true, std::nullopt, "i7", "",
       true, "arquivo"},
      {"client_id vazio", R"({"client_id":""})", true, sem_id, "", "", false, ""},
      {"client_id ausente", R"({"installed":{"client_secret":"x"}})", true, sem_id, "", "", false, ""},
      {"client_id número", R"({"client_id":12})", true, sem_id, "", "", false, ""},
      {"installed não objeto", R"({"installed":"x","client_id":"i8"})", true, sem_id, "", "", false, ""},
      {"lista", R"([1,2])", true, sem_id, "", "", false, ""},
      {"não é JSON", "{client_id: x}", true, invalido, "", "", false, ""},
      {"vazio", "", true, invalido, "", "", false, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // A fresh folder for each case, so a file written by an earlier case never takes part in a
    // later one.
    PastaTemp base;
    if (c.arquivo) escrever_arquivo(base / "google-oauth.json", *c.arquivo);
    AcessoGoogle a;
    // Port 9 is only a base address here; each case checks the four addresses derived from it.
    a.enderecos = enderecos_em("http://127.0.0.1:9");
    a.es = es_do_sistema().get();
    // The embedded client is what cases without a usable file should fall back to.
    if (c.com_embutido) a.embutido = {"emb-id", "emb-seg"};
    auto r = carregar_cliente_oauth(base.str(), a);
    if (c.erro) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.erro(), *c.erro);
      continue;
    }
    ASSERT_TRUE(r) << r.erro();
    EXPECT_EQ(r->client_id, c.id);
    EXPECT_EQ(r->client_secret, c.segredo);
    // kEscopoDrive is expected only when `completo` is set; every other successful case gets
    // kEscopoArquivos.
    EXPECT_EQ(r->escopo, c.completo ? kEscopoDrive : kEscopoArquivos);
    EXPECT_EQ(r->fonte, c.fonte);
    EXPECT_EQ(r->url_autorizacao, "http://127.0.0.1:9/o/oauth2/v2/auth");
    EXPECT_EQ(r->url_token, "http://127.0.0.1:9/token");
    EXPECT_EQ(r->url_revogacao, "http://127.0.0.1:9/revoke");
    EXPECT_EQ(r->url_api, "http://127.0.0.1:9");
  }
  EXPECT_EQ(kEscopoDrive.size(), 37u);
  EXPECT_EQ(kEscopoArquivos.size(), 42u);
}

// ---------------------------------------------------------------------------------------------
// Tokens.

TEST(TokensGoogle, LeituraDaResposta) {
  // `reserva` is the refresh token already held. A reply with no usable refresh token keeps it;
  // with no reserva, such a reply is rejected.
  struct Caso {
    const char* resposta;
    std::optional<std::string> reserva;
    std::optional<Tokens> esperado;
  };
  // `expira` is agora plus expires_in. Traced: 100 gives 1'000'100, and 0 gives 1'000'000. An
  // expires_in that is absent, negative, fractional or a string falls back to 3600, giving
  // 1'003'600. A non-string scope becomes "".
  const std::uint64_t agora = 1'000'000;
  std::vector<Caso> casos = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":100,"scope":"s t"})", std::nullopt, Tokens{"a", "r", 1'000'100, "s t"}},
      {R"({"access_token":"a","refresh_token":"r"})", std::nullopt, Tokens{"a", "r", 1'003'600, ""}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-5})", std::nullopt, Tokens{"a", "r", 1'003'600, ""}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":12.5})", std::nullopt, Tokens{"a", "r", 1'003'600, ""}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"60"})", std::nullopt, Tokens{"a", "r", 1'003'600, ""}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":0,"scope":7})", std::nullopt, Tokens{"a", "r", 1'000'000, ""}},
      {R"({"access_token":"a","expires_in":10})", std::string("velho"), Tokens{"a", "velho", 1'000'010, ""}},
      {R"({"access_token":"a","refresh_token":5})", std::string("velho"), Tokens{"a", "velho", 1'003'600, ""}},
      {R"({"access_token":"a","expires_in":10})", std::nullopt, std::nullopt},
      {R"({"refresh_token":"r"})", std::string("velho"), std::nullopt},
      {R"({"access_token":3,"refresh_token":"r"})", std::nullopt, std::nullopt},
      {R"(null)", std::string("velho"), std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.resposta);
    EXPECT_EQ(ler_tokens(json::parse(c.resposta), c.reserva, agora), c.esperado);
  }
}

TEST(TokensGoogle, FormaGuardada) {
  // The keyring form uses its own member names (acesso, renovacao, expira, escopo), and a round
  // trip must give back the same Tokens.
  Tokens t{"ya29.x", "1//y", 1'800'003'600, kEscopoArquivos.data()};
  std::string texto = tokens_para_json(t);
  EXPECT_EQ(texto, R"({"acesso":"ya29.x","renovacao":"1//y","expira":1800003600,"escopo":"https://www.googleapis.com/auth/drive.file"})");
  EXPECT_EQ(tokens_de_json(texto), t);
  // Any member order, other members ignored, escopo optional.
  EXPECT_EQ(tokens_de_json(R"({"outro":1,"expira":-3,"renovacao":"r","acesso":"a"})"), (Tokens{"a", "r", -3, ""}));
  // Each of these is rejected: a missing or non-integer expira, a missing acesso, a null
  // renovacao, a non-object, text that is not JSON, and an expira above the largest signed 64-bit
  // value. A negative expira, as shown above, is accepted.
  for (const char* ruim : {R"({"acesso":"a","renovacao":"r"})", R"({"acesso":"a","renovacao":"r","expira":"1"})",
                           R"({"acesso":"a","renovacao":"r","expira":1.5})", R"({"renovacao":"r","expira":1})",
                           R"({"acesso":"a","renovacao":null,"expira":1})", R"([1])", "não é json",
                           R"({"acesso":"a","renovacao":"r","expira":18446744073709551615})"}) {
    SCOPED_TRACE(ruim);
    EXPECT_FALSE(tokens_de_json(ruim));
  }
}

// ---------------------------------------------------------------------------------------------
// The browser flow.

using Autorizacao = ComGoogle;

// Runs the real flow end to end against the local Google. The test browser follows the consent
// redirect back to the loopback port.
TEST_F(Autorizacao, FluxoCompletoComONavegadorDeTeste) {
  ConfigOAuth c = config();
  auto r = autorizar_no_navegador(c, "consent select_account", {}, navegador.abridor(), acesso());
  ASSERT_TRUE(r) << r.erro();

  // The address the browser opened.
  auto abertos = navegador.abertos();
  // The browser must be opened exactly once per flow.
  ASSERT_EQ(abertos.size(), 1u);
  const std::string& url = abertos[0];
  EXPECT_TRUE(url.starts_with(google.url() + "/o/oauth2/v2/auth?")) << url;
  Pares q = pares_da_consulta(url);
  // The exact order of the authorisation parameters is part of what is checked.
  EXPECT_EQ(nomes(q), (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                                "code_challenge_method", "state", "access_type", "prompt"}));
  EXPECT_EQ(valor(q, "client_id"), google.cliente_id);
  // The redirect is a bare loopback address with a port and no path.
  EXPECT_TRUE(std::regex_match(valor(q, "redirect_uri"), std::regex("http://127\\.0\\.0\\.1:\\d+"))) << valor(q, "redirect_uri");
  EXPECT_EQ(valor(q, "response_type"), "code");
  EXPECT_EQ(valor(q, "scope"), kEscopoArquivos);
  // The PKCE challenge has 43 characters, the unpadded base64url form of a SHA-256 digest.
  EXPECT_TRUE(base64url_de(valor(q, "code_challenge"), 43));
  EXPECT_EQ(valor(q, "code_challenge_method"), "S256");
  // 32 base64url characters carry 24 bytes of state.
  EXPECT_TRUE(base64url_de(valor(q, "state"), 32));
  EXPECT_EQ(valor(q, "access_type"), "offline");
  EXPECT_EQ(valor(q, "prompt"), "consent select_account");

  // The code exchange: its pairs in order, the verifier that matches the challenge.
  PedidoFalso troca;
  // Takes the last /token request that the local Google recorded, which is the code exchange.
  for (auto& p : google.pedidos())
    if (p.caminho == "/token") troca = p;
  EXPECT_EQ(troca.cabecalho("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(troca.cabecalho("user-agent"), "RaruzivStudio/0.1.9");
  // The leading "?" makes the parser take the whole form body as the query.
  Pares f = pares_da_consulta("?" + troca.corpo);
  EXPECT_EQ(nomes(f), (std::vector<std::string>{"code", "client_id", "client_secret", "redirect_uri", "grant_type", "code_verifier"}));
  EXPECT_EQ(valor(f, "client_secret"), google.cliente_segredo);
  EXPECT_EQ(valor(f, "redirect_uri"), valor(q, "redirect_uri"));
  EXPECT_EQ(valor(f, "grant_type"), "authorization_code");
  EXPECT_TRUE(base64url_de(valor(f, "code_verifier"), 64));
  // Proves that the verifier sent with the exchange is the one behind the challenge in the browser
  // address.
  EXPECT_EQ(desafio_s256(valor(f, "code_verifier")), valor(q, "code_challenge"));

  // What came back.
  EXPECT_TRUE(r->tokens.acesso.starts_with("ya29."));
  EXPECT_TRUE(r->tokens.renovacao.starts_with("1//"));
  // The fixture clock reads 1'800'000'000, so 1'800'003'600 is that time plus 3600 seconds.
  EXPECT_EQ(r->tokens.expira, 1'800'003'600);
  EXPECT_EQ(r->tokens.escopo, kEscopoArquivos);
  EXPECT_TRUE(r->escolhidos.empty());
  EXPECT_FALSE(r->id_token);

  // The page the person saw, and the port closed behind it.
  auto visitas = navegador.visitas();
  // The first visit is the local Google's 302 to the loopback port; the second is the page that
  // port serves.
  ASSERT_EQ(visitas.size(), 2u);
  EXPECT_EQ(visitas[0].status, 302);
  const Visita& volta = visitas[1];
  EXPECT_EQ(volta.status, 200);
  EXPECT_EQ(volta.corpo, pagina_do_google(kConectada));
  EXPECT_EQ(volta.cabecalho("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(volta.cabecalho("content-length"), std::to_string(volta.corpo.size()));
  EXPECT_EQ(volta.cabecalho("connection"), "close");
  // Status 0 means nothing answers on the loopback port any more once the flow has returned.
  EXPECT_EQ(visitar(valor(q, "redirect_uri") + "/").status, 0);

  // The tokens work for Drive.
  ClienteGoogle drive(c, "", std::move(r->cliente_http), r->tokens, acesso());
  auto d = drive.dados_conta();
  ASSERT_TRUE(d) << d.erro().texto;
  EXPECT_EQ(d->email, "ana.souza@exemplo.com");
}

TEST_F(Autorizacao, EscolhidosNoGoogleEParesExtras) {
  // Spaces are trimmed and empty entries dropped, so " id1 , ,id2,id3 ," yields id1, id2 and id3.
  google.consentir({.escolhidos = " id1 , ,id2,id3 ,"});
  ConfigOAuth c = config();
  // The extra pairs must come after the standard ones, in the order given, and prompt is passed
  // through unchanged.
  auto r = autorizar_no_navegador(c, "consent",
                                  {{"trigger_onepick", "true"},
                                   {"allow_multiple", "true"},
                                   {"allow_folder_selection", "true"},
                                   {"login_hint", "ana+drive@exemplo.com"}},
                                  navegador.abridor(), acesso());
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(r->escolhidos, (std::vector<std::string>{"id1", "id2", "id3"}));
  Pares q = pares_da_consulta(navegador.abertos().at(0));
  EXPECT_EQ(nomes(q), (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                                "code_challenge_method", "state", "access_type", "prompt", "trigger_onepick",
                                                "allow_multiple", "allow_folder_selection", "login_hint"}));
  EXPECT_EQ(valor(q, "prompt"), "consent");
  EXPECT_EQ(valor(q, "login_hint"), "ana+drive@exemplo.com");
}

// Each case uses its own local Google and browser, so a programmed reply or hook never reaches the
// fixture's instances. `pagina` is unset where the browser's own return is not checked. The failed
// exchanges still show the "connected" page: the page is sent once the code arrives, before the
// exchange runs.
TEST_F(Autorizacao, Recusas) {
  struct Caso {
    const char* nome;
    std::function<void(GoogleLocal&, NavegadorDeTeste&)> preparar;
    std::string erro;
    std::optional<std::string> pagina;  // the page the browser got back, when it came back
  };
  std::vector<Caso> casos = {
      {"recusada no Google", [](GoogleLocal& g, NavegadorDeTeste&) { g.consentir({.aceitar = false}); },
       "Autorização recusada no Google.", kNaoConcluida},
      {"sem token de renovação", [](GoogleLocal& g, NavegadorDeTeste&) { g.consentir({.sem_renovacao = true}); },
       "O Google não devolveu a autorização completa (falta o token de renovação).", kConectada},
      {"troca com 500",
       [](GoogleLocal& g, NavegadorDeTeste&) { g.programar("/token", resposta_falsa(500, "{}")); },
       "Serviço ocupado: o Google não respondeu ao pedido de acesso (HTTP 500)", kConectada},
      {"troca recusada",
       [](GoogleLocal& g, NavegadorDeTeste&) { g.programar("/token", resposta_falsa(400, R"({"error":"invalid_grant"})")); },
       "Reconecte a conta: a autorização foi revogada ou expirou", kConectada},
      {"navegador não abre", [](GoogleLocal&, NavegadorDeTeste& n) { n.falhar = "Não foi possível abrir o navegador: x"; },
       "Não foi possível abrir o navegador: x", std::nullopt},
      {"erro do Google com o estado certo",
       [](GoogleLocal&, NavegadorDeTeste& n) {
         // Runs just before the browser follows the redirect. It reads the flow's real state from
         // Google's redirect address and calls the loopback port first, so this request, not the
         // browser's, ends the wait.
         n.antes_de_voltar = [](int porta, const std::string& retorno) {
           auto estado = parametro_de(retorno, "state").value();
           visitar("http://127.0.0.1:" + std::to_string(porta) + "/?state=" + estado + "&error=server_error");
         };
       },
       "O Google respondeu: server_error", std::nullopt},
      {"estado certo sem código",
       [](GoogleLocal&, NavegadorDeTeste& n) {
         n.antes_de_voltar = [](int porta, const std::string& retorno) {
           auto estado = parametro_de(retorno, "state").value();
           visitar("http://127.0.0.1:" + std::to_string(porta) + "/?state=" + estado);
         };
       },
       "O Google não enviou o código de autorização.", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    GoogleLocal g;
    NavegadorDeTeste n;
    c.preparar(g, n);
    escrever_arquivo(base / "google-oauth.json", g.google_oauth_json());
    AcessoGoogle a = acesso();
    // Points the access at this case's Google instead of the fixture's.
    a.enderecos = g.enderecos();
    auto cfg = carregar_cliente_oauth(base.str(), a);
    ASSERT_TRUE(cfg);
    auto r = autorizar_no_navegador(*cfg, "consent select_account", {}, n.abridor(), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), c.erro);
    auto v = n.visitas();
    // The page is only checked in cases where the browser's own redirect produced it.
    if (c.pagina) {
      ASSERT_EQ(v.size(), 2u);
      EXPECT_EQ(v[1].corpo, pagina_do_google(*c.pagina));
    }
  }
}

// Anything on this computer can call the loopback port: the page icon gets 404, a redirect with a
// state of another flow gets the failure page, and neither ends the wait for the real redirect.
TEST_F(Autorizacao, SoORetornoDoProprioFluxoEncerraAEspera) {
  // Collects the raw replies to four requests sent before the real redirect. The flow must still
  // succeed after all of them.
  std::vector<RespostaBruta> antes;
  navegador.antes_de_voltar = [&](int porta, const std::string&) {
    antes.push_back(pedir_bruto(porta, {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"}));
    antes.push_back(pedir_bruto(porta, {"GET /?state=de-outro&code=roubado HTTP/1.1\r\nHost: x\r\n\r\n"}));
    // Sent in two writes with a 100 ms pause between them, so the request only arrives in pieces.
    antes.push_back(pedir_bruto(porta, {"GET /?error=access_denied HTTP/1.1\r\n", "Host: x\r\n\r\n"},
                                std::chrono::milliseconds(100)));
    // A code with no state is treated like a wrong state.
    antes.push_back(pedir_bruto(porta, {"GET /?code=sem-estado HTTP/1.1\r\nHost: x\r\n\r\n"}));
  };
  ConfigOAuth c = config();
  auto r = autorizar_no_navegador(c, "consent select_account", {}, navegador.abridor(), acesso());
  ASSERT_TRUE(r) << r.erro();
  ASSERT_EQ(antes.size(), 4u);
  // The icon request gets an empty 404, not the failure page.
  EXPECT_EQ(antes[0].bytes, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(antes[i].status(), 200);
    EXPECT_TRUE(antes[i].bytes.ends_with(pagina_do_google(kNaoConcluida))) << antes[i].bytes;
  }
  EXPECT_EQ(navegador.visitas().back().corpo, pagina_do_google(kConectada));
}

// Covers the five-minute timeout without waiting for it. Once `correr` is set, the monotonic clock
// jumps ahead by kEsperaDoGoogle seconds, so the wait runs out.
TEST_F(Autorizacao, CincoMinutosSemRetorno) {
  for (bool com_estado_errado : {false, true}) {
    SCOPED_TRACE(com_estado_errado);
    NavegadorDeTeste n;
    n.ficar = true;
    std::atomic<bool> correr{false};
    AcessoGoogle a = acesso();
    RelogioDeTeste relogio_da_espera;
    relogio_da_espera.parede = relogio_google.parede;
    // Before `correr` this is the real steady clock, so the flow can open the browser and wait
    // normally.
    relogio_da_espera.monotonico = [&correr] {
      return std::chrono::steady_clock::now() + std::chrono::seconds(correr ? kEsperaDoGoogle : 0);
    };
    a.relogio = &relogio_da_espera;
    ConfigOAuth c = config();
    auto fluxo = std::async(std::launch::async, [&] { return autorizar_no_navegador(c, "consent", {}, n.abridor(), a); });
    // Gives the flow up to 5 seconds (500 × 10 ms) to open the browser. The browser stays put, so
    // no redirect ever comes back.
    for (int i = 0; i < 500 && n.abertos().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(n.abertos().size(), 1u);
    // A wrong-state visit gets the failure page at once but does not end the wait. It only changes
    // the message given when the wait runs out.
    if (com_estado_errado) {
      std::string retorno = parametro_de(n.abertos()[0], "redirect_uri").value();
      EXPECT_EQ(visitar(retorno + "/?state=outro&code=x").corpo, pagina_do_google(kNaoConcluida));
    }
    correr = true;
    auto r = fluxo.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), com_estado_errado ? "Resposta de login inválida (estado diferente). Tente de novo."
                                          : "O login não foi concluído em 5 minutos. Tente de novo.");
    // The loopback port is closed after a timeout too.
    EXPECT_EQ(visitar(parametro_de(n.abertos()[0], "redirect_uri").value() + "/").status, 0);
  }
}

// A malformed authorisation address fails before any browser is opened.
TEST_F(Autorizacao, EnderecoDeAutorizacaoInvalido) {
  ConfigOAuth c = config();
  c.url_autorizacao = "não é endereço";
  auto r = autorizar_no_navegador(c, "consent", {}, navegador.abridor(), acesso());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "O endereço de autorização do Google é inválido.");
  EXPECT_TRUE(navegador.abertos().empty());
}

// After revocation, the access token and the refresh token are both refused by the local Google.
TEST_F(Autorizacao, RevogacaoDoTokenDeRenovacao) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  // A separate HTTP client for the revocation, outside the Drive client.
  ClienteHttp http = cliente_http_google(camada, http_de_teste());
  revogar_token(http, drive->config().url_revogacao, drive->tokens().renovacao);
  auto rev = google.pedidos().back();
  EXPECT_EQ(rev.caminho, "/revoke");
  // The refresh token is sent form-encoded as the single "token" field.
  EXPECT_EQ(rev.corpo, "token=" + codificar_formulario(drive->tokens().renovacao));
  EXPECT_EQ(rev.cabecalho("content-type"), "application/x-www-form-urlencoded");
  // Revoked: the access token is refused and the refresh is too.
  auto d = drive->dados_conta();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.erro(), ErroNuvem::autorizacao("a autorização foi revogada ou expirou"));
  // A revocation that fails (nothing listening) is ignored.
  PortaFechada fechada;
  revogar_token(http, fechada.url() + "/revoke", "x");
}

}  // namespace
}  // namespace zelt::teste
