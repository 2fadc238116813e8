// The session against the local account service: when a token is refreshed, one refresh for
// callers that need it together, what a refused, failed, lost or unsaved refresh does to the stored
// session.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "apoio/contas_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "conta/entrada.hpp"
#include "conta/porta_do_backend.hpp"
#include "contas_local/limites.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using contas_local::RespostaPronta;
using teste::ContaDeTeste;
using teste::PastaTemp;
using teste::ServicoDeTeste;

constexpr const char* kRenovar = "/auth/v1/token?grant_type=refresh_token";

struct RenovacaoDaSessao : testing::Test {
  PastaTemp pasta;
  ServicoDeTeste servico{pasta.caminho()};
  std::unique_ptr<ContaDeTeste> c;
  std::uint64_t t0 = 0;

  void SetUp() override {
    servico.criar_usuario("ana@exemplo.com", "senha1234");
    c = std::make_unique<ContaDeTeste>(servico.config(), 1500);
    ASSERT_TRUE(entrar(*c->conta, "ana@exemplo.com", "senha1234"));
    t0 = c->relogio;
    servico.limpar_pedidos();
  }
  // Moves the clock so that the access token has `s` seconds left.
  void restando(std::uint64_t s) { c->relogio = t0 + 3600 - s; }
  std::string renovacao_guardada() { return ler_guardado(*c->item())->renovacao; }
};

TEST_F(RenovacaoDaSessao, RenovaSoComCentoEVinteSegundosOuMenos) {
  std::string primeiro = c->conta->sessao_em_memoria()->acesso;
  std::string renovacao = renovacao_guardada();
  restando(121);
  auto t = c->conta->token_de_acesso();
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, primeiro);
  EXPECT_EQ(servico.contar(kRenovar), 0u);

  restando(120);
  t = c->conta->token_de_acesso();
  ASSERT_TRUE(t);
  EXPECT_NE(*t, primeiro);
  EXPECT_EQ(servico.contar(kRenovar), 1u);
  EXPECT_NE(renovacao_guardada(), renovacao);  // the rotated token is what the keyring keeps
  EXPECT_EQ(c->conta->sessao_em_memoria()->expira, c->relogio + 3600);
}

TEST_F(RenovacaoDaSessao, DepoisDeReiniciarARenovacaoGuardadaServe) {
  // A new process: the same keyring, nothing in memory, the last token still valid.
  ContaDeTeste outro(servico.config());
  ASSERT_TRUE(outro.chaveiro.gravar(outro.conta->servico(), "sessao", *c->item()));
  outro.relogio = t0;
  EXPECT_FALSE(outro.conta->sessao_em_memoria());
  auto t = outro.conta->token_de_acesso();
  ASSERT_TRUE(t) << t.erro().texto;
  EXPECT_EQ(servico.contar(kRenovar), 1u);
  auto u = outro.conta->usuario_atual();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->first, *t);
  EXPECT_EQ(u->second, c->conta->sessao_em_memoria()->usuario.id);
}

TEST_F(RenovacaoDaSessao, DoisPedidosJuntosFazemUmaRenovacao) {
  restando(60);
  // The refresh reply is held a moment, so the second caller surely arrives while it is in flight.
  servico.programar(kRenovar, ServicoDeTeste::Programacao{std::nullopt, false, 300ms, {}});
  std::barrier largada(2);
  ResultadoConta<std::string> r1 = falha(ErroConta::servidor("")), r2 = r1;
  std::thread a([&] {
    largada.arrive_and_wait();
    r1 = c->conta->token_de_acesso();
  });
  std::thread b([&] {
    largada.arrive_and_wait();
    r2 = c->conta->token_de_acesso();
  });
  a.join();
  b.join();
  ASSERT_TRUE(r1) << r1.erro().texto;
  ASSERT_TRUE(r2) << r2.erro().texto;
  EXPECT_EQ(*r1, *r2);
  EXPECT_EQ(servico.contar(kRenovar), 1u);
  ASSERT_TRUE(c->item());
  EXPECT_EQ(renovacao_guardada(), c->conta->sessao_em_memoria()->renovacao);
}

TEST_F(RenovacaoDaSessao, RenovacaoRecusadaApagaEFalhaPassageiraMantem) {
  struct Caso {
    const char* nome;
    std::optional<RespostaPronta> resposta;  // nothing: no reply comes
    ErroConta erro;
    bool apaga;
  };
  const Caso casos[] = {
      {"tempo esgotado", std::nullopt, servico_local_sem_resposta(onde_do_backend(servico.url()), "tempo esgotado"), false},
      {"limite do servidor", RespostaPronta{429, "{}", "application/json", {{"Retry-After", "30"}}},
       ErroConta::muitas_tentativas(30), false},
      {"erro do servidor", RespostaPronta{500, "oops", "text/plain", {}}, ErroConta::servidor("HTTP 500 "), false},
      {"sem sessão na resposta", RespostaPronta{200, "{}", "application/json", {}}, ErroConta::sessao_encerrada(), true},
      {"token não encontrado", RespostaPronta{400, R"({"error_code":"refresh_token_not_found"})", "application/json", {}},
       ErroConta::sessao_encerrada(), true},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    ASSERT_TRUE(entrar(*c->conta, "ana@exemplo.com", "senha1234"));
    t0 = c->relogio;
    restando(10);
    if (k.resposta) servico.programar(kRenovar, *k.resposta);
    else servico.travar(kRenovar);
    auto t = c->conta->token_de_acesso();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.erro(), k.erro);
    EXPECT_EQ(c->item().has_value(), !k.apaga);
    if (k.apaga) {
      EXPECT_FALSE(c->conta->sessao_em_memoria());
    }
  }
}

TEST_F(RenovacaoDaSessao, RecusaDeUmaSessaoJaSubstituidaNaoApagaANova) {
  restando(10);
  // While the refresh is out, a sign-in stores a newer session; then the old token is refused.
  servico.programar(kRenovar, ServicoDeTeste::Programacao{
                                  RespostaPronta{400, R"({"error_code":"refresh_token_already_used"})", "application/json", {}},
                                  false, 0ms, [&] { ASSERT_TRUE(entrar(*c->conta, "ana@exemplo.com", "senha1234")); }});
  auto t = c->conta->token_de_acesso();
  ASSERT_TRUE(t) << t.erro().texto;  // the newer session's token
  EXPECT_EQ(*t, c->conta->sessao_em_memoria()->acesso);
  ASSERT_TRUE(c->item());
  EXPECT_EQ(renovacao_guardada(), c->conta->sessao_em_memoria()->renovacao);
}

TEST_F(RenovacaoDaSessao, RenovadaSemCofreFicaNaMemoria) {
  restando(10);
  c->chaveiro.falha = "negado";
  teste::CapturaStderr cap;
  auto t = c->conta->token_de_acesso();
  std::string linhas = cap.terminar();
  ASSERT_TRUE(t);
  EXPECT_EQ(linhas,
            "[conta] sessão renovada não foi guardada: Não foi possível guardar a credencial no cofre do sistema: negado\n");
  EXPECT_EQ(c->conta->sessao_em_memoria()->acesso, *t);
  auto de_novo = c->conta->token_de_acesso();
  ASSERT_TRUE(de_novo);
  EXPECT_EQ(*de_novo, *t);
  EXPECT_EQ(servico.contar(kRenovar), 1u);
}

TEST_F(RenovacaoDaSessao, RespostaPerdidaDaRenovacaoNaoTiraASessao) {
  restando(10);
  std::string antes = renovacao_guardada();
  // The service rotates the token, but its reply never arrives.
  servico.perder_resposta(kRenovar);
  auto t = c->conta->token_de_acesso();
  ASSERT_FALSE(t);
  EXPECT_EQ(t.erro(), servico_local_sem_resposta(onde_do_backend(servico.url()), "tempo esgotado"));
  EXPECT_EQ(renovacao_guardada(), antes);

  // The service answers again: the same token, presented again, brings the session it was rotated into.
  auto de_novo = c->conta->token_de_acesso();
  ASSERT_TRUE(de_novo) << de_novo.erro().texto;
  EXPECT_NE(renovacao_guardada(), antes);
  EXPECT_EQ(renovacao_guardada(), c->conta->sessao_em_memoria()->renovacao);
  // Still signed in: the next refresh goes through as well.
  auto depois = c->conta->renovar(true);
  ASSERT_TRUE(depois) << depois.erro().texto;
  EXPECT_EQ(renovacao_guardada(), depois->renovacao);
}

TEST_F(RenovacaoDaSessao, TokenQueOCofreRecusouEOPrimeiroATentar) {
  restando(10);
  std::string guardada = renovacao_guardada();
  c->chaveiro.falha = "negado";
  {
    teste::CapturaStderr cap;
    ASSERT_TRUE(c->conta->token_de_acesso());
  }
  c->chaveiro.falha.reset();
  // Later, past the grace in which the service would still take the stored (spent) token.
  servico.adiantar(contas_local::kGracaDaRenovacao + 1);
  c->relogio += 3600;
  servico.limpar_pedidos();
  auto t = c->conta->token_de_acesso();
  ASSERT_TRUE(t) << t.erro().texto;
  // One refresh, with the newer token: the spent one never went out to end the session.
  auto ps = servico.pedidos();
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_NE(json::parse(ps[0].corpo)["refresh_token"], guardada);
  EXPECT_EQ(renovacao_guardada(), c->conta->sessao_em_memoria()->renovacao);
}

TEST(RenovacaoDaSessaoSemGuardar, SemSessaoNadaSaiParaARede) {
  PastaTemp pasta;
  ServicoDeTeste servico(pasta.caminho());
  ContaDeTeste c(servico.config());
  auto u = c.conta->usuario_atual();
  ASSERT_FALSE(u);
  EXPECT_EQ(u.erro(), ErroConta::sessao_encerrada());
  EXPECT_TRUE(servico.pedidos().empty());
}

}  // namespace
}  // namespace zelt
