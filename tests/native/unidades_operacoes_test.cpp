// The busy-drive registry: tokens, whole-id matching and ending on every path.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "apoio/relogio_de_teste.hpp"
#include "unidades/operacoes.hpp"

namespace zelt {
namespace {

class UnidadesOperacoes : public ::testing::Test {
 protected:
  // Lists the descriptions in the order da_unidade returns them; the tests below expect
  // registration order.
  std::vector<std::string> descricoes(const std::string& id) {
    std::vector<std::string> r;
    for (const auto& o : operacoes.da_unidade(id)) r.push_back(o.descricao);
    return r;
  }
  std::uint64_t registrar_operacao(const std::string& id, TipoOperacao tipo, const std::string& descricao) {
    return operacoes.registrar(id, tipo, descricao);
  }
  void encerrar_operacao(std::uint64_t token) { operacoes.encerrar(token); }
  std::vector<OperacaoUnidade> operacoes_da_unidade(const std::string& id) { return operacoes.da_unidade(id); }

  RelogioDeTeste relogio;
  // Declared after relogio, so the clock is already constructed when the registry is built over
  // it.
  OperacoesEmUnidades operacoes{relogio};
};

TEST_F(UnidadesOperacoes, RegistraEncerraEFiltraPeloIdInteiro) {
  const std::string id = "v-operacoes-1";
  auto t1 = registrar_operacao(id, TipoOperacao::Backup, descricao_copiando("Cartão A"));
  auto t2 = registrar_operacao(id, TipoOperacao::TesteDeGravacao, DESCRICAO_TESTE);
  // A different drive whose id begins with id; whole-id matching must keep it out of id's list.
  auto t3 = registrar_operacao(id + "0", TipoOperacao::LeituraDeMidia, DESCRICAO_LEITURA);
  EXPECT_LT(t1, t2);
  EXPECT_LT(t2, t3);
  // descricao_copiando("Cartão A") expands to the full backup sentence, and only id's two
  // operations appear, not the one on id + "0".
  EXPECT_EQ(descricoes(id), (std::vector<std::string>{"Copiando Cartão A (backup em andamento)", DESCRICAO_TESTE}));
  auto ops = operacoes_da_unidade(id);
  EXPECT_EQ(ops[0].token, t1);
  EXPECT_EQ(ops[0].tipo, TipoOperacao::Backup);
  EXPECT_FALSE(ops[0].desde.empty());
  // Dated by the registry's clock.
  const Instante fixo = Instante(std::chrono::seconds(1700000000));
  // The clock is swapped after the registry was built, yet t4 gets the fixed instant, so the
  // registry reads the clock at each registration.
  relogio.parede = [fixo] { return fixo; };
  auto t4 = registrar_operacao(id + "1", TipoOperacao::Ejecao, DESCRICAO_EJECAO);
  EXPECT_EQ(operacoes_da_unidade(id + "1").at(0).desde, rfc3339_local(fixo));
  encerrar_operacao(t4);
  EXPECT_TRUE(descricoes("v-operacoes").empty());  // a prefix of a busy id is not busy

  encerrar_operacao(t1);
  EXPECT_EQ(descricoes(id), (std::vector<std::string>{DESCRICAO_TESTE}));
  encerrar_operacao(t1);  // already ended: nothing changes
  // A token never issued is ignored just like an ended one, and the list stays unchanged.
  encerrar_operacao(999999999);
  EXPECT_EQ(descricoes(id), (std::vector<std::string>{DESCRICAO_TESTE}));
  encerrar_operacao(t2);
  encerrar_operacao(t3);
  EXPECT_TRUE(descricoes(id).empty());
  EXPECT_TRUE(descricoes(id + "0").empty());
}

TEST_F(UnidadesOperacoes, GuardaEncerraMesmoComExcecao) {
  const std::string id = "v-operacoes-2";
  try {
    // The guard registers on construction and ends its operation on destruction, so the throw
    // below unwinds both g2 and g.
    GuardaOperacao g(operacoes, id, TipoOperacao::Ejecao, DESCRICAO_EJECAO);
    EXPECT_EQ(descricoes(id), (std::vector<std::string>{"Ejetando a unidade"}));
    // A second ejection of the same drive sees the first.
    GuardaOperacao g2(operacoes, id, TipoOperacao::Ejecao, DESCRICAO_EJECAO);
    EXPECT_EQ(descricoes(id).size(), 2u);
    throw std::runtime_error("falha no meio");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(descricoes(id).empty());
}

TEST_F(UnidadesOperacoes, TokensUnicosEntreThreads) {
  const std::string id = "v-operacoes-3";
  std::vector<std::thread> ts;
  // Each thread appends only to its own vector, so the token lists need no lock.
  std::vector<std::vector<std::uint64_t>> tokens(4);
  for (int k = 0; k < 4; ++k)
    ts.emplace_back([&, k] {
      for (int i = 0; i < 200; ++i) tokens[k].push_back(registrar_operacao(id, TipoOperacao::Backup, DESCRICAO_RECEBENDO));
    });
  for (auto& t : ts) t.join();
  std::set<std::uint64_t> todos;
  for (auto& v : tokens) todos.insert(v.begin(), v.end());
  // 4 threads × 200 registrations = 800; a set of that size shows that no token was handed out
  // twice.
  EXPECT_EQ(todos.size(), 800u);
  EXPECT_EQ(operacoes_da_unidade(id).size(), 800u);
  for (auto t : todos) encerrar_operacao(t);
  EXPECT_TRUE(operacoes_da_unidade(id).empty());
}

// A fresh registry's first token is 1 and they keep increasing across kinds.
TEST_F(UnidadesOperacoes, PrimeiroTokenDoRegistroEUm) {
  auto a = registrar_operacao("x", TipoOperacao::LeituraDeMidia, DESCRICAO_LEITURA);
  auto b = registrar_operacao("y", TipoOperacao::Ejecao, DESCRICAO_EJECAO);
  // Ending a does not free its number for reuse: c comes out as 3, not 1.
  encerrar_operacao(a);
  auto c = registrar_operacao("x", TipoOperacao::Backup, DESCRICAO_RECEBENDO);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);
}

}  // namespace
}  // namespace zelt
