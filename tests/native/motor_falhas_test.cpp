// The backup engine's reading and writing outside the copy itself, under faults of the file seam: the
// write check of a destination, the walk of a medium and job creation, each with its 1st, 2nd, 3rd …
// call failing in turn until the operation runs through. After each: nothing half-written is left,
// and no failure is taken for success.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apoio/es_falhas.hpp"
#include "apoio/motor_apoio.hpp"
#include "motor/conferencia.hpp"
#include "motor/criacao.hpp"
#include "motor/diario.hpp"
#include "motor/leitura.hpp"

namespace zelt::motor {
namespace {

namespace fs = std::filesystem;
using teste::escrever;
using teste::PastaTemporaria;

RegraDeFalha chamada_que_falha(int n) { return {OpEs::qualquer, "", n, EIO, false, {}}; }

// The write test's leftovers in a folder.
std::vector<std::string> arquivos_de_teste(const fs::path& pasta) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(pasta))
    if (e.path().filename().string().starts_with(".raruziv-teste-")) v.push_back(e.path().string());
  return v;
}

// A small card: two folders, three files.
fs::path plantar_cartao(const PastaTemporaria& p) {
  escrever(p / "cartao" / "DCIM" / "100EOS" / "a.jpg", "aaa");
  escrever(p / "cartao" / "DCIM" / "100EOS" / "b.jpg", "bb");
  escrever(p / "cartao" / "MISC" / "c.xml", "c");
  return p / "cartao";
}

TEST(MotorFalhas, TesteDeGravacaoComCadaChamadaFalhandoPorVez) {
  PastaTemporaria p;
  fs::create_directories(p / "destino");
  const std::string pasta = (p / "destino").string();
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 50);
    auto es = std::make_shared<EsComFalhas>();
    es->falhar(chamada_que_falha(n));
    RelogioDoSistema relogio;
    OperacoesEmUnidades operacoes(relogio);
    TestesDeGravacao testes;
    AmbienteConferencia amb(es, relogio, operacoes, testes);
    TesteDeGravacao t = testar_gravacao(pasta, "v-DESTINO", true, amb);
    auto falhas = es->falhas_injetadas();
    if (falhas.empty()) {
      EXPECT_FALSE(t.erro) << *t.erro;
      EXPECT_TRUE(arquivos_de_teste(p / "destino").empty());
      break;  // the whole test took fewer than n calls
    }
    const std::string falhou = nome_da_op(falhas.front().first);
    SCOPED_TRACE("chamada " + std::to_string(n) + " (" + falhou + ") falhou");
    if (falhou == "fechar" || falhou == "metadados") {
      // Closing the written file and the last look (the file is gone) change nothing of the answer.
      EXPECT_FALSE(t.erro) << *t.erro;
    } else {
      ASSERT_TRUE(t.erro);
    }
    // A test file stays only when removing it was the failing call, and then it is whole and named.
    auto restos = arquivos_de_teste(p / "destino");
    if (falhou == "remover") {
      ASSERT_EQ(restos.size(), 1u);
      std::ifstream f(restos[0], std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "raruziv");
      EXPECT_NE(t.erro->find(restos[0]), std::string::npos) << *t.erro;
      fs::remove(restos[0]);
    } else {
      EXPECT_TRUE(restos.empty()) << restos.front();
    }
  }
  // abrir, escrever, sincronizar, fechar, remover, the look that the file is gone.
  EXPECT_EQ(n - 1, 6);
}

TEST(MotorFalhas, CaminhadaComCadaChamadaFalhandoPorVezNuncaPerdeUmItemCalada) {
  PastaTemporaria p;
  const fs::path cartao = plantar_cartao(p);
  auto nada_do_sistema = [](std::string_view, bool) { return false; };
  LeituraMidia inteira = ler_conteudo(*es_do_sistema(), "v-1", cartao.string(), nada_do_sistema);
  ASSERT_EQ(inteira.arquivos, 3u);
  ASSERT_TRUE(inteira.ilegiveis.empty());
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 50);
    EsComFalhas es;
    es.falhar(chamada_que_falha(n));
    LeituraMidia l = ler_conteudo(es, "v-1", cartao.string(), nada_do_sistema);
    auto falhas = es.falhas_injetadas();
    if (falhas.empty()) {
      EXPECT_EQ(l.arquivos, inteira.arquivos);
      break;
    }
    SCOPED_TRACE("chamada " + std::to_string(n) + " (" + nome_da_op(falhas.front().first) + ": " +
                 falhas.front().second + ") falhou");
    // What could not be listed or looked at is reported, never dropped: it is unreadable.
    EXPECT_FALSE(l.ilegiveis.empty());
  }
  // The root and three folders listed, three folders and three files looked at.
  EXPECT_EQ(n - 1, 4 + 6);
}

TEST(MotorFalhas, CriacaoDoTrabalhoComCadaChamadaFalhandoPorVezNaoDeixaMeioTrabalho) {
  PastaTemporaria p;
  const fs::path cartao = plantar_cartao(p);
  fs::create_directories(p / "disco" / "Backups");
  EntradaDeCriacao e;
  e.projeto_id = "p1";
  e.pasta_trabalho = "Ana";
  e.midias.push_back({"v-CARTAO", "AB12-CD34", cartao.string(), "CARD", ""});
  e.destinos.push_back({"d-1", "v-DISCO", "Disco", (p / "disco" / "Backups").string(), "Backups"});
  OpcoesDeCriacao o;
  o.do_sistema = [](std::string_view, bool) { return false; };
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 50);
    PastaTemporaria j;
    auto d = abrir_diario_no_arquivo((j / "jornal.sqlite").string());
    ASSERT_TRUE(d) << d.erro();
    EsComFalhas es;
    es.falhar(chamada_que_falha(n));
    auto r = criar_trabalho(es, **d, e, instante_atual(), o);
    auto falhas = es.falhas_injetadas();
    const std::string trabalhos = teste::valor(**d, "SELECT COUNT(*) FROM trabalhos");
    if (falhas.empty()) {
      ASSERT_TRUE(r) << r.erro();
      EXPECT_EQ(trabalhos, "1");
      break;
    }
    const std::string falhou = nome_da_op(falhas.front().first);
    SCOPED_TRACE("chamada " + std::to_string(n) + " (" + falhou + ") falhou");
    if (falhou == "fechar") {
      // Closing a file opened only to prove it readable changes nothing.
      ASSERT_TRUE(r) << r.erro();
      EXPECT_EQ(trabalhos, "1");
      EXPECT_EQ(teste::valor(**d, "SELECT COUNT(*) FROM copias"), "3");
      continue;
    }
    // Anything the walk or the readability check could not do refuses the job, which writes nothing.
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.erro().starts_with("«CARD» tem ")) << r.erro();
    EXPECT_NE(r.erro().find("O backup não começa incompleto."), std::string::npos) << r.erro();
    EXPECT_EQ(trabalhos, "0");
    EXPECT_EQ(teste::valor(**d, "SELECT COUNT(*) FROM midias"), "0");
    EXPECT_EQ(teste::valor(**d, "SELECT COUNT(*) FROM copias"), "0");
  }
  // The walk (4 listings, 6 looks), then each of the 3 files opened and closed.
  EXPECT_EQ(n - 1, 10 + 6);
}

}  // namespace
}  // namespace zelt::motor
