// Who owns an address that nobody has proved yet: someone signs the owner's address up with a
// password of their own, the owner signs up with hers and proves the mailbox. The account takes
// the password and data of the sign-up that was confirmed, and no other password ever opens it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "apoio/contas_apoio.hpp"
#include "conta/pkce.hpp"

namespace zelt {
namespace {

using Http = teste::RespostaDoServico;
using Cliente = teste::ClienteDoServico;

struct DonoDoEndereco : teste::ServicoLocal {
  Cliente navegador{s.url(), ""};  // opens e-mail links: no key

  Http cadastrar(const std::string& email, const std::string& senha, const std::string& nome, const std::string& alvo = "/auth/v1/signup",
                 json extra = json::object()) {
    json corpo = {{"email", email}, {"password", senha}, {"data", {{"nome", nome}, {"estudio", "Estúdio de " + nome}}}};
    corpo.update(extra);
    return http.post(alvo, corpo);
  }
  Http verificar(const std::string& email, const std::string& codigo, const std::string& tipo) {
    return http.post("/auth/v1/verify", {{"email", email}, {"token", codigo}, {"type", tipo}});
  }
  Http abrir(const std::string& link) { return navegador.enviar("GET", link.substr(s.url().size())); }
  // Which of the two passwords opens the account, and the account's name as its profile holds it.
  void so_a_senha_abre(const std::string& email, const std::string& certa, const std::string& outra, const std::string& nome) {
    Http e = http.entrar(email, certa);
    ASSERT_EQ(e.status, 200) << e.corpo;
    EXPECT_EQ(e.corpo["user"]["user_metadata"]["nome"], nome);
    Http perfil = http.enviar("GET", "/rest/v1/perfis?select=nome", nullptr, e.corpo["access_token"]);
    EXPECT_EQ(perfil.corpo, json::array({json{{"nome", nome}}}));
    Http r = http.entrar(email, outra);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.corpo["error_code"], "invalid_credentials");
  }
};

TEST_F(DonoDoEndereco, QuemCadastraPrimeiroNaoFicaComOEndereco) {
  enum class Via { codigo, codigo_reenviado, link, link_com_pkce };
  struct Caso {
    const char* nome;
    Via via;
  };
  const Caso casos[] = {
      {"pelo código", Via::codigo},
      {"pelo código reenviado", Via::codigo_reenviado},
      {"pelo link", Via::link},
      {"pelo link com PKCE", Via::link_com_pkce},
  };
  teste::PortaFechada pagina(true);  // this program's loopback page
  const std::string verificador(64, 'v');
  int n = 0;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string email = "dona" + std::to_string(n++) + "@exemplo.com";
    // Someone else signs the address up first.
    ASSERT_EQ(cadastrar(email, "intrusa123", "Intrusa").status, 200);
    const std::string codigo_dela = s.ultimo_codigo(email, "signup"), link_dela = s.ultimo_link("signup");
    EXPECT_EQ(http.entrar(email, "intrusa123").corpo["error_code"], "email_not_confirmed");

    // The owner signs up with her own password.
    json pkce = json::object();
    std::string alvo = "/auth/v1/signup";
    if (k.via == Via::link_com_pkce) {
      pkce = {{"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}};
      alvo += "?redirect_to=" + pagina.retorno();
    }
    ASSERT_EQ(cadastrar(email, "dona5678", "Dona", alvo, pkce).status, 200);
    // From now on the first password opens nothing, not even the "not confirmed" answer.
    EXPECT_EQ(http.entrar(email, "intrusa123").corpo["error_code"], "invalid_credentials");
    EXPECT_EQ(http.entrar(email, "dona5678").corpo["error_code"], "email_not_confirmed");
    // The first sign-up's code and link are dead.
    std::string codigo = s.ultimo_codigo(email, "signup"), link = s.ultimo_link("signup");
    EXPECT_NE(link, link_dela);
    if (codigo_dela != codigo) {
      EXPECT_EQ(verificar(email, codigo_dela, "signup").status, 403);
    }
    EXPECT_EQ(abrir(link_dela).status, 410);

    Http sessao;
    switch (k.via) {
      case Via::codigo:
        sessao = verificar(email, codigo, "signup");
        break;
      case Via::codigo_reenviado:
        ASSERT_EQ(http.post("/auth/v1/resend", {{"type", "signup"}, {"email", email}}).status, 200);
        sessao = verificar(email, s.ultimo_codigo(email, "signup"), "signup");
        break;
      case Via::link: {
        Http pagina_aberta = abrir(link);
        ASSERT_EQ(pagina_aberta.status, 200);
        sessao = http.entrar(email, "dona5678");
        break;
      }
      case Via::link_com_pkce: {
        Http aberto = abrir(link);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(aberto.location, m, std::regex("\\?code=(\\S+)"))) << aberto.location;
        sessao = http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", std::string(m[1])}, {"code_verifier", verificador}});
        break;
      }
    }
    ASSERT_EQ(sessao.status, 200) << sessao.corpo;
    EXPECT_FALSE(sessao.corpo["user"]["email_confirmed_at"].is_null());
    EXPECT_EQ(sessao.corpo["user"]["user_metadata"], json({{"nome", "Dona"}, {"estudio", "Estúdio de Dona"}}));
    so_a_senha_abre(email, "dona5678", "intrusa123", "Dona");
    // Once the address is proved, a later sign-up changes nothing.
    ASSERT_EQ(cadastrar(email, "intrusa999", "Intrusa").status, 200);
    so_a_senha_abre(email, "dona5678", "intrusa999", "Dona");
  }
}

TEST_F(DonoDoEndereco, OCadastroMaisNovoEOQueConfirma) {
  // The owner signs up, then someone signs the same address up again before she confirms: her
  // code is dead, and only the newest sign-up's code confirms, with the newest password.
  ASSERT_EQ(cadastrar("dona@exemplo.com", "dona5678", "Dona").status, 200);
  const std::string codigo_dela = s.ultimo_codigo("dona@exemplo.com", "signup");
  ASSERT_EQ(cadastrar("dona@exemplo.com", "intrusa123", "Intrusa").status, 200);
  const std::string codigo_novo = s.ultimo_codigo("dona@exemplo.com", "signup");
  EXPECT_EQ(http.entrar("dona@exemplo.com", "dona5678").corpo["error_code"], "invalid_credentials");
  if (codigo_dela != codigo_novo) {
    EXPECT_EQ(verificar("dona@exemplo.com", codigo_dela, "signup").status, 403);
  }
  // She signs up again: hers is the newest, and its code confirms her password.
  ASSERT_EQ(cadastrar("dona@exemplo.com", "dona5678", "Dona").status, 200);
  if (codigo_novo != s.ultimo_codigo("dona@exemplo.com", "signup")) {
    EXPECT_EQ(verificar("dona@exemplo.com", codigo_novo, "signup").status, 403);
  }
  ASSERT_EQ(verificar("dona@exemplo.com", s.ultimo_codigo("dona@exemplo.com", "signup"), "signup").status, 200);
  so_a_senha_abre("dona@exemplo.com", "dona5678", "intrusa123", "Dona");
}

TEST_F(DonoDoEndereco, RecuperacaoDeEnderecoNaoConfirmadoNaoGuardaSenhaDeNinguem) {
  // The owner proves her mailbox through a recovery of an address someone else signed up: no
  // sign-up's password is kept, the sign-up's code dies, and the password she sets is the only one.
  for (bool pelo_link : {false, true}) {
    SCOPED_TRACE(pelo_link ? "pelo link" : "pelo código");
    const std::string email = pelo_link ? "link@exemplo.com" : "codigo@exemplo.com";
    ASSERT_EQ(cadastrar(email, "intrusa123", "Intrusa").status, 200);
    const std::string codigo_do_cadastro = s.ultimo_codigo(email, "signup");
    ASSERT_EQ(http.post("/auth/v1/recover", {{"email", email}}).status, 200);
    std::string acesso;
    if (pelo_link) {
      ASSERT_EQ(abrir(s.ultimo_link("recovery")).status, 200);
    } else {
      Http r = verificar(email, s.ultimo_codigo(email, "recovery"), "recovery");
      ASSERT_EQ(r.status, 200) << r.corpo;
      acesso = r.corpo["access_token"];
    }
    Http e = http.entrar(email, "intrusa123");
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.corpo["error_code"], "invalid_credentials");
    EXPECT_EQ(verificar(email, codigo_do_cadastro, "signup").status, 403);
    if (!pelo_link) {
      json nova = {{"password", "dona5678"}};
      ASSERT_EQ(http.enviar("PUT", "/auth/v1/user", &nova, acesso).status, 200);
      EXPECT_EQ(http.entrar(email, "dona5678").status, 200);
      EXPECT_EQ(http.entrar(email, "intrusa123").status, 400);
    }
  }
}

}  // namespace
}  // namespace zelt
