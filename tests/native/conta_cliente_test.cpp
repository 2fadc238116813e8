// The backend client against the local account service in-process: every failure of either service
// translated into its kind, the requests as they leave, token replies read into sessions, and the
// texts the user reads.
#include <gtest/gtest.h>

#include "apoio/contas_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "conta/cliente.hpp"
#include "conta/porta_do_backend.hpp"

namespace zelt {
namespace {

using contas_local::RespostaPronta;
using teste::PastaTemp;
using teste::ServicoDeTeste;

// Builds a canned reply for the local service. The caller gives the headers before the content
// type, but RespostaPronta stores status, body, type and headers in that order, so the arguments
// are moved into that order.
RespostaPronta resposta(int status, std::string corpo, std::vector<std::pair<std::string, std::string>> cab = {},
                        std::string tipo = "application/json") {
  return RespostaPronta{status, std::move(corpo), std::move(tipo), std::move(cab)};
}

// One row of the auth table. The name is streamed on failure. The reply is programmed for
// /auth/v1/token, or is empty to make the service hang. The expected result is either a JSON value
// or a falha.
struct Caso {
  const char* nome;
  std::optional<RespostaPronta> resposta;  // nothing: the reply never comes
  ResultadoConta<json> esperado;
};

// Flattens a result into one string, so a single EXPECT_EQ compares the value or the error code,
// its seconds, its internal text and its user text, and prints all of them on a mismatch. The
// format is "muitas_tentativas (120, "...", "...")" or "valor {"a":1}".
std::string descrever(const ResultadoConta<json>& r) {
  if (r) return "valor " + r->dump();
  return codigo_do_erro(r.erro()) + " (" + std::to_string(r.erro().segundos) + ", \"" + r.erro().texto + "\", \"" +
         texto_do_erro(r.erro()) + "\")";
}

// The user text expected for every weak-password reply. The row whose server says "too short"
// still expects this text, so the server's own msg never reaches the user.
const std::string kFraca = "A senha não atende aos requisitos de segurança. Use pelo menos 8 caracteres, com letras e números.";
// Shared by signup_disabled under 403 and by email_address_not_authorized under 422.
const std::string kFechado = "O cadastro está fechado nesta fase da beta. Peça um convite.";

// Each row programs one reply for the password sign-in and checks the error kind it becomes. A
// Retry-After of plain digits or one leading plus is taken as seconds. A date, a negative number,
// a value past 64 bits or a double plus falls back to 60. A 401 carrying signup_disabled counts as
// bad credentials, while a 403 with the same code means sign-up is closed. An empty error_code
// yields to the next field.
TEST(ClienteBackend, CadaRespostaDaAutenticacaoViraSeuErro) {
  PastaTemp p;
  ServicoDeTeste s(p.caminho());
  // Keeps the short options for the row whose reply never comes, so that row fails quickly; its
  // expected detail is "tempo esgotado".
  OpcoesHttp rapido;
  rapido.total_ms = 400;
  // The server-error rows show the detail as "HTTP <status> <first usable code>". A code qualifies
  // only if it is non-empty text and digits-only when numeric-looking, so "+12" is skipped for
  // "outro" while "70000" is kept. When none qualifies the detail ends in a bare space, as in
  // "HTTP 403 " and "HTTP 500 ".
  const Caso casos[] = {
      {"429 sem retry-after", resposta(429, "{}"), falha(ErroConta::muitas_tentativas(60))},
      {"429 com 120", resposta(429, "{}", {{"Retry-After", "120"}}), falha(ErroConta::muitas_tentativas(120))},
      {"429 com +7", resposta(429, "{}", {{"Retry-After", "+7"}}), falha(ErroConta::muitas_tentativas(7))},
      {"429 com data", resposta(429, "{}", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
       falha(ErroConta::muitas_tentativas(60))},
      {"429 negativo", resposta(429, "{}", {{"Retry-After", "-5"}}), falha(ErroConta::muitas_tentativas(60))},
      {"429 grande demais", resposta(429, "{}", {{"Retry-After", "18446744073709551616"}}),
       falha(ErroConta::muitas_tentativas(60))},
      {"429 com dois +", resposta(429, "{}", {{"Retry-After", "++3"}}), falha(ErroConta::muitas_tentativas(60))},
      {"código com rate_limit em 400", resposta(400, R"({"error_code":"over_request_rate_limit"})"),
       falha(ErroConta::muitas_tentativas(60))},
      {"e-mail não confirmado (código)", resposta(400, R"({"error_code":"email_not_confirmed"})"),
       falha(ErroConta::email_nao_confirmado())},
      {"e-mail não confirmado (mensagem)", resposta(400, R"({"msg":"Email not confirmed"})"),
       falha(ErroConta::email_nao_confirmado())},
      {"senha fraca com texto do servidor", resposta(422, R"({"error_code":"weak_password","msg":"too short"})"),
       falha(ErroConta::senha_fraca(kFraca))},
      {"senha fraca pela mensagem", resposta(400, R"({"message":"Password should contain digits"})"),
       falha(ErroConta::senha_fraca(kFraca))},
      {"401 session_not_found", resposta(401, R"({"error_code":"session_not_found"})"), falha(ErroConta::sessao_encerrada())},
      {"token já usado", resposta(400, R"({"error_code":"refresh_token_already_used"})"), falha(ErroConta::sessao_encerrada())},
      {"token não encontrado", resposta(400, R"({"code":"refresh_token_not_found"})"), falha(ErroConta::sessao_encerrada())},
      {"sessão expirada", resposta(400, R"({"error":"session_expired"})"), falha(ErroConta::sessao_encerrada())},
      {"credenciais", resposta(400, R"({"error_code":"invalid_credentials"})"), falha(ErroConta::credenciais())},
      {"código numérico e Invalid", resposta(400, R"({"code":400,"msg":"Invalid login credentials"})"),
       falha(ErroConta::credenciais())},
      {"código em texto só de dígitos", resposta(400, R"({"code":"400","msg":"INVALID"})"), falha(ErroConta::credenciais())},
      {"invalid_grant", resposta(404, R"({"error":"invalid_grant"})"), falha(ErroConta::credenciais())},
      {"otp_expired", resposta(403, R"({"error_code":"otp_expired"})"), falha(ErroConta::credenciais())},
      {"bad_code_verifier", resposta(400, R"({"error_code":"bad_code_verifier"})"), falha(ErroConta::credenciais())},
      {"401 vence signup_disabled", resposta(401, R"({"error_code":"signup_disabled"})"), falha(ErroConta::credenciais())},
      {"cadastro fechado", resposta(403, R"({"error_code":"signup_disabled"})"), falha(ErroConta::cancelado(kFechado))},
      {"endereço não autorizado", resposta(422, R"({"error_code":"email_address_not_authorized"})"),
       falha(ErroConta::cancelado(kFechado))},
      {"invalid fora de 400", resposta(403, R"({"msg":"invalid"})"), falha(ErroConta::servidor("HTTP 403 "))},
      {"código vazio cede ao seguinte", resposta(422, R"({"error_code":"","code":"+12","error":"outro"})"),
       falha(ErroConta::servidor("HTTP 422 outro"))},
      {"número grande é código", resposta(409, R"({"code":"70000"})"), falha(ErroConta::servidor("HTTP 409 70000"))},
      {"500 em HTML", resposta(500, "<html><body>Internal Server Error</body></html>", {}, "text/html"),
       falha(ErroConta::servidor("HTTP 500 "))},
      {"200 em HTML é nulo", resposta(200, "<html></html>", {}, "text/html"), json(nullptr)},
      {"204 vazio é nulo", resposta(204, ""), json(nullptr)},
      {"200 com objeto", resposta(200, R"({"a":1})"), json{{"a", 1}}},
      // The local service, which answers nothing, is an account service of this computer.
      {"resposta que não vem", std::nullopt, falha(servico_local_sem_resposta(onde_do_backend(s.url()), "tempo esgotado"))},
  };
  // Each row reprograms or hangs the same path and builds a new client. The row's reply is then
  // the one the sign-in request receives.
  for (const Caso& c : casos) {
    // The client puts /auth/v1 in front of the "/token?..." path passed to requisicao_auth, so
    // this service path matches it.
    if (c.resposta) s.programar("/auth/v1/token", *c.resposta);
    else s.travar("/auth/v1/token");
    auto cliente = cliente_backend(s.http(), s.config(), rapido);
    ASSERT_TRUE(cliente);
    auto r = requisicao_auth(*cliente, "POST", "/token?grant_type=password", json{{"email", "a@b.c"}, {"password", "x"}});
    // The row name is streamed so a failing row can be found among the whole table.
    EXPECT_EQ(descrever(r), descrever(c.esperado)) << c.nome;
  }

  // Nothing listens on this URL. Unlike the hung row, the expected error is servico_local_parado
  // rather than sem_resposta, and this client uses the default options.
  teste::PortaFechada fechada;
  auto cliente = cliente_backend(s.http(), ConfigBackend{fechada.url(), teste::kChaveDeTeste, "teste"});
  ASSERT_TRUE(cliente);
  auto r = requisicao_auth(*cliente, "POST", "/token?grant_type=password", json::object());
  EXPECT_EQ(descrever(r), descrever(falha(servico_local_parado(onde_do_backend(fechada.url())))));
}

// The REST client maps replies differently from auth. Any 401 ends the session whatever its code.
// A 409 with code 23505 means the account already has a workspace. Other errors join status, code
// and message as in "HTTP 400 42703 column x". A 429 is a plain server error, not a wait. An HTML
// 500 gives "HTTP 500" without a trailing space. The hung row expects "sem conexão" instead of
// auth's "tempo esgotado".
TEST(ClienteBackend, CadaRespostaDoRestViraSeuErro) {
  PastaTemp p;
  ServicoDeTeste s(p.caminho());
  OpcoesHttp rapido;
  rapido.total_ms = 400;
  // Like Caso, with the HTTP method added, since PATCH and GET read the same empty array
  // differently.
  struct CasoRest {
    const char* nome;
    const char* metodo;
    std::optional<RespostaPronta> resposta;
    ResultadoConta<json> esperado;
  };
  // In "membros que não são texto" the numeric code becomes empty text, which leaves two spaces in
  // "HTTP 404  m". An empty array from a PATCH is an error, because no row changed; from a GET it
  // is an empty result.
  const CasoRest casos[] = {
      {"401 qualquer", "GET", resposta(401, R"({"code":"23505"})"), falha(ErroConta::sessao_encerrada())},
      {"chave duplicada", "POST", resposta(409, R"({"code":"23505","message":"duplicate key"})"),
       falha(ErroConta::cancelado("Esta conta já tem um workspace."))},
      {"outro erro com código e mensagem", "GET", resposta(400, R"({"code":"42703","message":"column x"})"),
       falha(ErroConta::servidor("HTTP 400 42703 column x"))},
      {"membros que não são texto", "GET", resposta(404, R"({"code":5,"message":"m"})"),
       falha(ErroConta::servidor("HTTP 404  m"))},
      {"500 em HTML", "POST", resposta(500, "<h1>erro</h1>", {}, "text/html"), falha(ErroConta::servidor("HTTP 500"))},
      {"PATCH que não alterou nada", "PATCH", resposta(200, "[]"),
       falha(ErroConta::servidor("o servidor não alterou nada (sem permissão para esta alteração)"))},
      {"GET vazio é sucesso", "GET", resposta(200, "[]"), json::array()},
      {"PATCH com linha", "PATCH", resposta(200, R"([{"foto":null}])"), json::array({json{{"foto", nullptr}}})},
      {"429 no REST", "GET", resposta(429, "{}"), falha(ErroConta::servidor("HTTP 429"))},
      {"resposta que não vem", "GET", std::nullopt, falha(servico_local_sem_resposta(onde_do_backend(s.url()), "sem conexão"))},
  };
  // The same {"foto":null} body and token "t" go out with every method. The service path
  // /rest/v1/perfis matches the client's "/perfis?..." once /rest/v1 is put in front.
  for (const CasoRest& c : casos) {
    if (c.resposta) s.programar("/rest/v1/perfis", *c.resposta);
    else s.travar("/rest/v1/perfis");
    auto cliente = cliente_backend(s.http(), s.config(), rapido);
    ASSERT_TRUE(cliente);
    auto r = requisicao_rest(*cliente, c.metodo, "/perfis?usuario_id=eq.u", json{{"foto", nullptr}}, "t");
    EXPECT_EQ(descrever(r), descrever(c.esperado)) << c.nome;
  }
  // An unreachable REST service yields the same servico_local_parado error as the auth one.
  teste::PortaFechada fechada;
  auto cliente = cliente_backend(s.http(), ConfigBackend{fechada.url(), teste::kChaveDeTeste, "teste"});
  auto r = requisicao_rest(*cliente, "GET", "/workspaces", std::nullopt, "t");
  EXPECT_EQ(descrever(r), descrever(falha(servico_local_parado(onde_do_backend(fechada.url())))));
}

// Checks, request by request, the method, target, headers and body that actually reach the
// service, across both the auth and REST paths.
TEST(ClienteBackend, PedidosSaemComCabecalhosEMetodos) {
  PastaTemp p;
  ServicoDeTeste s(p.caminho());
  // Six replies of a non-empty array, so every call succeeds and the PATCH is not read as changing
  // nothing.
  for (int i = 0; i < 6; ++i) s.programar("/", resposta(200, "[{}]"));
  auto c = cliente_backend(s.http(), s.config());
  ASSERT_TRUE(c);
  ASSERT_TRUE(requisicao_auth(*c, "POST", "/token?grant_type=password", json{{"email", "a"}}));
  // The auth DELETE to /logout with no body leaves as a POST with no content type and no body; the
  // expected table's second row shows this.
  ASSERT_TRUE(requisicao_auth(*c, "DELETE", "/logout?scope=local", std::nullopt, std::string("tok")));
  ASSERT_TRUE(requisicao_auth(*c, "PUT", "/user", json{{"password", "p"}}, std::string("tok")));
  ASSERT_TRUE(requisicao_rest(*c, "PATCH", "/perfis?usuario_id=eq.u", json{{"foto", nullptr}}, "tok"));
  ASSERT_TRUE(requisicao_rest(*c, "GET", "/workspaces?select=id", std::nullopt, "tok"));
  // A REST DELETE to /rpc/ also leaves as a POST, keeping its {} body.
  ASSERT_TRUE(requisicao_rest(*c, "DELETE", "/rpc/criar_workspace", json::object(), "tok"));
  // The requests in the order the service received them, one per call above.
  auto ps = s.pedidos();
  ASSERT_EQ(ps.size(), 6u);
  struct Esperado {
    const char* metodo;
    const char* alvo;
    const char* autorizacao;
    const char* tipo;
    const char* prefer;
    const char* corpo;
  };
  // Only PATCH carries "Prefer: return=representation". Only requests with a body carry a content
  // type. The first sign-in, given no token, has no Authorization header.
  const Esperado e[] = {
      {"POST", "/auth/v1/token?grant_type=password", "", "application/json", "", R"({"email":"a"})"},
      {"POST", "/auth/v1/logout?scope=local", "Bearer tok", "", "", ""},
      {"PUT", "/auth/v1/user", "Bearer tok", "application/json", "", R"({"password":"p"})"},
      {"PATCH", "/rest/v1/perfis?usuario_id=eq.u", "Bearer tok", "application/json", "return=representation",
       R"({"foto":null})"},
      {"GET", "/rest/v1/workspaces?select=id", "Bearer tok", "", "", ""},
      {"POST", "/rest/v1/rpc/criar_workspace", "Bearer tok", "application/json", "", "{}"},
  };
  // Looks a header up by its lower-case name and turns a missing header into an empty string, so
  // the expected "" fields mean "absent".
  auto cab = [](const contas_local::PedidoRecebido& p, const char* n) {
    auto it = p.cabecalhos.find(n);
    return it == p.cabecalhos.end() ? std::string() : it->second;
  };
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(e[i].alvo);
    EXPECT_EQ(ps[i].metodo, e[i].metodo);
    EXPECT_EQ(ps[i].alvo, e[i].alvo);
    // Every request, auth or REST, carries the configured key and the fixed user agent.
    EXPECT_EQ(cab(ps[i], "apikey"), teste::kChaveDeTeste);
    EXPECT_EQ(cab(ps[i], "user-agent"), "zelt.studio/0.1.9");
    EXPECT_EQ(cab(ps[i], "authorization"), e[i].autorizacao);
    EXPECT_EQ(cab(ps[i], "content-type"), e[i].tipo);
    EXPECT_EQ(cab(ps[i], "prefer"), e[i].prefer);
    EXPECT_EQ(ps[i].corpo, e[i].corpo);
  }
}

TEST(ClienteBackend, HttpSimplesSoParaLoopback) {
  CamadaHttp camada;
  const std::pair<const char*, bool> casos[] = {
      {"https://api.exemplo.com.br", true},
      {"https://api.exemplo.com.br:8443/base", true},
      {"http://127.0.0.1:54320", true},
      {"http://127.8.9.10", true},
      {"http://localhost:80", true},
      {"http://LOCALHOST", true},
      {"http://[::1]:9000", true},
      {"http://128.0.0.1", false},
      {"http://127.0.0.1.exemplo.com", false},
      {"http://127.0.0.1@exemplo.com", false},
      {"http://exemplo.com", false},
      {"http://localhost.exemplo.com", false},
      {"ftp://127.0.0.1", false},
      {"https://", false},
      {"", false},
  };
  // endereco_aceito and client creation must agree on each URL. A refused URL gives
  // nao_configurado rather than a network error.
  for (auto& [url, aceito] : casos) {
    EXPECT_EQ(endereco_aceito(url), aceito) << url;
    auto c = cliente_backend(camada, ConfigBackend{url, "k", "teste"});
    EXPECT_EQ(c.ok(), aceito) << url;
    if (!c) {
      EXPECT_EQ(c.erro(), ErroConta::nao_configurado()) << url;
    }
  }
}

// With agora = 1000, an integer expires_in of 60 gives expira 1060. Text, negative or fractional
// values fall back to 3600, giving 4600. A missing user, a non-text id, a missing refresh token or
// a non-text access token gives no session, as does a reply that is not an object.
TEST(ClienteBackend, RespostaDeTokensViraSessao) {
  const std::uint64_t agora = 1000;
  const json usuario = {{"id", "u1"}, {"email", "a@b.c"}, {"email_confirmed_at", "2024-01-01T00:00:00Z"}};
  struct CasoSessao {
    const char* nome;
    json resposta;
    bool tem;
    // Defaults for the rows: rows with no session check only tem, and the others override only
    // what differs.
    std::uint64_t expira = 0;
    std::optional<std::string> nome_usuario = std::nullopt;
    bool confirmado = false;
    std::string email = "a@b.c";
  };
  // update replaces whole top-level keys, so a row's "user" drops email_confirmed_at and expects
  // confirmado false. com({}) passes a null json, which the is_object check skips, leaving the
  // baseline reply.
  auto com = [&](json extra) {
    json r = {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 60}, {"user", usuario}};
    if (extra.is_object()) r.update(extra);
    return r;
  };
  // For the name, a "nome" key that is present but null hides full_name. full_name wins over name.
  // A non-text name gives no name. A missing email becomes "".
  const CasoSessao casos[] = {
      {"completa", com({}), true, 1060, std::nullopt, true},
      {"sem user", com({{"user", nullptr}}), false},
      {"id numérico", com({{"user", {{"id", 7}}}}), false},
      {"sem refresh_token", com({{"refresh_token", nullptr}}), false},
      {"access_token número", com({{"access_token", 1}}), false},
      {"expires_in em texto", com({{"expires_in", "3600"}}), true, 4600, std::nullopt, true},
      {"expires_in negativo", com({{"expires_in", -5}}), true, 4600, std::nullopt, true},
      {"expires_in fracionário", com({{"expires_in", 1.5}}), true, 4600, std::nullopt, true},
      {"sem e-mail, não confirmado", com({{"user", {{"id", "u1"}, {"email_confirmed_at", nullptr}}}}), true, 1060,
       std::nullopt, false, ""},
      {"nome nulo esconde full_name",
       com({{"user", {{"id", "u1"}, {"email", "a@b.c"}, {"user_metadata", {{"nome", nullptr}, {"full_name", "Ana"}}}}}}),
       true, 1060},
      {"full_name", com({{"user", {{"id", "u1"}, {"email", "a@b.c"}, {"user_metadata", {{"full_name", "Ana"}, {"name", "X"}}}}}}),
       true, 1060, "Ana"},
      {"nome que não é texto", com({{"user", {{"id", "u1"}, {"email", "a@b.c"}, {"user_metadata", {{"name", 3}}}}}}),
       true, 1060},
      {"não é objeto", json::array(), false},
  };
  for (auto& c : casos) {
    auto s = sessao_da_resposta(c.resposta, agora);
    ASSERT_EQ(s.has_value(), c.tem) << c.nome;
    if (!s) continue;
    // Compared with the row's own access_token; every row that yields a session keeps "r" as its
    // refresh token.
    EXPECT_EQ(s->acesso, c.resposta["access_token"]) << c.nome;
    EXPECT_EQ(s->renovacao, "r") << c.nome;
    EXPECT_EQ(s->expira, c.expira) << c.nome;
    EXPECT_EQ(s->usuario.id, "u1") << c.nome;
    EXPECT_EQ(s->usuario.email, c.email) << c.nome;
    EXPECT_EQ(s->usuario.nome, c.nome_usuario) << c.nome;
    EXPECT_EQ(s->usuario.confirmado, c.confirmado) << c.nome;
  }
}

// Waits under 60 s read in seconds. From 60 s on they read in minutes rounded up: 61 and 119 both
// give 2 minutes, and 900 gives 15. An empty weak-password text falls back to a default, while
// given texts for weak passwords and cancellations are shown as they are. rede always shows its
// fixed text; rede_local shows its second argument. servidor hides its detail.
TEST(ErroConta, CodigosTextosEEsperas) {
  const std::pair<ErroConta, std::pair<const char*, const char*>> casos[] = {
      {ErroConta::nao_configurado(), {"nao_configurado", "O login ainda não está disponível nesta versão."}},
      {ErroConta::credenciais(), {"credenciais", "E-mail ou senha incorretos."}},
      {ErroConta::email_nao_confirmado(),
       {"email_nao_confirmado", "Confirme seu e-mail pelo link que enviamos antes de entrar."}},
      {ErroConta::muitas_tentativas(45), {"muitas_tentativas", "Muitas tentativas. Aguarde 45 segundos e tente de novo."}},
      {ErroConta::muitas_tentativas(59), {"muitas_tentativas", "Muitas tentativas. Aguarde 59 segundos e tente de novo."}},
      {ErroConta::muitas_tentativas(60), {"muitas_tentativas", "Muitas tentativas. Aguarde 1 minuto e tente de novo."}},
      {ErroConta::muitas_tentativas(61), {"muitas_tentativas", "Muitas tentativas. Aguarde 2 minutos e tente de novo."}},
      {ErroConta::muitas_tentativas(119), {"muitas_tentativas", "Muitas tentativas. Aguarde 2 minutos e tente de novo."}},
      {ErroConta::muitas_tentativas(900), {"muitas_tentativas", "Muitas tentativas. Aguarde 15 minutos e tente de novo."}},
      {ErroConta::senha_fraca(""), {"senha_fraca", "Escolha uma senha mais forte."}},
      {ErroConta::senha_fraca("Própria."), {"senha_fraca", "Própria."}},
      {ErroConta::sessao_encerrada(), {"sessao_encerrada", "Sua sessão terminou. Entre de novo."}},
      {ErroConta::rede("tempo esgotado"), {"rede", "Sem conexão com o servidor. Confira a internet e tente de novo."}},
      {ErroConta::rede_local("tempo esgotado", "O serviço deste computador não respondeu."),
       {"rede", "O serviço deste computador não respondeu."}},
      {ErroConta::servidor("HTTP 500 "),
       {"servidor", "O servidor de contas não respondeu como esperado. Tente de novo em instantes."}},
      {ErroConta::cancelado("Nenhum link pendente."), {"cancelado", "Nenhum link pendente."}},
  };
  for (auto& [e, esperado] : casos) {
    EXPECT_EQ(codigo_do_erro(e), esperado.first);
    EXPECT_EQ(texto_do_erro(e), esperado.second);
    // erro_comando must serialise to exactly the code and message the two functions above return.
    EXPECT_EQ(json(erro_comando(e)).dump(),
              json({{"codigo", esperado.first}, {"mensagem", esperado.second}}).dump());
  }
  // Equality depends on the kind: network errors compare their text and whether they are local,
  // and waits compare seconds.
  EXPECT_EQ(ErroConta::rede("a"), ErroConta::rede("a"));
  EXPECT_FALSE(ErroConta::rede("a") == ErroConta::rede("b"));
  EXPECT_FALSE(ErroConta::rede("a") == ErroConta::rede_local("a", "b"));
  EXPECT_FALSE(ErroConta::muitas_tentativas(1) == ErroConta::muitas_tentativas(2));
  // For credenciais the seconds and both texts are ignored, so an aggregate with 9 and "ignorado"
  // still equals credenciais().
  EXPECT_EQ(ErroConta::credenciais(), (ErroConta{ErroConta::Tipo::credenciais, 9, "ignorado", "ignorado"}));
}

}  // namespace
}  // namespace zelt
