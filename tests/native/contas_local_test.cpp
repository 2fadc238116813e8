// The local account service itself, over plain HTTP: rotating refresh tokens and the grace a lost
// reply gets, PKCE on e-mail links, e-mail codes, the same reply whether an address has an account
// or not, sessions ended by a password change or a recovery, rows filtered by the caller, the key
// and token checks, and data that outlives a restart of the service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <barrier>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "apoio/contas_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "conta/pkce.hpp"
#include "conta/sessao.hpp"
#include "contas_local/dados.hpp"
#include "contas_local/limites.hpp"

namespace zelt {
namespace {

using teste::PastaTemp;
using teste::ServicoDeTeste;
using Http = teste::RespostaDoServico;
using Cliente = teste::ClienteDoServico;

struct Servico : teste::ServicoLocal {};

TEST_F(Servico, TokenDeRenovacaoUsadoERecusadoEEncerraASessao) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  Http e = http.entrar("ana@exemplo.com", "senha1234");
  ASSERT_EQ(e.status, 200);
  std::string r1 = e.corpo["refresh_token"];
  Http n = http.renovar(r1);
  ASSERT_EQ(n.status, 200);
  std::string r2 = n.corpo["refresh_token"], a2 = n.corpo["access_token"];
  EXPECT_NE(r2, r1);
  EXPECT_EQ(n.corpo["user"]["email"], "ana@exemplo.com");
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, a2).status, 200);

  s.adiantar(contas_local::kGracaDaRenovacao + 1);  // past the grace a lost reply gets
  Http de_novo = http.renovar(r1);
  EXPECT_EQ(de_novo.status, 400);
  EXPECT_EQ(de_novo.corpo["error_code"], "refresh_token_already_used");
  // Two holders of one session: neither keeps it.
  EXPECT_EQ(http.renovar(r2).corpo["error_code"], "session_not_found");
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, a2).status, 401);
  EXPECT_EQ(http.renovar("desconhecido").corpo["error_code"], "refresh_token_not_found");
}

TEST_F(Servico, LinkDoEmailComPkce) {
  const std::string verificador(64, 'v');
  const std::string desafio = desafio_s256(verificador);
  // This process's loopback pages.
  teste::PortaFechada pagina1(true), pagina2(true);
  const std::string p1 = std::to_string(pagina1.porta()), p2 = std::to_string(pagina2.porta());
  Http c = http.post("/auth/v1/signup?redirect_to=" + pagina1.retorno(),
                     {{"email", "Ana@Exemplo.com"}, {"password", "senha1234"}, {"data", {{"nome", "Ana"}, {"estudio", "Sol"}}},
                      {"code_challenge", desafio}, {"code_challenge_method", "s256"}});
  ASSERT_EQ(c.status, 200);
  EXPECT_FALSE(c.corpo.contains("access_token"));
  EXPECT_EQ(c.corpo["email"], "ana@exemplo.com");
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").corpo["error_code"], "email_not_confirmed");

  // The browser needs no key to open the link; it is sent back to the program with a code. Opened
  // again (a mail scanner came first, say), the link sends another code for the same e-mail.
  Cliente navegador{s.url(), ""};
  std::string link = s.ultimo_link("signup").substr(s.url().size());
  std::vector<std::string> codigos;
  std::smatch m;
  for (int vez = 0; vez < 3; ++vez) {
    Http aberto = navegador.enviar("GET", link);
    ASSERT_EQ(aberto.status, 303);
    ASSERT_TRUE(std::regex_match(aberto.location, m, std::regex("http://127\\.0\\.0\\.1:" + p1 + "/auth/retorno\\?code=(\\S+)")))
        << aberto.location;
    codigos.push_back(m[1]);
  }
  EXPECT_EQ(std::set<std::string>(codigos.begin(), codigos.end()).size(), 3u);
  auto trocar = [&](const std::string& codigo, const std::string& v) {
    return http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", codigo}, {"code_verifier", v}});
  };

  Http errado = trocar(codigos[0], std::string(64, 'w'));
  EXPECT_EQ(errado.status, 400);
  EXPECT_EQ(errado.corpo["error_code"], "bad_code_verifier");
  // The code is spent by the wrong try: the right verifier comes too late.
  EXPECT_EQ(trocar(codigos[0], verificador).corpo["error_code"], "invalid_grant");
  // A wrong verifier spent nothing of the e-mail: another of its codes confirms the address.
  Http confirmada = trocar(codigos[1], verificador);
  ASSERT_EQ(confirmada.status, 200) << confirmada.corpo;
  EXPECT_FALSE(confirmada.corpo["user"]["email_confirmed_at"].is_null());
  EXPECT_FALSE(confirmada.corpo.contains("definir_senha"));
  // That exchange spent the e-mail's code: the other code and the link open nothing any more.
  EXPECT_EQ(trocar(codigos[2], verificador).corpo["error_code"], "invalid_grant");
  EXPECT_EQ(navegador.enviar("GET", link).location,
            "http://127.0.0.1:" + p1 +
                "/auth/retorno?error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired");

  // A resent confirmation keeps the challenge: its link's code goes with the same verifier.
  ASSERT_EQ(http.post("/auth/v1/resend", {{"type", "signup"}, {"email", "ana@exemplo.com"}}).status, 200);
  EXPECT_EQ(http.post("/auth/v1/resend", {{"type", "signup"}, {"email", "ninguem@exemplo.com"}}).status, 200);
  // The e-mail was confirmed by the link, so nothing new was sent: ask for recovery instead.
  ASSERT_EQ(http.post("/auth/v1/recover?redirect_to=" + pagina2.retorno(),
                      {{"email", "ana@exemplo.com"}, {"code_challenge", desafio}, {"code_challenge_method", "s256"}})
                .status,
            200);
  Http rec = navegador.enviar("GET", s.ultimo_link("recovery").substr(s.url().size()));
  ASSERT_TRUE(std::regex_match(rec.location, m, std::regex("http://127\\.0\\.0\\.1:" + p2 + "/auth/retorno\\?code=(\\S+)")));
  Http sessao = http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", std::string(m[1])}, {"code_verifier", verificador}});
  ASSERT_EQ(sessao.status, 200);
  EXPECT_EQ(sessao.corpo["user"]["user_metadata"], json({{"nome", "Ana"}, {"estudio", "Sol"}}));
  EXPECT_FALSE(sessao.corpo["user"]["email_confirmed_at"].is_null());

  // A return address that is not this computer is never used.
  ASSERT_EQ(http.post("/auth/v1/recover?redirect_to=http%3A%2F%2Fexemplo.com%2Froubo",
                      {{"email", "ana@exemplo.com"}, {"code_challenge", desafio}, {"code_challenge_method", "s256"}})
                .status,
            200);
  Http sem_retorno = navegador.enviar("GET", s.ultimo_link("recovery").substr(s.url().size()));
  EXPECT_EQ(sem_retorno.status, 200);
  EXPECT_EQ(sem_retorno.location, "");
}

// A link back to a program that no longer waits for it (closed, or its wait over): the browser gets
// the service's own page, as for a plain link, never a loopback port where nothing answers; the page
// says what happened and the code of the same e-mail works as it says.
TEST_F(Servico, LinkDeVoltaAUmProgramaQueNaoEsperaMais) {
  const std::string verificador(64, 'v');
  const json pkce = {{"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}};
  Cliente navegador{s.url(), ""};
  for (const std::string tipo : {"signup", "recovery"}) {
    SCOPED_TRACE(tipo);
    const std::string email = tipo + "@exemplo.com";
    if (tipo == "recovery") s.criar_usuario(email, "senha1234");
    std::optional<teste::PortaFechada> pagina(std::in_place, true);
    json corpo = pkce;
    corpo["email"] = email;
    if (tipo == "signup") corpo["password"] = "senha1234";
    const std::string rota = tipo == "signup" ? "/auth/v1/signup" : "/auth/v1/recover";
    ASSERT_EQ(http.post(rota + "?redirect_to=" + pagina->retorno(), corpo).status, 200);
    const std::string link = s.ultimo_link(tipo).substr(s.url().size());
    // While the program waits, the link goes back to it.
    EXPECT_NE(navegador.enviar("GET", link).location, "");
    pagina.reset();
    Http aberto = navegador.enviar("GET", link);
    EXPECT_EQ(aberto.status, 200);
    EXPECT_EQ(aberto.location, "");
    if (tipo == "signup") {
      // "E-mail confirmado. Volte ao zelt.studio e entre.": the sign-up's password enters.
      EXPECT_EQ(http.entrar(email, "senha1234").status, 200);
    } else {
      // "Link aceito. Volte ao zelt.studio e use o código do e-mail.": the code works.
      Http v = http.post("/auth/v1/verify", {{"email", email}, {"token", s.ultimo_codigo(email, tipo)}, {"type", tipo}});
      EXPECT_EQ(v.status, 200) << v.corpo;
    }
    // Used now: the service's page says so, opened again.
    Http de_novo = navegador.enviar("GET", link);
    EXPECT_EQ(de_novo.status, 410);
    EXPECT_EQ(de_novo.location, "");
  }
}

TEST_F(Servico, CodigoDoEmailETentativasLimitadas) {
  ASSERT_EQ(http.post("/auth/v1/signup", {{"email", "bia@exemplo.com"}, {"password", "senha1234"}}).status, 200);
  std::smatch m;
  std::string caixa = s.caixa_postal();
  ASSERT_TRUE(std::regex_search(caixa, m, std::regex("Código de confirmação: (\\d{6})")));
  std::string codigo = m[1];
  std::string errado = codigo == "111111" ? "222222" : "111111";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(http.post("/auth/v1/verify", {{"email", "bia@exemplo.com"}, {"token", errado}, {"type", "signup"}}).status, 403);
  // After five wrong tries the right code is spent too.
  EXPECT_EQ(http.post("/auth/v1/verify", {{"email", "bia@exemplo.com"}, {"token", codigo}, {"type", "signup"}}).corpo["error_code"],
            "otp_expired");
  ASSERT_EQ(http.post("/auth/v1/resend", {{"type", "signup"}, {"email", "bia@exemplo.com"}}).status, 200);
  caixa = s.caixa_postal();
  std::string novo;
  const std::regex re_codigo("Código de confirmação: (\\d{6})");
  for (std::sregex_iterator it(caixa.begin(), caixa.end(), re_codigo), fim; it != fim; ++it) novo = (*it)[1];
  Http v = http.post("/auth/v1/verify", {{"email", "bia@exemplo.com"}, {"token", novo}, {"type", "signup"}});
  ASSERT_EQ(v.status, 200);
  EXPECT_TRUE(v.corpo.contains("access_token"));
  EXPECT_EQ(http.entrar("bia@exemplo.com", "senha1234").status, 200);
  EXPECT_EQ(http.entrar("bia@exemplo.com", "senha12345").corpo["error_code"], "invalid_credentials");
  EXPECT_EQ(http.entrar("ninguem@exemplo.com", "senha1234").corpo["error_code"], "invalid_credentials");

  // A second sign-up of a confirmed address changes nothing and tells only its owner.
  Http outra = http.post("/auth/v1/signup", {{"email", "bia@exemplo.com"}, {"password", "outra5678"}});
  EXPECT_EQ(outra.status, 200);
  EXPECT_EQ(http.entrar("bia@exemplo.com", "senha1234").status, 200);
  EXPECT_NE(s.caixa_postal().find("Este e-mail já tem uma conta"), std::string::npos);
  EXPECT_EQ(http.post("/auth/v1/signup", {{"email", "c@exemplo.com"}, {"password", "curta1"}}).corpo["error_code"],
            "weak_password");
  EXPECT_EQ(http.post("/auth/v1/signup", {{"email", "sem arroba"}, {"password", "senha1234"}}).status, 400);
}

TEST_F(Servico, RespostaPerdidaDaRenovacaoRecebeAMesmaSessao) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  std::string r1 = http.entrar("ana@exemplo.com", "senha1234").corpo["refresh_token"];
  Http n = http.renovar(r1);
  ASSERT_EQ(n.status, 200);
  // The reply was lost: the holder presents the old token again, up to the grace's last second.
  s.adiantar(contas_local::kGracaDaRenovacao);
  Http de_novo = http.renovar(r1);
  ASSERT_EQ(de_novo.status, 200) << de_novo.corpo;
  EXPECT_EQ(de_novo.corpo["refresh_token"], n.corpo["refresh_token"]);
  EXPECT_EQ(de_novo.corpo["access_token"], n.corpo["access_token"]);
  EXPECT_EQ(de_novo.corpo["expires_in"], 3600 - contas_local::kGracaDaRenovacao);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, de_novo.corpo["access_token"]).status, 200);

  // Once the new pair was used, the old token is a second holder even within the grace.
  Http n3 = http.renovar(n.corpo["refresh_token"]);
  ASSERT_EQ(n3.status, 200);
  EXPECT_EQ(http.renovar(r1).corpo["error_code"], "refresh_token_already_used");
  EXPECT_EQ(http.renovar(n3.corpo["refresh_token"]).corpo["error_code"], "session_not_found");
}

TEST_F(Servico, DuzentasRenovacoesJuntasFazemUmaRotacao) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  std::string r1 = http.entrar("ana@exemplo.com", "senha1234").corpo["refresh_token"];
  constexpr int kPedidos = 200;
  std::vector<Http> respostas(kPedidos);
  std::barrier largada(kPedidos);
  std::vector<std::thread> ts;
  for (int i = 0; i < kPedidos; ++i)
    ts.emplace_back([&, i] {
      largada.arrive_and_wait();
      respostas[i] = http.renovar(r1);
    });
  for (auto& t : ts) t.join();
  // One rotation: whoever came after it, within the grace, got that same pair and no other.
  std::set<std::string> pares;
  for (auto& r : respostas) {
    ASSERT_EQ(r.status, 200) << r.corpo;
    pares.insert(r.corpo["access_token"].get<std::string>() + " " + r.corpo["refresh_token"].get<std::string>());
  }
  EXPECT_EQ(pares.size(), 1u);
  EXPECT_EQ(http.renovar(respostas[0].corpo["refresh_token"]).status, 200);
}

namespace {

// Unix seconds of "YYYY-MM-DDTHH:MM:SSZ".
std::int64_t segundos_de(const std::string& iso) {
  std::tm tm{};
  if (strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm) == nullptr) return -1;
  return static_cast<std::int64_t>(timegm(&tm));
}

std::size_t mensagens_para(const std::string& caixa, const std::string& email) {
  std::size_t n = 0;
  for (std::size_t i = caixa.find("Para: " + email + "\n"); i != std::string::npos; i = caixa.find("Para: " + email + "\n", i + 1))
    ++n;
  return n;
}

}  // namespace

TEST_F(Servico, CadastroRecuperacaoEReenvioIguaisComOuSemConta) {
  std::string ana = s.criar_usuario("ana@exemplo.com", "senha1234", "Ana");
  Http bia = http.post("/auth/v1/signup", {{"email", "bia@exemplo.com"}, {"password", "senha1234"}, {"data", {{"nome", "Bia"}}}});
  ASSERT_EQ(bia.status, 200);
  // Much later: a reply dated when the account was made would tell that it exists.
  constexpr std::uint64_t kDepois = 90 * 86400;
  s.adiantar(kDepois);
  const json dados_novos = {{"nome", "Outra"}, {"estudio", "Lua"}};
  struct Caso {
    const char* email;
    const char* situacao;
  };
  for (const Caso& k : {Caso{"ana@exemplo.com", "confirmada"}, Caso{"bia@exemplo.com", "por confirmar"},
                        Caso{"caio@exemplo.com", "sem conta"}}) {
    SCOPED_TRACE(k.situacao);
    std::size_t antes = mensagens_para(s.caixa_postal(), k.email);
    Http c = http.post("/auth/v1/signup", {{"email", k.email}, {"password", "outra5678"}, {"data", dados_novos}});
    ASSERT_EQ(c.status, 200) << c.corpo;
    std::set<std::string> membros;
    for (auto it = c.corpo.begin(); it != c.corpo.end(); ++it) membros.insert(it.key());
    EXPECT_EQ(membros, (std::set<std::string>{"app_metadata", "aud", "created_at", "email", "email_confirmed_at", "id",
                                               "user_metadata"}));
    EXPECT_EQ(c.corpo["email"], k.email);
    EXPECT_TRUE(c.corpo["email_confirmed_at"].is_null());
    EXPECT_EQ(c.corpo["user_metadata"], dados_novos);
    EXPECT_NE(c.corpo["id"], ana);
    EXPECT_NE(c.corpo["id"], bia.corpo["id"]);
    EXPECT_LE(std::abs(segundos_de(c.corpo["created_at"]) - static_cast<std::int64_t>(agora() + kDepois)), 2);
    EXPECT_EQ(http.post("/auth/v1/recover", {{"email", k.email}}).corpo, json::object());
    EXPECT_EQ(http.post("/auth/v1/resend", {{"type", "signup"}, {"email", k.email}}).corpo, json::object());
    // Each request wrote one e-mail to the address, whatever it is.
    EXPECT_EQ(mensagens_para(s.caixa_postal(), k.email), antes + 3);
  }
  // Nothing of the accounts changed.
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 200);
  EXPECT_EQ(http.entrar("ana@exemplo.com", "outra5678").status, 400);
}

TEST_F(Servico, TrocaDeSenhaEncerraAsOutrasSessoes) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  Http a = http.entrar("ana@exemplo.com", "senha1234"), b = http.entrar("ana@exemplo.com", "senha1234");
  json nova = {{"password", "nova5678"}};
  ASSERT_EQ(http.enviar("PUT", "/auth/v1/user", &nova, a.corpo["access_token"]).status, 200);
  // The session that changed it goes on; the other one ends.
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, a.corpo["access_token"]).status, 200);
  EXPECT_EQ(http.renovar(a.corpo["refresh_token"]).status, 200);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, b.corpo["access_token"]).status, 401);
  EXPECT_EQ(http.renovar(b.corpo["refresh_token"]).corpo["error_code"], "session_not_found");
}

TEST_F(Servico, RecuperacaoEncerraAsSessoesAnteriores) {
  teste::PortaFechada pagina(true);
  const std::string verificador(64, 'v');
  for (bool pelo_link : {false, true}) {
    SCOPED_TRACE(pelo_link ? "pelo link" : "pelo código");
    std::string email = pelo_link ? "link@exemplo.com" : "codigo@exemplo.com";
    s.criar_usuario(email, "senha1234");
    Http antes = http.entrar(email, "senha1234");
    ASSERT_EQ(http.post("/auth/v1/recover?redirect_to=" + pagina.retorno(),
                        {{"email", email}, {"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}})
                  .status,
              200);
    Http nova;
    if (pelo_link) {
      Http aberto = Cliente{s.url(), ""}.enviar("GET", s.ultimo_link("recovery").substr(s.url().size()));
      std::smatch m;
      ASSERT_TRUE(std::regex_search(aberto.location, m, std::regex("\\?code=(\\S+)"))) << aberto.location;
      nova = http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", std::string(m[1])}, {"code_verifier", verificador}});
    } else {
      nova = http.post("/auth/v1/verify", {{"email", email}, {"token", s.ultimo_codigo(email, "recovery")}, {"type", "recovery"}});
    }
    ASSERT_EQ(nova.status, 200) << nova.corpo;
    EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, antes.corpo["access_token"]).status, 401);
    EXPECT_EQ(http.renovar(antes.corpo["refresh_token"]).corpo["error_code"], "session_not_found");
    EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, nova.corpo["access_token"]).status, 200);
  }
}

// A recovery link that cannot go back to the program (none waits for it, or it names no loopback page
// of the program that asked) tells her to type the code of the same e-mail: opening it spends nothing
// and ends no session, and that code then works.
TEST_F(Servico, LinkDeRecuperacaoSemVoltaNaoGastaOCodigoNemASessao) {
  const std::string desafio = desafio_s256(std::string(64, 'v'));
  struct Caso {
    const char* nome;
    std::string alvo;
    json extra;
  } casos[] = {
      {"sem endereço de volta nem desafio", "/auth/v1/recover", json::object()},
      {"com desafio e sem endereço de volta", "/auth/v1/recover", {{"code_challenge", desafio}, {"code_challenge_method", "s256"}}},
      {"com um endereço de volta que não é deste computador", "/auth/v1/recover?redirect_to=http%3A%2F%2Fexemplo.com%2Fx",
       {{"code_challenge", desafio}, {"code_challenge_method", "s256"}}},
  };
  Cliente navegador{s.url(), ""};
  int n = 0;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string email = "ana" + std::to_string(n++) + "@exemplo.com";
    s.criar_usuario(email, "senha1234");
    Http antes = http.entrar(email, "senha1234");
    json corpo = {{"email", email}};
    corpo.update(k.extra);
    ASSERT_EQ(http.post(k.alvo, corpo).status, 200);
    const std::string codigo = s.ultimo_codigo(email, "recovery");
    for (int vez = 0; vez < 2; ++vez) {
      Http aberto = navegador.enviar("GET", s.ultimo_link("recovery").substr(s.url().size()));
      EXPECT_EQ(aberto.status, 200);
      EXPECT_EQ(aberto.location, "");
    }
    EXPECT_NE(teste::abrir_link(s.ultimo_link("recovery")).bytes.find("Link aceito. Volte ao zelt.studio e use o código do e-mail."),
              std::string::npos);
    EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, antes.corpo["access_token"]).status, 200);
    Http renovada = http.renovar(antes.corpo["refresh_token"]);
    EXPECT_EQ(renovada.status, 200) << renovada.corpo;

    Http pelo_codigo = http.post("/auth/v1/verify", {{"email", email}, {"token", codigo}, {"type", "recovery"}});
    ASSERT_EQ(pelo_codigo.status, 200) << pelo_codigo.corpo;
    json nova = {{"password", "outra5678"}};
    EXPECT_EQ(http.enviar("PUT", "/auth/v1/user", &nova, pelo_codigo.corpo["access_token"]).status, 200);
    EXPECT_EQ(http.entrar(email, "outra5678").status, 200);
  }
}

// A link back to the program is opened wherever the mail is read: on a phone or another computer,
// by a mail scanner, or fetched without following its redirect. Opening it only hands out an
// authorisation code, so it ends no session and the code of the same e-mail stays good to type;
// whichever of that code and the exchange comes first proves the mailbox, and the other is refused.
TEST_F(Servico, LinkComVoltaSoGastaOCodigoDoEmailNaTroca) {
  teste::PortaFechada pagina(true);
  const std::string verificador(64, 'v');
  enum class Primeiro { codigo, troca, juntos };
  const struct Caso {
    const char* nome;
    std::string tipo;
    Primeiro primeiro;
  } casos[] = {
      {"recuperação: o link aberto sem voltar ao programa, depois o código", "recovery", Primeiro::codigo},
      {"recuperação: o link seguido até a troca, depois o código", "recovery", Primeiro::troca},
      {"recuperação: o código e a troca ao mesmo tempo", "recovery", Primeiro::juntos},
      {"cadastro: o link aberto sem voltar ao programa, depois o código", "signup", Primeiro::codigo},
      {"cadastro: o link seguido até a troca, depois o código", "signup", Primeiro::troca},
      {"cadastro: o código e a troca ao mesmo tempo", "signup", Primeiro::juntos},
  };
  Cliente navegador{s.url(), ""};
  int n = 0;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string email = "volta" + std::to_string(n++) + "@exemplo.com";
    const bool recuperacao = k.tipo == "recovery";
    json corpo = {{"email", email}, {"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}};
    std::string acesso_antes;
    if (recuperacao) {
      s.criar_usuario(email, "senha1234");
      acesso_antes = http.entrar(email, "senha1234").corpo["access_token"];
      ASSERT_EQ(http.post("/auth/v1/recover?redirect_to=" + pagina.retorno(), corpo).status, 200);
    } else {
      corpo["password"] = "senha1234";
      corpo["data"] = {{"nome", "Ana"}};
      ASSERT_EQ(http.post("/auth/v1/signup?redirect_to=" + pagina.retorno(), corpo).status, 200);
    }
    const std::string codigo = s.ultimo_codigo(email, k.tipo);
    const std::string link = s.ultimo_link(k.tipo).substr(s.url().size());
    Http aberto = navegador.enviar("GET", link);
    ASSERT_EQ(aberto.status, 303);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(aberto.location, m, std::regex("\\?code=(\\S+)"))) << aberto.location;
    const std::string autorizacao = m[1];
    // Opening it ended no session and proved nothing yet.
    if (recuperacao) {
      EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, acesso_antes).status, 200);
    } else {
      EXPECT_EQ(http.entrar(email, "senha1234").corpo["error_code"], "email_not_confirmed");
    }

    auto pelo_codigo = [&] { return http.post("/auth/v1/verify", {{"email", email}, {"token", codigo}, {"type", k.tipo}}); };
    auto pela_troca = [&] {
      return http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", autorizacao}, {"code_verifier", verificador}});
    };
    Http digitado, trocado;
    if (k.primeiro == Primeiro::codigo) {
      digitado = pelo_codigo();
      trocado = pela_troca();
    } else if (k.primeiro == Primeiro::troca) {
      trocado = pela_troca();
      digitado = pelo_codigo();
    } else {
      std::barrier largada(2);
      std::thread t([&] {
        largada.arrive_and_wait();
        trocado = pela_troca();
      });
      largada.arrive_and_wait();
      digitado = pelo_codigo();
      t.join();
    }
    // One of the two opened a session, the other was refused as used.
    const bool pelo_digitado = digitado.status == 200;
    if (k.primeiro != Primeiro::juntos) {
      EXPECT_EQ(pelo_digitado, k.primeiro == Primeiro::codigo);
    }
    const Http& aceito = pelo_digitado ? digitado : trocado;
    ASSERT_EQ(aceito.status, 200) << aceito.corpo;
    EXPECT_FALSE(aceito.corpo["user"]["email_confirmed_at"].is_null());
    if (pelo_digitado) {
      EXPECT_EQ(trocado.status, 400);
      EXPECT_EQ(trocado.corpo["error_code"], "invalid_grant");
    } else {
      EXPECT_EQ(digitado.status, 403);
      EXPECT_EQ(digitado.corpo["error_code"], "otp_expired");
    }
    if (recuperacao) {
      // The proof ended the session from before; the new password is set with the one it opened.
      EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, acesso_antes).status, 401);
      json nova = {{"password", "outra5678"}};
      EXPECT_EQ(http.enviar("PUT", "/auth/v1/user", &nova, aceito.corpo["access_token"]).status, 200);
      EXPECT_EQ(http.entrar(email, "outra5678").status, 200);
    } else {
      // The one sign-up's password and data are the account's.
      EXPECT_FALSE(aceito.corpo.contains("definir_senha"));
      EXPECT_EQ(aceito.corpo["user"]["user_metadata"], json({{"nome", "Ana"}}));
      EXPECT_EQ(http.entrar(email, "senha1234").status, 200);
    }
    // The link is spent with its code.
    EXPECT_NE(navegador.enviar("GET", link).location.find("error_code=otp_expired"), std::string::npos);
  }
}

// An authorisation code issued before the upgrade that binds codes to their e-mail code: its link
// had spent the e-mail code already, and the code still signs in once.
TEST(ServicoAnterior, CodigoDeLinkDeAntesDaAtualizacaoAindaEntra) {
  PastaTemp pasta;
  std::string usuario;
  {
    ServicoDeTeste s(pasta.caminho());
    usuario = s.criar_usuario("ana@exemplo.com", "senha1234");
  }
  const std::string verificador(64, 'v');
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((pasta.caminho() / "contas.sqlite").c_str(), &db), SQLITE_OK);
  const std::string sql = "DROP INDEX codigos_pkce_do_codigo_email; ALTER TABLE codigos_pkce DROP COLUMN codigo_email_id; "
                          "PRAGMA user_version = 4; INSERT INTO codigos_pkce (hash, usuario_id, desafio, expira) VALUES ('" +
                          contas_local::sha256_hex("codigo-antigo") + "', '" + usuario + "', '" + desafio_s256(verificador) +
                          "', 9999999999);";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  ServicoDeTeste s(pasta.caminho());
  Cliente http{s.url()};
  json corpo = {{"auth_code", "codigo-antigo"}, {"code_verifier", verificador}};
  Http r = http.post("/auth/v1/token?grant_type=pkce", corpo);
  ASSERT_EQ(r.status, 200) << r.corpo;
  EXPECT_EQ(r.corpo["user"]["id"], usuario);
  EXPECT_EQ(http.post("/auth/v1/token?grant_type=pkce", corpo).corpo["error_code"], "invalid_grant");
}

TEST_F(Servico, LinhasDeOutroUsuarioSaoInvisiveis) {
  std::string ana = s.criar_usuario("ana@exemplo.com", "senha1234", "Ana");
  std::string bia = s.criar_usuario("bia@exemplo.com", "senha5678", "Bia");
  std::string ta = http.entrar("ana@exemplo.com", "senha1234").corpo["access_token"];
  std::string tb = http.entrar("bia@exemplo.com", "senha5678").corpo["access_token"];
  json campos = {{"p_nome_zuduvaz", "Sol"}, {"p_responsavel", "Ana"}, {"p_atividade", ""},
                 {"p_pais", "BR"},          {"p_moeda", "BRL"},       {"p_fuso", ""}};
  Http wa = http.post("/rest/v1/rpc/criar_workspace", campos, ta);
  ASSERT_EQ(wa.status, 200);
  ASSERT_TRUE(wa.corpo.is_string());
  campos["p_nome_zuduvaz"] = "Lua";
  std::string id_b = http.post("/rest/v1/rpc/criar_workspace", campos, tb).corpo;

  Http lista = http.enviar("GET", "/rest/v1/workspaces?select=id,nome_zuduvaz&order=criado", nullptr, ta);
  ASSERT_EQ(lista.status, 200);
  EXPECT_EQ(lista.corpo, json::array({json{{"id", wa.corpo}, {"nome_zuduvaz", "Sol"}}}));
  EXPECT_EQ(http.enviar("GET", "/rest/v1/workspaces?id=eq." + id_b, nullptr, ta).corpo, json::array());
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis?usuario_id=eq." + bia + "&select=nome,foto", nullptr, ta).corpo, json::array());
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis?usuario_id=eq." + ana + "&select=nome,foto", nullptr, ta).corpo,
            json::array({json{{"nome", "Ana"}, {"foto", nullptr}}}));

  json foto = {{"foto", "https://exemplo.com/a.png"}};
  EXPECT_EQ(http.enviar("PATCH", "/rest/v1/perfis?usuario_id=eq." + bia, &foto, ta).corpo, json::array());
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis?select=foto", nullptr, tb).corpo, json::array({json{{"foto", nullptr}}}));
  Http meu = http.enviar("PATCH", "/rest/v1/perfis?usuario_id=eq." + ana, &foto, ta);
  EXPECT_EQ(meu.corpo, json::array({json{{"usuario_id", ana}, {"nome", "Ana"}, {"foto", "https://exemplo.com/a.png"}}}));

  // Checks before any row: the key, the token, the columns.
  Cliente sem_chave{s.url(), ""};
  EXPECT_EQ(sem_chave.enviar("GET", "/rest/v1/perfis", nullptr, ta).status, 401);
  Cliente outra_chave{s.url(), "zelt_local_pub_outra_chave_que_nao_e_a_certa_0001"};
  EXPECT_EQ(outra_chave.entrar("ana@exemplo.com", "senha1234").status, 401);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis").status, 401);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis", nullptr, "inventado").status, 401);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/workspaces?dono=eq." + bia, nullptr, ta).status, 400);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/perfis?select=senha", nullptr, ta).status, 400);
  json senha = {{"usuario_id", bia}};
  EXPECT_EQ(http.enviar("PATCH", "/rest/v1/perfis", &senha, ta).status, 400);
  EXPECT_EQ(http.post("/rest/v1/rpc/criar_workspace", campos, ta).corpo["code"], "23505");
}

TEST_F(Servico, DadosSobrevivemAoReinicio) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  Http e = http.entrar("ana@exemplo.com", "senha1234");
  json campos = {{"p_nome_zuduvaz", "Sol"}, {"p_responsavel", "Ana"}, {"p_atividade", ""},
                 {"p_pais", "BR"},          {"p_moeda", "BRL"},       {"p_fuso", ""}};
  std::string id = http.post("/rest/v1/rpc/criar_workspace", campos, e.corpo["access_token"]).corpo;

  s.reiniciar();
  http.url = s.url();
  Http n = http.renovar(e.corpo["refresh_token"]);
  ASSERT_EQ(n.status, 200);
  EXPECT_EQ(http.enviar("GET", "/rest/v1/workspaces?select=id", nullptr, n.corpo["access_token"]).corpo,
            json::array({json{{"id", id}}}));
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 200);

  // Its database is the owner's alone, in WAL, and keeps no token in the clear.
  EXPECT_EQ(std::filesystem::status(pasta.caminho() / "contas.sqlite").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((pasta.caminho() / "contas.sqlite").c_str(), &db), SQLITE_OK);
  auto texto = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::string r = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return r;
  };
  EXPECT_EQ(texto("PRAGMA journal_mode"), "wal");
  std::string renovacao = n.corpo["refresh_token"];
  EXPECT_EQ(texto(("SELECT count(*) FROM tokens_renovacao WHERE hash = '" + renovacao + "'").c_str()), "0");
  EXPECT_EQ(texto("SELECT substr(senha, 1, 10) FROM usuarios"), "$argon2id$");
  sqlite3_close(db);
}

TEST(ServicoAnterior, ArquivoDaFormaAnteriorContinuaValendo) {
  // A data folder of the service as it was before e-mail codes had links of their own and the
  // limits existed: its users and sessions go on; its pending e-mail codes do not.
  PastaTemp pasta;
  char hash[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(hash, "senha1234", 9, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((pasta.caminho() / "contas.sqlite").c_str(), &db), SQLITE_OK);
  const std::string sql = R"(
    CREATE TABLE usuarios (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, senha TEXT NOT NULL,
      metadados TEXT NOT NULL CHECK (json_valid(metadados)), confirmado_em INTEGER, criado_em INTEGER NOT NULL);
    CREATE TABLE sessoes (id TEXT PRIMARY KEY, usuario_id TEXT NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
      criada_em INTEGER NOT NULL, encerrada INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE tokens_renovacao (hash TEXT PRIMARY KEY, sessao_id TEXT NOT NULL REFERENCES sessoes(id) ON DELETE CASCADE,
      usado INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE mensagens (id INTEGER PRIMARY KEY, usuario_id TEXT NOT NULL, tipo TEXT NOT NULL, codigo_hash TEXT NOT NULL,
      link_hash TEXT NOT NULL UNIQUE, desafio TEXT, retorno TEXT, expira INTEGER NOT NULL, tentativas INTEGER NOT NULL DEFAULT 0,
      usada INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE perfis (usuario_id TEXT PRIMARY KEY, nome TEXT, foto TEXT);
    INSERT INTO usuarios VALUES ('u1', 'ana@exemplo.com', ')" + std::string(hash) + R"(', '{"nome":"Ana"}', 1, 1);
    INSERT INTO perfis VALUES ('u1', 'Ana', NULL);
    INSERT INTO sessoes VALUES ('s1', 'u1', 1, 0);
    INSERT INTO tokens_renovacao VALUES (')" + contas_local::sha256_hex("renovacao-antiga") + R"(', 's1', 0);
    INSERT INTO mensagens VALUES (1, 'u1', 'recovery', 'x', 'y', NULL, NULL, 9999999999, 0, 0);
  )";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  ServicoDeTeste s(pasta.caminho());
  Cliente http{s.url()};
  Http n = http.renovar("renovacao-antiga");
  ASSERT_EQ(n.status, 200) << n.corpo;
  EXPECT_EQ(n.corpo["user"]["id"], "u1");
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 200);
  ASSERT_EQ(http.post("/auth/v1/recover", {{"email", "ana@exemplo.com"}}).status, 200);
  EXPECT_EQ(s.ultimo_codigo("ana@exemplo.com", "recovery").size(), 6u);
  // Opened again, the file is already in its current form.
  s.reiniciar();
  http.url = s.url();
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 200);
}

TEST_F(Servico, SenhaNovaESaida) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  std::string a = http.entrar("ana@exemplo.com", "senha1234").corpo["access_token"];
  json fraca = {{"password", "curta"}};
  EXPECT_EQ(http.enviar("PUT", "/auth/v1/user", &fraca, a).corpo["error_code"], "weak_password");
  json nova = {{"password", "nova5678"}};
  EXPECT_EQ(http.enviar("PUT", "/auth/v1/user", &nova, a).status, 200);
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 400);
  EXPECT_EQ(http.entrar("ana@exemplo.com", "nova5678").status, 200);
  EXPECT_EQ(http.post("/auth/v1/logout?scope=local", json::object(), a).status, 204);
  EXPECT_EQ(http.enviar("PUT", "/auth/v1/user", &nova, a).status, 401);
}

}  // namespace
}  // namespace zelt
