// The account commands through the dispatcher against the local account service: sign-in with its
// throttle and log line, the session check, sign-out, and the studios.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/contas_apoio.hpp"
#include "conta/ativo.hpp"

namespace zelt {
namespace {

using contas_local::RespostaPronta;
using teste::CapturaStderr;

// The exact target of a password sign-in, used to count how many attempts reached the service.
constexpr const char* kEntrar = "/auth/v1/token?grant_type=password";

// The value a failed command returns: its error code and the text shown to the user.
json erro(const std::string& codigo, const std::string& mensagem) { return json{{"codigo", codigo}, {"mensagem", mensagem}}; }

struct Comandos : teste::ComandosDaConta {
  Comandos() : ComandosDaConta(1500) {}
  std::string id_ana;

  // Ana exists before the base setup runs. The request log is then cleared, so the counts in each
  // test include only that test's own requests.
  void SetUp() override {
    id_ana = servico->criar_usuario("ana@exemplo.com", "senha1234");
    ComandosDaConta::SetUp();
    servico->limpar_pedidos();
  }
  Resposta entrar(const std::string& email, const std::string& senha) {
    return chamar("conta_entrar", {{"email", email}, {"senha", senha}});
  }
  // The active-workspace record in the test's base folder, whose presence several tests check.
  std::filesystem::path ativo() const { return base.caminho() / "workspace-ativo.json"; }
};

// The stored item is compared as raw bytes, so the key order matters: renovacao, then usuario with
// id, email, nome and confirmado, then validada_em set to the injected clock. A sign-in writes to
// the keychain exactly once.
TEST_F(Comandos, EntrarGuardaOItemComOsBytesCertos) {
  Resposta r = entrar("ana@exemplo.com", "senha1234");
  ASSERT_TRUE(r.ok) << r.valor;
  json usuario = {{"confirmado", true}, {"email", "ana@exemplo.com"}, {"id", id_ana}, {"nome", "Ana"}};
  EXPECT_EQ(r.valor, json({{"usuario", usuario}}));
  // The refresh token is generated by the service, so it is read back from the session in memory.
  auto renovacao = c->conta->sessao_em_memoria()->renovacao;
  EXPECT_EQ(*c->item(), R"({"renovacao":")" + renovacao + R"(","usuario":{"id":")" + id_ana +
                            R"(","email":"ana@exemplo.com","nome":"Ana","confirmado":true},"validada_em":)" +
                            std::to_string(c->relogio.load()) + "}");
  EXPECT_EQ(c->chaveiro.gravacoes, 1);
}

// Five refused passwords reach the service. The sixth, made within 30 s, is refused locally with
// the time left and sends nothing.
TEST_F(Comandos, TravaDeLoginComRelogioInjetado) {
  CapturaStderr cap;  // one log line per refusal
  auto recusar = [&] { return entrar("ana@exemplo.com", "errada123"); };
  const json credenciais = erro("credenciais", "E-mail ou senha incorretos.");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(recusar().valor, credenciais) << i;
  EXPECT_EQ(servico->contar(kEntrar), 5u);

  // Blocked for 30 s: refused here, with no request.
  c->relogio += 10;
  // 10 s into the 30 s block, so 20 s remain.
  EXPECT_EQ(recusar().valor, erro("muitas_tentativas", "Muitas tentativas. Aguarde 20 segundos e tente de novo."));
  EXPECT_EQ(servico->contar(kEntrar), 5u);

  // Each later refusal doubles the wait, up to 15 minutes.
  const std::pair<std::uint64_t, const char*> esperas[] = {
      {60, "1 minuto"}, {120, "2 minutos"}, {240, "4 minutos"}, {480, "8 minutos"}, {900, "15 minutos"}, {900, "15 minutos"}};
  // Reaches the end of the 30 s block.
  c->relogio += 20;
  // Each round, one attempt reaches the service and fails, and the next is blocked at once with a
  // wait twice the last one: 60, 120, 240, 480, then 960 capped at 900. Advancing the clock by
  // exactly that wait frees the next round.
  for (auto& [segundos, texto] : esperas) {
    EXPECT_EQ(recusar().valor, credenciais);
    EXPECT_EQ(recusar().valor, erro("muitas_tentativas", std::string("Muitas tentativas. Aguarde ") + texto + " e tente de novo."));
    c->relogio += segundos;
  }

  // A success frees it: five more refusals before any wait.
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(recusar().valor, credenciais) << i;
  EXPECT_EQ(recusar().valor["codigo"], "muitas_tentativas");
}

// The canned 429 with Retry-After 45 answers six sign-ins. Each one is reported with the server's
// wait and each reaches the service, so server limits neither feed nor trigger the local block. A
// seventh attempt still gets through.
TEST_F(Comandos, LimiteDoServidorNaoContaNaTrava) {
  CapturaStderr cap;
  servico->programar(kEntrar, RespostaPronta{429, "{}", "application/json", {{"Retry-After", "45"}}}, 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(entrar("ana@exemplo.com", "x").valor,
              erro("muitas_tentativas", "Muitas tentativas. Aguarde 45 segundos e tente de novo."));
  EXPECT_EQ(servico->contar(kEntrar), 6u);
  EXPECT_EQ(entrar("ana@exemplo.com", "errada123").valor["codigo"], "credenciais");
}

// One log line per refusal, with the kind and a masked e-mail. The mask keeps the first two
// characters before the @ as typed, spaces included, and the rest of the text as typed. Text with
// no @ becomes "***".
TEST_F(Comandos, EmailAparadoNoPedidoEMascaradoComoDigitado) {
  CapturaStderr cap;
  EXPECT_EQ(entrar("  ana@exemplo.com ", "errada123").valor["codigo"], "credenciais");
  EXPECT_EQ(entrar("a@exemplo.com", "errada123").valor["codigo"], "credenciais");
  EXPECT_EQ(entrar("sem-arroba", "x").valor["codigo"], "credenciais");
  // A 200 whose body holds only an access token is not a session. It is answered as a server
  // error, logged as a refusal and saves nothing.
  servico->programar(kEntrar, RespostaPronta{200, R"({"access_token":"a"})", "application/json", {}});
  EXPECT_EQ(entrar("ana@exemplo.com", "senha1234").valor,
            erro("servidor", "O servidor de contas não respondeu como esperado. Tente de novo em instantes."));
  EXPECT_EQ(cap.terminar(),
            "[conta] login recusado (credenciais) para   ***@exemplo.com \n"
            "[conta] login recusado (credenciais) para a***@exemplo.com\n"
            "[conta] login recusado (credenciais) para ***\n"
            "[conta] login recusado (servidor) para an***@exemplo.com\n");
  auto ps = servico->pedidos();
  ASSERT_FALSE(ps.empty());
  // The first request's body shows the e-mail sent trimmed, although the log kept the spaces.
  EXPECT_EQ(json::parse(ps[0].corpo), json({{"email", "ana@exemplo.com"}, {"password", "errada123"}}));
  EXPECT_FALSE(c->item());  // a reply without a session saves nothing
}

// When the keychain refuses the write, the sign-in fails as a server error and no session is kept
// in memory either.
TEST_F(Comandos, CofreQueRecusaNaoGuardaSessao) {
  c->chaveiro.falha = "negado";
  EXPECT_EQ(entrar("ana@exemplo.com", "senha1234").valor,
            erro("servidor", "O servidor de contas não respondeu como esperado. Tente de novo em instantes."));
  EXPECT_FALSE(c->conta->sessao_em_memoria());
}

// With no session, the check answers sem_sessao without any request. With a session, every check
// refreshes the token.
TEST_F(Comandos, SituacaoDaSessao) {
  json sem = chamar("conta_situacao").valor;
  EXPECT_EQ(sem, json({{"estado", "sem_sessao"}, {"configurado", true}, {"ambiente", "teste"}}));
  EXPECT_TRUE(servico->pedidos().empty());

  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  servico->limpar_pedidos();
  for (int i = 0; i < 2; ++i) {
    json r = chamar("conta_situacao").valor;
    EXPECT_EQ(r["estado"], "conectado");
    EXPECT_EQ(r["usuario"]["id"], id_ana);
  }
  EXPECT_EQ(servico->contar("/auth/v1/token?grant_type=refresh_token"), 2u);  // every call refreshes

  // Out of reach or rate-limited: the session stays.
  servico->programar("/auth/v1/token", RespostaPronta{429, "{}", "application/json", {}});
  EXPECT_EQ(chamar("conta_situacao").valor["estado"], "indisponivel");
  servico->travar("/auth/v1/token");
  EXPECT_EQ(chamar("conta_situacao").valor["estado"], "indisponivel");
  EXPECT_TRUE(c->item());

  // A refresh token the backend no longer takes ends it.
  servico->programar("/auth/v1/token", RespostaPronta{400, R"({"error_code":"refresh_token_not_found"})", "application/json", {}});
  // A refresh token the service no longer knows ends the session. The user text of
  // sessao_encerrada becomes the motivo, and both the stored item and the memory copy are cleared.
  EXPECT_EQ(chamar("conta_situacao").valor,
            json({{"estado", "encerrada"}, {"motivo", "Sua sessão terminou. Entre de novo."}, {"configurado", true},
                  {"ambiente", "teste"}}));
  EXPECT_FALSE(c->item());
  EXPECT_FALSE(c->conta->sessao_em_memoria());
}

// Called from the window named importacao, each account command is refused. Nothing changes: the
// active record, the stored item and the restart count stay as they were, and no request is sent.
TEST_F(Comandos, JanelaSemAcessoNadaFaz) {
  ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.str(), Ativo{"0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b", "Sol", "", "", "", "", ""}));
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  servico->limpar_pedidos();
  for (const char* nome : {"conta_sair", "conta_situacao", "conta_workspaces"}) {
    Resposta r = chamar(nome, json::object(), "importacao");
    EXPECT_EQ(r.valor, erro("recusado", "Esta janela não tem acesso à conta.")) << nome;
  }
  EXPECT_TRUE(std::filesystem::exists(ativo()));
  EXPECT_TRUE(c->item());
  EXPECT_EQ(shell->reinicios(), 0);
  EXPECT_TRUE(servico->pedidos().empty());
}

TEST_F(Comandos, SairComOServicoForaDoAr) {
  ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.str(), Ativo{"0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b", "Sol", "", "", "", "", ""}));
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  c->relogio += 3590;  // the token is stale, so leaving would refresh first
  servico->parar();
  Resposta r = chamar("conta_sair");
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(c->item());
  EXPECT_FALSE(c->conta->sessao_em_memoria());
  EXPECT_FALSE(std::filesystem::exists(ativo()));
  EXPECT_EQ(shell->reinicios(), 1);
}

// Sign-out sends one logout with scope=local. A separate client then shows that the old access
// token is now refused by REST as a session that has ended.
TEST_F(Comandos, SairEncerraASessaoNoServico) {
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  std::string acesso = c->conta->sessao_em_memoria()->acesso;
  EXPECT_TRUE(chamar("conta_sair").ok);
  EXPECT_EQ(servico->contar("/auth/v1/logout?scope=local"), 1u);
  EXPECT_EQ(shell->reinicios(), 1);
  auto cliente = cliente_backend(servico->http(), servico->config());
  auto r = requisicao_rest(*cliente, "GET", "/perfis", std::nullopt, acesso);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), ErroConta::sessao_encerrada());
}

// The spaces around the name are kept as they are through the request, the listing and the active
// record; only a name made entirely of spaces is refused.
const json kNovo = {{"nome_zuduvaz", " Estúdio Sol "}, {"responsavel", "Ana"}, {"atividade", "casamentos"},
                    {"pais", "BR"},                   {"moeda", "BRL"},      {"fuso", "America/Sao_Paulo"}};

// Without a session, the listing fails as a session that has ended. The create RPC receives each
// field with a p_ prefix and returns a UUID. A second create maps the service's duplicate key to a
// cancellation. The listing adds status "ativo". Opening a studio logs one line, writes the record
// and restarts once.
TEST_F(Comandos, CriarListarEAbrirUmEstudio) {
  EXPECT_EQ(chamar("conta_workspaces").valor, erro("sessao_encerrada", "Sua sessão terminou. Entre de novo."));
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  EXPECT_EQ(chamar("conta_workspaces").valor, json({{"workspaces", json::array()}}));

  Resposta criado = chamar("conta_workspace_criar", {{"dados", kNovo}});
  ASSERT_TRUE(criado.ok) << criado.valor;
  std::string id = criado.valor["id"];
  EXPECT_TRUE(uuid_valido(id));
  auto ps = servico->pedidos();
  EXPECT_EQ(json::parse(ps.back().corpo),
            json({{"p_nome_zuduvaz", " Estúdio Sol "}, {"p_responsavel", "Ana"}, {"p_atividade", "casamentos"},
                  {"p_pais", "BR"}, {"p_moeda", "BRL"}, {"p_fuso", "America/Sao_Paulo"}}));
  EXPECT_EQ(chamar("conta_workspace_criar", {{"dados", kNovo}}).valor,
            erro("cancelado", "Esta conta já tem um workspace."));

  json lista = chamar("conta_workspaces").valor["workspaces"];
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0], json({{"id", id}, {"nome_zuduvaz", " Estúdio Sol "}, {"responsavel", "Ana"}, {"atividade", "casamentos"},
                            {"pais", "BR"}, {"moeda", "BRL"}, {"fuso", "America/Sao_Paulo"}, {"status", "ativo"}}));

  CapturaStderr cap;
  Resposta aberto = chamar("conta_abrir_workspace", {{"id", id}});
  EXPECT_EQ(cap.terminar(), "[comercial] estúdio ativo escolhido; reiniciando\n");
  EXPECT_TRUE(aberto.ok);
  EXPECT_EQ(shell->reinicios(), 1);
  auto a = ler_workspace_ativo(*es_do_sistema(), base.str());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, id);
  EXPECT_EQ(a->nome_zuduvaz, " Estúdio Sol ");
  EXPECT_EQ(a->fuso, "America/Sao_Paulo");
  // The record is written through this temporary path, which must not be left behind.
  EXPECT_FALSE(std::filesystem::exists(base.caminho() / "workspace-ativo.json.tmp"));
}

// Opening fails for another user's studio, for the user's own id in upper case and for a non-UUID.
// The match is case-sensitive, and nothing is written or restarted.
TEST_F(Comandos, EstudioDeOutroUsuarioNaoAbre) {
  // Bia's studio, then Ana signed in.
  servico->criar_usuario("bia@exemplo.com", "senha5678", "Bia");
  ASSERT_TRUE(entrar("bia@exemplo.com", "senha5678").ok);
  std::string dela = chamar("conta_workspace_criar", {{"dados", kNovo}}).valor["id"];
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  std::string meu = chamar("conta_workspace_criar", {{"dados", kNovo}}).valor["id"];

  std::string maiusculo = meu;
  for (auto& ch : maiusculo) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& id : {dela, maiusculo, std::string("nao-existe")}) {
    Resposta r = chamar("conta_abrir_workspace", {{"id", id}});
    EXPECT_EQ(r.valor, erro("recusado", "Este estúdio não pertence à sua conta.")) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(ativo()));
  EXPECT_FALSE(std::filesystem::exists(base.caminho() / "workspace-ativo.json.tmp"));
  EXPECT_EQ(shell->reinicios(), 0);
}

// A blank name is refused before any request. A create reply of this shape is answered as a server
// error.
TEST_F(Comandos, NomeEmBrancoERespostasEstranhas) {
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  servico->limpar_pedidos();
  json branco = kNovo;
  branco["nome_zuduvaz"] = "   ";
  EXPECT_EQ(chamar("conta_workspace_criar", {{"dados", branco}}).valor, erro("cancelado", "Informe o nome do estúdio."));
  EXPECT_TRUE(servico->pedidos().empty());

  const std::string kServidor = "O servidor de contas não respondeu como esperado. Tente de novo em instantes.";
  servico->programar("/rest/v1/rpc/criar_workspace", RespostaPronta{200, R"({"id":"x"})", "application/json", {}});
  EXPECT_EQ(chamar("conta_workspace_criar", {{"dados", kNovo}}).valor, erro("servidor", kServidor));

  // A listed studio with missing or non-text fields is written with empty ones.
  const std::string id = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";
  // Opening goes by the listing the service returns, so a studio listed here opens even though it
  // was never created. Its null or non-text fields are stored as "".
  servico->programar("/rest/v1/workspaces",
                     RespostaPronta{200, R"([{"id":")" + id + R"(","nome_zuduvaz":"Sol","pais":null,"moeda":3}])",
                                    "application/json", {}});
  CapturaStderr cap;
  EXPECT_TRUE(chamar("conta_abrir_workspace", {{"id", id}}).ok);
  // Discards the log line of the opening, which this test does not check.
  cap.terminar();
  auto a = ler_workspace_ativo(*es_do_sistema(), base.str());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pais, "");
  EXPECT_EQ(a->moeda, "");
  EXPECT_EQ(a->nome_zuduvaz, "Sol");

  // A listing that is no array is an empty list.
  servico->programar("/rest/v1/workspaces", RespostaPronta{200, R"({"id":"x"})", "application/json", {}});
  EXPECT_EQ(chamar("conta_workspaces").valor, json({{"workspaces", json::array()}}));
}

// A folder at the temporary path makes the write fail. The command answers interno with the
// system's error text, writes no record and does not restart.
TEST_F(Comandos, PastaQueNaoSeGravaRespondeInterno) {
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  std::string id = chamar("conta_workspace_criar", {{"dados", kNovo}}).valor["id"];
  // workspace-ativo.json.tmp is a folder: the record cannot be written.
  std::filesystem::create_directory(base.caminho() / "workspace-ativo.json.tmp");
  Resposta r = chamar("conta_abrir_workspace", {{"id", id}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor["codigo"], "interno");
  EXPECT_EQ(r.valor["mensagem"], "Is a directory");
  EXPECT_FALSE(std::filesystem::exists(ativo()));
  EXPECT_EQ(shell->reinicios(), 0);
}

}  // namespace
}  // namespace zelt
