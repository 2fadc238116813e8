// The open studio as an object of its own: its journal is opened on first use in its own folder, and
// a second studio opened in the same process (as the headless shell can) has its own journal, its own
// memory of drives and its own chosen destinations.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "estudio/estudio.hpp"
#include "motor/criacao.hpp"
#include "motor/diario.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

TEST(Estudio, DiarioAbertoNoPrimeiroUsoNaPastaDoEstudio) {
  teste::PastaTempUnidades t;
  // A folder that cannot hold the journal: the open fails, and the next use tries again.
  Estudio sem_pasta(t.str() + "/nao-existe", nullptr, ambiente_de_teste());
  auto falho = sem_pasta.diario();
  ASSERT_FALSE(falho);
  EXPECT_TRUE(falho.erro().starts_with("Não foi possível abrir o diário da cópia: ")) << falho.erro();
  EXPECT_EQ(sem_pasta.diario_existente(), nullptr);
  fs::create_directories(t.str() + "/nao-existe");
  auto agora = sem_pasta.diario();
  ASSERT_TRUE(agora) << agora.erro();
  EXPECT_EQ(sem_pasta.diario().valor().get(), agora.valor().get());  // one handle per studio
  EXPECT_TRUE(fs::exists(t.str() + "/nao-existe/" + motor::NOME_DO_DIARIO));

  // Only an existing journal is opened by the checks' look; none is created for it.
  Estudio novo(t.pasta("novo"), nullptr, ambiente_de_teste());
  EXPECT_EQ(novo.diario_existente(), nullptr);
  EXPECT_FALSE(fs::exists(t.str() + "/novo/" + motor::NOME_DO_DIARIO));
}

// Two studios in one process, each with its shell, its folder and its database; one fake mount
// source for both, as drives are the process's.
class DoisEstudios : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente = std::make_unique<AmbienteDeTeste>(es_do_sistema(), fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    a = teste::estado_com_estudio(pasta.pasta("a"), servicos);
    b = teste::estado_com_estudio(pasta.pasta("b"), servicos);
    shell_a = std::make_unique<ShellSemTela>(tabela_de_comandos(), a);
    shell_b = std::make_unique<ShellSemTela>(tabela_de_comandos(), b);
    pasta.pasta("disco/Backups");
    fonte->definir({volume_disco_usb(pasta.pasta("disco"), "Disco", "D15C-0001"),
                    volume_cartao_sd(pasta.pasta("cartao"), "EOS", "CA57-0001")});
  }

  Resposta chamar(ShellSemTela& s, const std::string& nome, json args = json::object()) {
    Resposta r = s.chamar("nova", nome, std::move(args));
    if (r.json_escrito) r.valor = json::parse(*r.json_escrito);
    return r;
  }

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> a, b;
  std::unique_ptr<ShellSemTela> shell_a, shell_b;
};

TEST_F(DoisEstudios, CadaUmComSeuDiario) {
  // A job in studio A's journal.
  auto diario_a = a->estudio->diario();
  ASSERT_TRUE(diario_a) << diario_a.erro();
  motor::EntradaDeCriacao e;
  e.projeto_id = "p1";
  e.pasta_trabalho = "Ana";
  e.midias.push_back({"v-ca57-0001", "CA57-0001", pasta.str() + "/cartao", "EOS", ""});
  e.destinos.push_back({"d-1", "v-d15c-0001", "Disco", pasta.str() + "/disco/Backups", "Backups"});
  auto t = motor::criar_trabalho(*es_do_sistema(), **diario_a, e, instante_atual());
  ASSERT_TRUE(t) << t.erro();

  Resposta em_a = chamar(*shell_a, "backup_estado", {{"projeto", "p1"}});
  ASSERT_TRUE(em_a.ok) << em_a.valor.dump();
  EXPECT_EQ(em_a.valor["id"], *t);
  // Studio B knows nothing of it: its journal is its own, in its own folder.
  Resposta em_b = chamar(*shell_b, "backup_estado", {{"projeto", "p1"}});
  ASSERT_TRUE(em_b.ok) << em_b.valor.dump();
  EXPECT_TRUE(em_b.valor.is_null());
  EXPECT_TRUE(fs::exists(pasta.str() + "/a/" + motor::NOME_DO_DIARIO));
  EXPECT_TRUE(fs::exists(pasta.str() + "/b/" + motor::NOME_DO_DIARIO));
  EXPECT_NE(a->estudio->diario().valor().get(), b->estudio->diario().valor().get());
  EXPECT_EQ(chamar(*shell_b, "backup_situacao_projetos").valor, json::object());
  EXPECT_TRUE(chamar(*shell_a, "backup_situacao_projetos").valor.contains("p1"));
}

TEST_F(DoisEstudios, CadaUmComSuaMemoriaDeUnidadesESeusDestinos) {
  // Studio A lists the card; the card goes; A remembers it absent, B (which never listed it) does not.
  ASSERT_TRUE(chamar(*shell_a, "unidades_listar").ok);
  fonte->remover(pasta.str() + "/cartao");
  auto cartao_ausente = [&](ShellSemTela& s) {
    Resposta r = chamar(s, "unidades_listar");
    for (const auto& u : r.valor["unidades"])
      if (u["id"] == "v-ca57-0001") return u["conectada"] == false;
    return false;
  };
  EXPECT_TRUE(cartao_ausente(*shell_a));
  EXPECT_FALSE(cartao_ausente(*shell_b));

  // A destination chosen in A is A's alone.
  Resposta r = chamar(*shell_a, "destino_usar_unidade", {{"unidade", "v-d15c-0001"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor["resultado"], "adicionado");
  EXPECT_EQ(chamar(*shell_a, "destinos_listar").valor.size(), 1u);
  EXPECT_EQ(chamar(*shell_b, "destinos_listar").valor, json::array());
}

// A folder whose write test studio A made a moment ago is tested anew by studio B.
TEST_F(DoisEstudios, CadaUmComSeusTestesDeGravacao) {
  auto escrita = [&](ShellSemTela& s) {
    Resposta r = chamar(s, "backup_validar", {{"origens", json::array()}, {"forcar", false}, {"projeto", nullptr}});
    EXPECT_TRUE(r.ok) << r.valor.dump();
    for (const auto& i : r.valor["destinos"][0]["itens"])
      if (i["chave"] == "escrita") return i["texto"].get<std::string>();
    return std::string("sem teste de gravação");
  };
  for (ShellSemTela* s : {shell_a.get(), shell_b.get()})
    ASSERT_TRUE(chamar(*s, "destino_usar_unidade", {{"unidade", "v-d15c-0001"}}).ok);
  const std::string testada = "Gravação testada (arquivo temporário criado e apagado)";
  EXPECT_EQ(escrita(*shell_a), testada);
  EXPECT_EQ(escrita(*shell_a), "Gravação testada há pouco");
  EXPECT_EQ(escrita(*shell_b), testada);
}

}  // namespace
}  // namespace zelt
