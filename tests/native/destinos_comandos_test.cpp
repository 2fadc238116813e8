/*
 * Tests the destination shell commands against a real studio state in a temporary folder. SetUp
 * registers one destination, the "Backups" folder on a fake drive "v-DISCO", by calling
 * verificar_pasta directly. The test then calls "destino_lembrar" and "destino_remover" through
 * the headless shell. After each call it checks the drive's "midias" document, which the documento
 * and gravar helpers read and write while holding the database lock.
 */
#include <gtest/gtest.h>

#include "apoio/estudio_apoio.hpp"
#include "apoio/motor_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "unidades/destinos.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

class DestinosComandos : public ::testing::Test {
 protected:
  // Adds the destination through the studio's destinos() rather than through a command, so each
  // test starts with exactly one entry whose id is kept in id.
  void SetUp() override {
    estado = teste::estado_com_estudio(pasta.str());
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
    fs::create_directories(pasta / "Disco" / "Backups");
    Unidade u;
    u.id = "v-DISCO";
    u.caminho = u.montagem = (pasta / "Disco").string();
    u.nome_volume = "Disco";
    u.funcao = "destino";
    u.pode_ser_destino = u.conectada = true;
    // Only u is passed as the drive list, and no entry id is given to replace, so the call creates
    // a new entry.
    auto r = estado->estudio->destinos().verificar_pasta(*es_do_sistema(), u, (pasta / "Disco" / "Backups").string(), {u},
                                                        std::nullopt);
    ASSERT_EQ(r.resultado, "adicionado");
    id = r.destino.id;
  }
  // Releases the shell at the end of each test, before the fixture's other members are destroyed.
  void TearDown() override { shell.reset(); }
  // Returns JSON null both when the read fails and when the drive has no document, so the
  // comparisons below work in every case.
  json documento() {
    auto g = estado->banco->travar();
    auto d = ler_documento(g->conexao(), "midias", "v-DISCO");
    return d.ok() && d->has_value() ? **d : json(nullptr);
  }
  // ASSERT_TRUE inside this void helper ends only the helper on failure, not the calling test.
  void gravar(const json& v) {
    auto g = estado->banco->travar();
    ASSERT_TRUE(gravar_documento(g->conexao(), "midias", "v-DISCO", v).ok());
  }

  teste::PastaTemp pasta;
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> shell;
  std::string id;
};

TEST_F(DestinosComandos, LembrarEsquecerERemover) {
  // No document yet: forgetting creates one with the volume name only.
  auto r = shell->chamar("nova", "destino_lembrar", {{"id", id}, {"lembrar", false}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(documento(), (json{{"nome_volume", "Disco"}}));

  // Seeds unrelated keys so the next calls can show that remembering and forgetting leave them
  // alone.
  gravar(json{{"apelido", "Arquivo"}, {"nome_volume", "Disco"}, {"outro", 1}});
  r = shell->chamar("nova", "destino_lembrar", {{"id", id}, {"lembrar", true}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  auto d = documento();
  // The remembered folder is stored relative to the drive's mount point, not as a full path.
  EXPECT_EQ(d["pasta_lembrada"]["relativo"], "Backups");
  EXPECT_TRUE(d["pasta_lembrada"]["em"].is_string());
  EXPECT_EQ(d["apelido"], "Arquivo");
  EXPECT_EQ(d["outro"], 1);

  // Forgetting again removes only "pasta_lembrada" and restores the seeded document exactly.
  r = shell->chamar("nova", "destino_lembrar", {{"id", id}, {"lembrar", false}});
  EXPECT_EQ(documento(), (json{{"apelido", "Arquivo"}, {"nome_volume", "Disco"}, {"outro", 1}}));

  // An id that is not in the list yields an error message as the value.
  r = shell->chamar("nova", "destino_lembrar", {{"id", "d-9-00000000"}, {"lembrar", true}});
  EXPECT_EQ(r.valor, "Destino não encontrado.");

  r = shell->chamar("nova", "destino_remover", {{"id", id}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.valor, true);
  // A second removal of the same id returns false as its value.
  r = shell->chamar("nova", "destino_remover", {{"id", id}});
  EXPECT_EQ(r.valor, false);
  EXPECT_TRUE(estado->estudio->destinos().listar().empty());

  // With "principal" instead of "nova" as the first argument, the same command fails.
  r = shell->chamar("principal", "destino_remover", {{"id", id}});
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace zelt
