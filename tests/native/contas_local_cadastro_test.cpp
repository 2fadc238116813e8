// Who owns an address that nobody has proved yet: someone signs the owner's address up with a
// password of their own (from another local address), before or after the owner signs up with hers,
// and the owner proves the mailbox with whichever mail she finds there. An address signed up once
// takes that sign-up's password and data, by its code or its link. An address signed up more than
// once takes no sign-up's password nor data, whichever code or link proves it, resent or not: whoever
// used it chooses the password then, with the session the code or PKCE link opened, or through a
// recovery after a plain link. No other password ever opens it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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
  Cliente intrusa{s.url(), teste::kChaveDeTeste, "127.0.0.2"};  // someone else on this computer
  Cliente navegador{s.url(), ""};  // opens e-mail links: no key

  void reiniciado() { http.url = intrusa.url = navegador.url = s.url(); }
  Inscricao cadastrar(const std::string& email, const std::string& senha, const std::string& nome,
                      const std::string& alvo = "/auth/v1/signup", json extra = json::object(), const Cliente* de = nullptr) {
    json corpo = {{"email", email}, {"password", senha}, {"data", {{"nome", nome}, {"estudio", "Estúdio de " + nome}}}};
    corpo.update(extra);
    Http r = (de ? *de : http).post(alvo, corpo);
    EXPECT_EQ(r.status, 200) << r.corpo;
    return {senha, nome, s.ultimo_codigo(email, "signup"), s.ultimo_link("signup")};
  }
  Http verificar(const std::string& email, const std::string& codigo, const std::string& tipo) {
    return http.post("/auth/v1/verify", {{"email", email}, {"token", codigo}, {"type", tipo}});
  }
  Http reenviar(const Cliente& de, const std::string& email) {
    return de.post("/auth/v1/resend", {{"type", "signup"}, {"email", email}});
  }
  // The link's path and query, sent to wherever the service listens now.
  Http abrir(const std::string& link) {
    return navegador.enviar("GET", link.substr(link.find('/', std::string("http://").size())));
  }
  // The same, read raw: the page's text.
  std::string pagina(const std::string& link) {
    auto porta = std::stoi(std::regex_replace(s.url(), std::regex(".*:"), ""));
    std::string alvo = link.substr(link.find('/', std::string("http://").size()));
    return teste::pedir_bruto(porta, {"GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) +
                                          "\r\nConnection: close\r\n\r\n"})
        .bytes;
  }
  // Only `certa` opens the account, which has that sign-up's data and profile name.
  void so_a_senha_abre(const std::string& email, const Inscricao& certa, const std::string& outra) {
    Http e = http.entrar(email, certa.senha);
    ASSERT_EQ(e.status, 200) << e.corpo;
    EXPECT_EQ(e.corpo["user"]["user_metadata"], json({{"nome", certa.nome}, {"estudio", "Estúdio de " + certa.nome}}));
    EXPECT_FALSE(e.corpo.contains("definir_senha"));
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
  // The access token of a session reply that asks for the password to be chosen; the account it
  // opened has no sign-up's data.
  std::string sessao_sem_senha(const Http& r) {
    EXPECT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(r.corpo.value("definir_senha", false), true) << r.corpo;
    EXPECT_FALSE(r.corpo["user"]["email_confirmed_at"].is_null());
    EXPECT_EQ(r.corpo["user"]["user_metadata"], json::object());
    return r.corpo.value("access_token", "");
  }
};

struct DonoDoEndereco : teste::ServicoLocal {
  Pedidos p{s};
  teste::PortaFechada pagina{true};  // this program's loopback page
  const std::string verificador = std::string(64, 'v');
  int n = 0;

  // A new address, in a window of e-mails and a count of attempts of its own.
  std::string novo_email() {
    s.adiantar(std::max(contas_local::kEnviosPorCliente.janela, contas_local::kSenhasPorCliente.esquecer) + 1);
    return "dona" + std::to_string(n++) + "@exemplo.com";
  }
  Inscricao cadastro_com_pkce(const std::string& email, const std::string& senha, const std::string& nome) {
    return p.cadastrar(email, senha, nome, "/auth/v1/signup?redirect_to=" + pagina.retorno(),
                       {{"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}});
  }
  // Opens a link that goes back to the program with a PKCE code, and exchanges the code.
  Http pelo_pkce(const std::string& link) {
    Http aberto = p.abrir(link);
    std::smatch m;
    if (!std::regex_search(aberto.location, m, std::regex("\\?code=(\\S+)"))) {
      ADD_FAILURE() << "sem código: " << aberto.location;
      return {};
    }
    return p.http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", std::string(m[1])}, {"code_verifier", verificador}});
  }
};

TEST_F(DonoDoEndereco, UmSoCadastroFicaComASenhaDele) {
  enum class Via { codigo, link, link_com_pkce, link_aberto_fora_e_codigo, codigo_reenviado, reinicio_e_reenvio };
  const std::pair<const char*, Via> casos[] = {
      {"pelo código", Via::codigo},
      {"pelo link", Via::link},
      {"pelo link com PKCE", Via::link_com_pkce},
      {"pelo código, depois do link com PKCE aberto fora do programa", Via::link_aberto_fora_e_codigo},
      {"pelo código reenviado", Via::codigo_reenviado},
      {"pelo código que um reenvio pôs no lugar depois de um reinício", Via::reinicio_e_reenvio},
  };
  for (const auto& [nome, via] : casos) {
    SCOPED_TRACE(nome);
    const std::string email = novo_email();
    const Inscricao dona = via == Via::link_com_pkce || via == Via::link_aberto_fora_e_codigo
                               ? cadastro_com_pkce(email, "dona5678", "Dona")
                               : p.cadastrar(email, "dona5678", "Dona");
    EXPECT_EQ(p.recusa_de(email, dona.senha), "email_not_confirmed");
    Http sessao;
    switch (via) {
      case Via::codigo:
        sessao = p.verificar(email, dona.codigo, "signup");
        break;
      case Via::link:
        ASSERT_EQ(p.abrir(dona.link).status, 200);
        sessao = p.http.entrar(email, dona.senha);
        break;
      case Via::link_com_pkce:
        sessao = pelo_pkce(dona.link);
        break;
      case Via::link_aberto_fora_e_codigo:
        ASSERT_EQ(p.abrir(dona.link).status, 303);
        sessao = p.verificar(email, dona.codigo, "signup");
        break;
      case Via::codigo_reenviado:
      case Via::reinicio_e_reenvio:
        if (via == Via::reinicio_e_reenvio) {
          s.reiniciar();
          p.reiniciado();
        }
        ASSERT_EQ(p.reenviar(p.http, email).status, 200);
        if (via == Via::codigo_reenviado) {
          EXPECT_EQ(s.ultimo_codigo(email, "signup"), dona.codigo);
        }
        sessao = p.verificar(email, s.ultimo_codigo(email, "signup"), "signup");
        break;
    }
    ASSERT_EQ(sessao.status, 200) << sessao.corpo;
    EXPECT_FALSE(sessao.corpo.contains("definir_senha"));
    EXPECT_FALSE(sessao.corpo["user"]["email_confirmed_at"].is_null());
    EXPECT_EQ(sessao.corpo["user"]["user_metadata"], json({{"nome", "Dona"}, {"estudio", "Estúdio de Dona"}}));
    p.so_a_senha_abre(email, dona, "outra1234");
  }
}

TEST_F(DonoDoEndereco, DoisCadastrosNenhumaSenhaFicaEQuemTemACaixaEscolhe) {
  enum class Quem { dona, intrusa };
  // Which mail of the box proves it: the owner's sign-up's, the intruder's sign-up's (the newest when
  // the owner signed up first), or the one a resend sent.
  enum class Mail { da_dona, da_intrusa, reenviado_pela_dona, reenviado_pela_intrusa, reenviado_depois_de_reinicio };
  enum class Via { codigo, link, link_com_pkce, link_aberto_fora_e_codigo };
  struct Caso {
    const char* nome;
    Quem primeiro;
    Mail mail;
    Via via;
  };
  const Caso casos[] = {
      {"a intrusa antes; o código da dona", Quem::intrusa, Mail::da_dona, Via::codigo},
      {"a intrusa antes; o link da dona", Quem::intrusa, Mail::da_dona, Via::link},
      {"a intrusa antes; o link da dona com PKCE", Quem::intrusa, Mail::da_dona, Via::link_com_pkce},
      {"a intrusa antes; o código da intrusa", Quem::intrusa, Mail::da_intrusa, Via::codigo},
      {"a dona antes; o código dela", Quem::dona, Mail::da_dona, Via::codigo},
      {"a dona antes; o link dela com PKCE", Quem::dona, Mail::da_dona, Via::link_com_pkce},
      {"a dona antes; o link dela com PKCE aberto fora do programa, depois o código dela", Quem::dona, Mail::da_dona,
       Via::link_aberto_fora_e_codigo},
      {"a intrusa antes; o link da dona com PKCE aberto fora do programa, depois o código da dona", Quem::intrusa,
       Mail::da_dona, Via::link_aberto_fora_e_codigo},
      {"a dona antes; o código do e-mail mais novo, o da intrusa", Quem::dona, Mail::da_intrusa, Via::codigo},
      {"a dona antes; o link do e-mail mais novo, o da intrusa", Quem::dona, Mail::da_intrusa, Via::link},
      {"a dona antes; o código que ela pediu de novo", Quem::dona, Mail::reenviado_pela_dona, Via::codigo},
      {"a dona antes; o código que a intrusa pediu de novo", Quem::dona, Mail::reenviado_pela_intrusa, Via::codigo},
      {"a dona antes; o link que a intrusa pediu de novo", Quem::dona, Mail::reenviado_pela_intrusa, Via::link},
      {"a dona antes; reinício, e o código que a intrusa pediu de novo", Quem::dona, Mail::reenviado_depois_de_reinicio,
       Via::codigo},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string email = novo_email();
    auto cadastrar = [&](Quem q) {
      if (q == Quem::intrusa) return p.cadastrar(email, "intrusa123", "Intrusa", "/auth/v1/signup", json::object(), &p.intrusa);
      if (k.via == Via::link_com_pkce || k.via == Via::link_aberto_fora_e_codigo) return cadastro_com_pkce(email, "dona5678", "Dona");
      return p.cadastrar(email, "dona5678", "Dona");
    };
    const Inscricao primeira = cadastrar(k.primeiro);
    const Inscricao segunda = cadastrar(k.primeiro == Quem::dona ? Quem::intrusa : Quem::dona);
    const Inscricao& dona = k.primeiro == Quem::dona ? primeira : segunda;
    const Inscricao& intrusa = k.primeiro == Quem::dona ? segunda : primeira;
    ASSERT_NE(dona.link, intrusa.link);
    // Unconfirmed, no password opens a session.
    EXPECT_EQ(p.recusa_de(email, segunda.senha), "email_not_confirmed");
    EXPECT_EQ(p.recusa_de(email, primeira.senha), "invalid_credentials");

    std::string codigo = k.mail == Mail::da_intrusa ? intrusa.codigo : dona.codigo;
    std::string link = k.mail == Mail::da_intrusa ? intrusa.link : dona.link;
    if (k.mail != Mail::da_dona && k.mail != Mail::da_intrusa) {
      if (k.mail == Mail::reenviado_depois_de_reinicio) {
        s.reiniciar();
        p.reiniciado();
      }
      ASSERT_EQ(p.reenviar(k.mail == Mail::reenviado_pela_dona ? p.http : p.intrusa, email).status, 200);
      codigo = s.ultimo_codigo(email, "signup");
      link = s.ultimo_link("signup");
    }

    const std::string escolhida = "escolhida9";
    switch (k.via) {
      case Via::codigo:
      case Via::link_com_pkce:
      case Via::link_aberto_fora_e_codigo: {
        // The code (or the link, back in the program) opens a session; the password is chosen with it.
        // A link opened where it cannot come back (a phone) leaves the code of its e-mail good.
        if (k.via == Via::link_aberto_fora_e_codigo) {
          ASSERT_EQ(p.abrir(link).status, 303);
          EXPECT_EQ(p.recusa_de(email, segunda.senha), "email_not_confirmed");
        }
        const std::string acesso =
            p.sessao_sem_senha(k.via == Via::link_com_pkce ? pelo_pkce(link) : p.verificar(email, codigo, "signup"));
        for (const Inscricao* c : {&dona, &intrusa}) EXPECT_EQ(p.recusa_de(email, c->senha), "invalid_credentials");
        json nova = {{"password", escolhida}};
        ASSERT_EQ(p.http.enviar("PUT", "/auth/v1/user", &nova, acesso).status, 200);
        break;
      }
      case Via::link: {
        // A plain link confirms the address and says how to get a password: a recovery.
        const std::string texto = p.pagina(link);
        EXPECT_NE(texto.find("teve mais de um cadastro"), std::string::npos) << texto;
        for (const Inscricao* c : {&dona, &intrusa}) EXPECT_EQ(p.recusa_de(email, c->senha), "invalid_credentials");
        ASSERT_EQ(p.http.post("/auth/v1/recover", {{"email", email}}).status, 200);
        Http r = p.verificar(email, s.ultimo_codigo(email, "recovery"), "recovery");
        ASSERT_EQ(r.status, 200) << r.corpo;
        json nova = {{"password", escolhida}};
        ASSERT_EQ(p.http.enviar("PUT", "/auth/v1/user", &nova, r.corpo.value("access_token", "")).status, 200);
        break;
      }
    }
    // Only the password chosen by whoever held the mailbox opens the account, which keeps no
    // sign-up's name.
    Http e = p.http.entrar(email, escolhida);
    ASSERT_EQ(e.status, 200) << e.corpo;
    EXPECT_FALSE(e.corpo.contains("definir_senha"));
    EXPECT_EQ(p.http.enviar("GET", "/rest/v1/perfis?select=nome", nullptr, e.corpo["access_token"]).corpo,
              json::array({json{{"nome", nullptr}}}));
    for (const Inscricao* c : {&dona, &intrusa}) {
      EXPECT_EQ(p.recusa_de(email, c->senha), "invalid_credentials");
      // Every sign-up's code and link is dead (a link back to the program says so there).
      EXPECT_EQ(p.verificar(email, c->codigo, "signup").status, 403);
      Http morto = p.abrir(c->link);
      if (morto.status == 303) {
        EXPECT_NE(morto.location.find("error=access_denied"), std::string::npos) << morto.location;
      } else {
        EXPECT_EQ(morto.status, 410);
      }
    }
    // Once the address is proved, a later sign-up changes nothing.
    p.cadastrar(email, "intrusa999", "Intrusa", "/auth/v1/signup", json::object(), &p.intrusa);
    EXPECT_EQ(p.http.entrar(email, escolhida).status, 200);
    EXPECT_EQ(p.recusa_de(email, "intrusa999"), "invalid_credentials");
  }
  // The intruder's requests came from her own address.
  bool de_outro_endereco = false;
  for (const auto& pedido : s.pedidos()) de_outro_endereco = de_outro_endereco || pedido.cliente == "127.0.0.2";
  EXPECT_TRUE(de_outro_endereco);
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
  // The owner proves her mailbox through a recovery of an address others signed up, by its code or by
  // its link back to the program: no sign-up's password is kept, every sign-up's code dies, and the
  // password she sets is the only one.
  for (bool pelo_link : {false, true}) {
    SCOPED_TRACE(pelo_link ? "pelo link" : "pelo código");
    const std::string email = pelo_link ? "link@exemplo.com" : "codigo@exemplo.com";
    const Inscricao um = p.cadastrar(email, "intrusa123", "Intrusa");
    const Inscricao outro = p.cadastrar(email, "outra1234", "Outra");
    ASSERT_EQ(p.http.post("/auth/v1/recover?redirect_to=" + pagina.retorno(),
                          {{"email", email}, {"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}})
                  .status,
              200);
    Http r = pelo_link ? pelo_pkce(s.ultimo_link("recovery")) : p.verificar(email, s.ultimo_codigo(email, "recovery"), "recovery");
    ASSERT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(r.corpo.value("definir_senha", false), true) << r.corpo;
    const std::string acesso = r.corpo.value("access_token", "");
    for (const Inscricao* c : {&um, &outro}) {
      EXPECT_EQ(p.recusa_de(email, c->senha), "invalid_credentials");
      EXPECT_EQ(p.verificar(email, c->codigo, "signup").status, 403);
      EXPECT_EQ(p.abrir(c->link).status, 410);
    }
    json nova = {{"password", "dona5678"}};
    ASSERT_EQ(p.http.enviar("PUT", "/auth/v1/user", &nova, acesso).status, 200);
    EXPECT_EQ(p.http.entrar(email, "dona5678").status, 200);
    EXPECT_EQ(p.http.entrar(email, "intrusa123").status, 400);
  }
}

// A file of an earlier form could not count every sign-up of an address nobody proved: a form before
// codes carried passwords, one before sign-ups were counted, and one whose count left out the sign-up
// whose code someone spent with wrong tries before signing the address up himself. After the upgrade
// no code of such an address gives it a password, her newest mail included: she chooses one. An
// account proved before the upgrade keeps its own.
TEST(DonoDoEnderecoAnterior, NenhumCodigoDeUmArquivoAnteriorDaSenha) {
  struct Forma {
    const char* nome;
    const char* rebaixar;
  } formas[] = {
      {"antes das senhas nos códigos",
       "ALTER TABLE codigos_email DROP COLUMN senha; ALTER TABLE codigos_email DROP COLUMN metadados; "
       "ALTER TABLE usuarios DROP COLUMN cadastros; PRAGMA user_version = 1;"},
      {"antes da contagem de cadastros", "ALTER TABLE usuarios DROP COLUMN cadastros; PRAGMA user_version = 2;"},
      {"contagem sem o código gasto por palpites", "UPDATE usuarios SET cadastros = 1; PRAGMA user_version = 3;"},
  };
  // Each of them also came before e-mail codes were named by the authorisation codes of their links.
  const std::string sem_codigo_do_link =
      "DROP INDEX codigos_pkce_do_codigo_email; ALTER TABLE codigos_pkce DROP COLUMN codigo_email_id; ";
  for (const Forma& f : formas) {
    SCOPED_TRACE(f.nome);
    teste::PastaTemp pasta;
    Inscricao so;
    {
      teste::ServicoDeTeste s(pasta.caminho());
      Pedidos p{s};
      s.criar_usuario("bia@exemplo.com", "senha5678", "Bia");
      p.cadastrar("dona@exemplo.com", "dona5678", "Dona");
      // Someone spends her code with wrong tries, then signs her address up with his password.
      for (int i = 0; i < static_cast<int>(contas_local::kTentativasPorCodigo); ++i)
        ASSERT_EQ(p.intrusa.post("/auth/v1/verify", {{"email", "dona@exemplo.com"}, {"token", "000000"}, {"type", "signup"}}).status,
                  403);
      p.cadastrar("dona@exemplo.com", "intrusa123", "Intrusa", "/auth/v1/signup", json::object(), &p.intrusa);
      so = p.cadastrar("ana@exemplo.com", "senha1234", "Ana");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((pasta.caminho() / "contas.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, (sem_codigo_do_link + f.rebaixar).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    teste::ServicoDeTeste s(pasta.caminho());
    Pedidos p{s};
    // Her newest mail: the one a resend sends now.
    ASSERT_EQ(p.reenviar(p.http, "dona@exemplo.com").status, 200);
    p.sessao_sem_senha(p.verificar("dona@exemplo.com", s.ultimo_codigo("dona@exemplo.com", "signup"), "signup"));
    EXPECT_EQ(p.recusa_de("dona@exemplo.com", "dona5678"), "invalid_credentials");
    EXPECT_EQ(p.recusa_de("dona@exemplo.com", "intrusa123"), "invalid_credentials");
    p.sessao_sem_senha(p.verificar("ana@exemplo.com", so.codigo, "signup"));
    EXPECT_EQ(p.recusa_de("ana@exemplo.com", "senha1234"), "invalid_credentials");
    EXPECT_EQ(p.http.entrar("bia@exemplo.com", "senha5678").status, 200);
  }
}

}  // namespace
}  // namespace zelt
