// Who owns an address that nobody has proved yet: someone signs the owner's address up with a
// password of their own, before or after the owner signs up with hers, and the owner proves the
// mailbox. Each sign-up's code and links carry that sign-up's password and data; the account takes
// those of the code or link that confirmed it, and no other password ever opens it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <string>

#include "apoio/contas_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "conta/pkce.hpp"
#include "contas_local/limites.hpp"

namespace zelt {
namespace {

using Http = teste::RespostaDoServico;
using Cliente = teste::ClienteDoServico;

// What one sign-up chose and what it mailed.
struct Inscricao {
  std::string senha, nome, codigo, link;
};

// Requests to a service whose address changes when it restarts.
struct Pedidos {
  teste::ServicoDeTeste& s;
  Cliente http{s.url()};
  Cliente navegador{s.url(), ""};  // opens e-mail links: no key

  void reiniciado() { http.url = navegador.url = s.url(); }
  Inscricao cadastrar(const std::string& email, const std::string& senha, const std::string& nome,
                      const std::string& alvo = "/auth/v1/signup", json extra = json::object()) {
    json corpo = {{"email", email}, {"password", senha}, {"data", {{"nome", nome}, {"estudio", "Estúdio de " + nome}}}};
    corpo.update(extra);
    Http r = http.post(alvo, corpo);
    EXPECT_EQ(r.status, 200) << r.corpo;
    return {senha, nome, s.ultimo_codigo(email, "signup"), s.ultimo_link("signup")};
  }
  Http verificar(const std::string& email, const std::string& codigo, const std::string& tipo) {
    return http.post("/auth/v1/verify", {{"email", email}, {"token", codigo}, {"type", tipo}});
  }
  // The link's path and query, sent to wherever the service listens now.
  Http abrir(const std::string& link) {
    return navegador.enviar("GET", link.substr(link.find('/', std::string("http://").size())));
  }
  // Only `certa` opens the account, which has that sign-up's data and profile name.
  void so_a_senha_abre(const std::string& email, const Inscricao& certa, const std::string& outra) {
    Http e = http.entrar(email, certa.senha);
    ASSERT_EQ(e.status, 200) << e.corpo;
    EXPECT_EQ(e.corpo["user"]["user_metadata"], json({{"nome", certa.nome}, {"estudio", "Estúdio de " + certa.nome}}));
    Http perfil = http.enviar("GET", "/rest/v1/perfis?select=nome", nullptr, e.corpo["access_token"]);
    EXPECT_EQ(perfil.corpo, json::array({json{{"nome", certa.nome}}}));
    Http r = http.entrar(email, outra);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.corpo["error_code"], "invalid_credentials");
  }
  // A sign-in that opens no session, with its error code.
  std::string recusa_de(const std::string& email, const std::string& senha) {
    Http r = http.entrar(email, senha);
    EXPECT_EQ(r.status, 400);
    EXPECT_FALSE(r.corpo.contains("access_token"));
    return r.corpo.value("error_code", "");
  }
};

struct DonoDoEndereco : teste::ServicoLocal {
  Pedidos p{s};
};

TEST_F(DonoDoEndereco, AContaFicaComOCadastroDoCodigoOuLinkUsado) {
  enum class Quem { dona, intrusa };
  enum class Entre { nada, reenvio, reinicio_e_reenvio };
  enum class Via { codigo, link, link_com_pkce, codigo_reenviado };
  struct Caso {
    const char* nome;
    Quem primeiro;
    Entre entre;
    Quem confirma;  // whose sign-up's code or link is used (the resent code is the newest sign-up's)
    Via via;
  };
  const Caso casos[] = {
      {"a intrusa antes; a dona pelo código dela", Quem::intrusa, Entre::nada, Quem::dona, Via::codigo},
      {"a intrusa antes; a dona pelo link dela", Quem::intrusa, Entre::nada, Quem::dona, Via::link},
      {"a intrusa antes; a dona pelo link dela com PKCE", Quem::intrusa, Entre::nada, Quem::dona, Via::link_com_pkce},
      {"a dona antes; ela pelo código dela", Quem::dona, Entre::nada, Quem::dona, Via::codigo},
      {"a dona antes; ela pelo link dela", Quem::dona, Entre::nada, Quem::dona, Via::link},
      {"a dona antes; ela pelo link dela com PKCE", Quem::dona, Entre::nada, Quem::dona, Via::link_com_pkce},
      {"a dona antes; um reenvio no meio; ela pelo código dela", Quem::dona, Entre::reenvio, Quem::dona, Via::codigo},
      {"a intrusa antes; a dona pelo código reenviado", Quem::intrusa, Entre::reenvio, Quem::dona, Via::codigo_reenviado},
      {"a intrusa antes; reinício e reenvio; a dona pelo código novo", Quem::intrusa, Entre::reinicio_e_reenvio, Quem::dona,
       Via::codigo_reenviado},
      {"a dona antes; pelo código do cadastro da intrusa: a senha dele, só ela", Quem::dona, Entre::nada, Quem::intrusa,
       Via::codigo},
  };
  teste::PortaFechada pagina(true);  // this program's loopback page
  const std::string verificador(64, 'v');
  int n = 0;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    s.adiantar(contas_local::kEnviosPorCliente.janela);  // each case in a window of e-mails of its own
    const std::string email = "dona" + std::to_string(n++) + "@exemplo.com";
    auto cadastrar = [&](Quem q) {
      if (q == Quem::intrusa) return p.cadastrar(email, "intrusa123", "Intrusa");
      if (k.via != Via::link_com_pkce) return p.cadastrar(email, "dona5678", "Dona");
      return p.cadastrar(email, "dona5678", "Dona", "/auth/v1/signup?redirect_to=" + pagina.retorno(),
                         {{"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}});
    };
    const Quem segundo = k.primeiro == Quem::dona ? Quem::intrusa : Quem::dona;
    const Inscricao primeira = cadastrar(k.primeiro), segunda = cadastrar(segundo);
    const Inscricao& dona = k.primeiro == Quem::dona ? primeira : segunda;
    const Inscricao& intrusa = k.primeiro == Quem::dona ? segunda : primeira;
    const Inscricao& certa = k.confirma == Quem::dona ? dona : intrusa;
    const Inscricao& outra = k.confirma == Quem::dona ? intrusa : dona;
    ASSERT_FALSE(primeira.codigo.empty());
    ASSERT_NE(primeira.link, segunda.link);
    // Unconfirmed, no password opens a session.
    EXPECT_EQ(p.recusa_de(email, segunda.senha), "email_not_confirmed");
    EXPECT_EQ(p.recusa_de(email, primeira.senha), "invalid_credentials");

    std::string reenviado;
    if (k.entre != Entre::nada) {
      if (k.entre == Entre::reinicio_e_reenvio) {
        s.reiniciar();
        p.reiniciado();
      }
      ASSERT_EQ(p.http.post("/auth/v1/resend", {{"type", "signup"}, {"email", email}}).status, 200);
      reenviado = s.ultimo_codigo(email, "signup");
      // A resend sends the newest sign-up's code again (once the service restarted, it no longer
      // knows the digits: a new code takes its place, with the same sign-up).
      if (k.entre == Entre::reenvio) {
        EXPECT_EQ(reenviado, segunda.codigo);
      }
    }

    Http sessao;
    switch (k.via) {
      case Via::codigo:
        sessao = p.verificar(email, certa.codigo, "signup");
        break;
      case Via::codigo_reenviado:
        sessao = p.verificar(email, reenviado, "signup");
        break;
      case Via::link: {
        Http aberta = p.abrir(certa.link);
        ASSERT_EQ(aberta.status, 200);
        sessao = p.http.entrar(email, certa.senha);
        break;
      }
      case Via::link_com_pkce: {
        Http aberto = p.abrir(certa.link);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(aberto.location, m, std::regex("\\?code=(\\S+)"))) << aberto.location;
        sessao = p.http.post("/auth/v1/token?grant_type=pkce",
                             {{"auth_code", std::string(m[1])}, {"code_verifier", verificador}});
        break;
      }
    }
    ASSERT_EQ(sessao.status, 200) << sessao.corpo;
    EXPECT_FALSE(sessao.corpo["user"]["email_confirmed_at"].is_null());
    EXPECT_EQ(sessao.corpo["user"]["user_metadata"], json({{"nome", certa.nome}, {"estudio", "Estúdio de " + certa.nome}}));
    p.so_a_senha_abre(email, certa, outra.senha);
    // The other sign-up's code and link are dead.
    if (outra.codigo != certa.codigo && outra.codigo != reenviado) {
      EXPECT_EQ(p.verificar(email, outra.codigo, "signup").status, 403);
    }
    EXPECT_EQ(p.abrir(outra.link).status, 410);
    // Once the address is proved, a later sign-up changes nothing.
    p.cadastrar(email, "intrusa999", "Intrusa");
    p.so_a_senha_abre(email, certa, "intrusa999");
  }
}

TEST_F(DonoDoEndereco, SemConfirmacaoNenhumaSenhaAbre) {
  // Someone signs the address up and nobody ever proves it: the password opens nothing, before
  // or after its code expires, nor after a resend.
  const Inscricao intrusa = p.cadastrar("dona@exemplo.com", "intrusa123", "Intrusa");
  EXPECT_EQ(p.recusa_de("dona@exemplo.com", "intrusa123"), "email_not_confirmed");
  ASSERT_EQ(p.http.post("/auth/v1/resend", {{"type", "signup"}, {"email", "dona@exemplo.com"}}).status, 200);
  EXPECT_EQ(p.recusa_de("dona@exemplo.com", "intrusa123"), "email_not_confirmed");
  s.adiantar(contas_local::kValidadeDoCodigo);
  EXPECT_EQ(p.verificar("dona@exemplo.com", intrusa.codigo, "signup").status, 403);
  EXPECT_EQ(p.recusa_de("dona@exemplo.com", "intrusa123"), "email_not_confirmed");
}

TEST_F(DonoDoEndereco, CadaPalpiteErradoContaContraTodosOsCodigosVivos) {
  // Two sign-ups leave two live codes: wrong guesses spend both as fast as one, so a second
  // sign-up gives no more tries.
  const Inscricao a = p.cadastrar("dona@exemplo.com", "dona5678", "Dona");
  const Inscricao b = p.cadastrar("dona@exemplo.com", "intrusa123", "Intrusa");
  std::string errado = "100000";
  while (errado == a.codigo || errado == b.codigo) errado = std::to_string(std::stoi(errado) + 1);
  for (std::uint32_t i = 0; i < contas_local::kTentativasPorCodigo; ++i)
    EXPECT_EQ(p.verificar("dona@exemplo.com", errado, "signup").status, 403);
  for (const Inscricao* c : {&a, &b}) {
    Http r = p.verificar("dona@exemplo.com", c->codigo, "signup");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.corpo["error_code"], "otp_expired");
  }
}

TEST_F(DonoDoEndereco, RecuperacaoDeEnderecoNaoConfirmadoNaoGuardaSenhaDeNinguem) {
  // The owner proves her mailbox through a recovery of an address others signed up: no sign-up's
  // password is kept, every sign-up's code dies, and the password she sets is the only one.
  for (bool pelo_link : {false, true}) {
    SCOPED_TRACE(pelo_link ? "pelo link" : "pelo código");
    const std::string email = pelo_link ? "link@exemplo.com" : "codigo@exemplo.com";
    const Inscricao um = p.cadastrar(email, "intrusa123", "Intrusa");
    const Inscricao outro = p.cadastrar(email, "outra1234", "Outra");
    ASSERT_EQ(p.http.post("/auth/v1/recover", {{"email", email}}).status, 200);
    std::string acesso;
    if (pelo_link) {
      ASSERT_EQ(p.abrir(s.ultimo_link("recovery")).status, 200);
    } else {
      Http r = p.verificar(email, s.ultimo_codigo(email, "recovery"), "recovery");
      ASSERT_EQ(r.status, 200) << r.corpo;
      acesso = r.corpo["access_token"];
    }
    for (const Inscricao* c : {&um, &outro}) {
      EXPECT_EQ(p.recusa_de(email, c->senha), "invalid_credentials");
      EXPECT_EQ(p.verificar(email, c->codigo, "signup").status, 403);
      EXPECT_EQ(p.abrir(c->link).status, 410);
    }
    if (!pelo_link) {
      json nova = {{"password", "dona5678"}};
      ASSERT_EQ(p.http.enviar("PUT", "/auth/v1/user", &nova, acesso).status, 200);
      EXPECT_EQ(p.http.entrar(email, "dona5678").status, 200);
      EXPECT_EQ(p.http.entrar(email, "intrusa123").status, 400);
    }
  }
}

TEST(DonoDoEnderecoAnterior, CodigoDeUmArquivoAnteriorConfirmaComASenhaDaConta) {
  // Codes issued before sign-ups carried their password: the file opens, and confirming by such a
  // code, or by a code a resend put in its place, keeps the account's own password and data.
  teste::PastaTemp pasta;
  Inscricao ana, bia;
  {
    teste::ServicoDeTeste s(pasta.caminho());
    Pedidos p{s};
    ana = p.cadastrar("ana@exemplo.com", "senha1234", "Ana");
    bia = p.cadastrar("bia@exemplo.com", "senha5678", "Bia");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((pasta.caminho() / "contas.sqlite").c_str(), &db), SQLITE_OK);
  const char* anterior =
      "ALTER TABLE codigos_email DROP COLUMN senha; ALTER TABLE codigos_email DROP COLUMN metadados; PRAGMA user_version = 1;";
  ASSERT_EQ(sqlite3_exec(db, anterior, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  teste::ServicoDeTeste s(pasta.caminho());
  Pedidos p{s};
  Http v = p.verificar("ana@exemplo.com", ana.codigo, "signup");
  ASSERT_EQ(v.status, 200) << v.corpo;
  p.so_a_senha_abre("ana@exemplo.com", ana, "outra1234");
  ASSERT_EQ(p.http.post("/auth/v1/resend", {{"type", "signup"}, {"email", "bia@exemplo.com"}}).status, 200);
  v = p.verificar("bia@exemplo.com", s.ultimo_codigo("bia@exemplo.com", "signup"), "signup");
  ASSERT_EQ(v.status, 200) << v.corpo;
  p.so_a_senha_abre("bia@exemplo.com", bia, "outra1234");
}

}  // namespace
}  // namespace zelt
