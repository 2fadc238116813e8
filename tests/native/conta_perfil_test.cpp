// The profile commands through the dispatcher against the local account service: reading the name
// and photo, the photo's forms and limits (checked before the session), and odd replies.
#include <gtest/gtest.h>

#include "apoio/contas_apoio.hpp"

namespace zelt {
namespace {

using contas_local::RespostaPronta;

// Builds the error body the dispatcher replies with: a code and a message, compared as a whole
// against the replies below.
json erro(const std::string& codigo, const std::string& mensagem) {
  return json{{"codigo", codigo}, {"mensagem", mensagem}};
}
const json kFotoInvalida = erro("cancelado", "Foto inválida ou grande demais.");
const json kSemSessao = erro("sessao_encerrada", "Sua sessão terminou. Entre de novo.");

// Each test starts with one user, Ana Souza, and an empty request log, so the request counts below
// include only the test's own calls; every command goes to the "principal" window.
struct Perfil : teste::ComandosDaConta {
  std::string id;

  void SetUp() override {
    ComandosDaConta::SetUp();
    id = servico->criar_usuario("ana@exemplo.com", "senha1234", "Ana Souza");
    servico->limpar_pedidos();
  }
  Resposta chamar(const std::string& nome, json args = json::object()) {
    return ComandosDaConta::chamar(nome, std::move(args), "principal");
  }
  // Signs in, then clears the log so the sign-in's own requests are not counted with those of the
  // command under test.
  void entrar() {
    ASSERT_TRUE(chamar("conta_entrar", {{"email", "ana@exemplo.com"}, {"senha", "senha1234"}}).ok);
    servico->limpar_pedidos();
  }
  Resposta foto(json valor) { return chamar("conta_foto", {{"foto", std::move(valor)}}); }
};

TEST_F(Perfil, LerGravarELimparAFoto) {
  entrar();
  // A new profile reads as the name with a null photo, fetched by one request that filters on the
  // user's id and selects only nome and foto.
  EXPECT_EQ(chamar("conta_perfil").valor, json({{"nome", "Ana Souza"}, {"foto", nullptr}}));
  ASSERT_EQ(servico->pedidos().size(), 1u);
  EXPECT_EQ(servico->pedidos()[0].alvo, "/rest/v1/perfis?usuario_id=eq." + id + "&select=nome,foto");

  const std::string jpeg = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==";
  Resposta r = foto(jpeg);
  // A stored photo replies null; the change goes out as a PATCH filtered by the same id, asking
  // for the changed row back.
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor, nullptr);
  auto patch = servico->pedidos().back();
  EXPECT_EQ(patch.metodo, "PATCH");
  EXPECT_EQ(patch.alvo, "/rest/v1/perfis?usuario_id=eq." + id);
  EXPECT_EQ(patch.cabecalhos["prefer"], "return=representation");
  EXPECT_EQ(chamar("conta_perfil").valor["foto"], jpeg);

  // Sending null clears the photo, and the profile reads null again.
  EXPECT_EQ(foto(nullptr).valor, nullptr);
  EXPECT_EQ(chamar("conta_perfil").valor, json({{"nome", "Ana Souza"}, {"foto", nullptr}}));
  // An absent key reads as null, as the page's null does.
  EXPECT_TRUE(chamar("conta_foto").ok);
}

TEST_F(Perfil, FormasELimitesDaFoto) {
  entrar();
  const std::string png = "data:image/png;base64,";
  struct Caso {
    std::string foto;
    bool aceita;
  };
  // The limit counts the whole string, prefix included: the png prefix is 22 characters, so 399978
  // 'A's make exactly 400000 and pass, one more fails. Only png/jpeg data URLs and https addresses
  // pass, in exact lowercase and with nothing before them.
  const Caso casos[] = {
      {png + std::string(400000 - png.size(), 'A'), true},
      {png + std::string(400001 - png.size(), 'A'), false},
      {png, true},  // nothing after the prefix
      {"https://exemplo.com/foto.jpg", true},
      {"data:image/gif;base64,R0lGODlh", false},
      {"http://exemplo.com/foto.jpg", false},
      {"DATA:IMAGE/PNG;BASE64,iVBO", false},
      {" data:image/png;base64,iVBO", false},
      {"", false},
  };
  for (const Caso& c : casos) {
    servico->limpar_pedidos();
    Resposta r = foto(c.foto);
    if (c.aceita) {
      EXPECT_TRUE(r.ok) << c.foto.substr(0, 40) << " " << r.valor;
      EXPECT_EQ(chamar("conta_perfil").valor["foto"], c.foto) << c.foto.substr(0, 40);
    } else {
      EXPECT_EQ(r.valor, kFotoInvalida) << c.foto.substr(0, 40);
      // A refused photo sends no request at all, so its check happens before the service is
      // reached.
      EXPECT_TRUE(servico->pedidos().empty()) << c.foto.substr(0, 40);
    }
  }
}

TEST_F(Perfil, FotoConferidaAntesDaSessao) {
  // With no session, a bad photo still gets the photo error, while a good photo or null gets the
  // session error: form is checked first, and nothing reaches the service.
  EXPECT_EQ(foto("data:image/gif;base64,R0lGODlh").valor, kFotoInvalida);
  EXPECT_EQ(foto("data:image/png;base64,iVBO").valor, kSemSessao);
  EXPECT_EQ(foto(nullptr).valor, kSemSessao);
  EXPECT_EQ(chamar("conta_perfil").valor, kSemSessao);
  EXPECT_TRUE(servico->pedidos().empty());
  EXPECT_FALSE(chamar("conta_foto", {{"foto", 5}}).ok);  // neither text nor null: the shell's refusal
}

TEST_F(Perfil, RespostasEstranhasESemLinha) {
  entrar();
  // No row: {} to read, a server failure to change.
  servico->programar("/rest/v1/perfis", RespostaPronta{200, "[]", "application/json", {}}, 2);
  EXPECT_EQ(chamar("conta_perfil").valor, json::object());
  EXPECT_EQ(foto(nullptr).valor,
            erro("servidor", "O servidor de contas não respondeu como esperado. Tente de novo em instantes."));
  // Not an array, or a row that is not an object: {}. Members that are not text read as null.
  servico->programar("/rest/v1/perfis", RespostaPronta{200, R"({"nome":"X"})", "application/json", {}});
  // A bare object where an array is expected reads as {}, as does a non-object row next.
  EXPECT_EQ(chamar("conta_perfil").valor, json::object());
  servico->programar("/rest/v1/perfis", RespostaPronta{200, R"([7])", "application/json", {}});
  EXPECT_EQ(chamar("conta_perfil").valor, json::object());
  servico->programar(
      "/rest/v1/perfis",
      RespostaPronta{200, R"([{"nome":5,"foto":"https://x","usuario_id":"z"}])", "application/json", {}});
  // Only nome and foto are kept, and a number as the name reads as null.
  EXPECT_EQ(chamar("conta_perfil").valor, json({{"nome", nullptr}, {"foto", "https://x"}}));
  servico->programar("/rest/v1/perfis", RespostaPronta{401, "{}", "application/json", {}});
  // A 401 from the profile table ends up as the ended-session error.
  EXPECT_EQ(chamar("conta_perfil").valor, kSemSessao);
}

TEST_F(Perfil, IdDoUsuarioCodificadoNoFiltro) {
  // A session whose user id carries characters of a query.
  SessaoConta s;
  s.acesso = "a";
  s.renovacao = "r";
  s.usuario.id = "x&usuario_id=eq.outro y";
  // The session expires an hour after the test clock, so neither call needs a refresh first.
  s.expira = c->relogio + 3600;
  ASSERT_TRUE(c->conta->gravar_sessao(s));
  servico->limpar_pedidos();
  (void)chamar("conta_perfil");
  (void)foto(nullptr);
  auto pedidos = servico->pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  // The id is form-encoded (& to %26, = to %3D, space to +), so it stays a single filter value and
  // adds no second usuario_id filter.
  EXPECT_EQ(pedidos[0].alvo, "/rest/v1/perfis?usuario_id=eq.x%26usuario_id%3Deq.outro+y&select=nome,foto");
  EXPECT_EQ(pedidos[1].alvo, "/rest/v1/perfis?usuario_id=eq.x%26usuario_id%3Deq.outro+y");
}

}  // namespace
}  // namespace zelt
