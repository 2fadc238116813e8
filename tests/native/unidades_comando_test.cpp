// The drive-list command as window "nova" calls it: gate, roles from the studio database, extra
// facts per drive, the database's failure after the bookkeeping, and the watcher it starts.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/estudio_apoio.hpp"
#include "app/janelas.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "unidades/funcoes.hpp"
#include "comandos/eventos.hpp"
#include "unidades/listagem.hpp"
#include "unidades/vigia.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

class UnidadesComando : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente = std::make_unique<AmbienteDeTeste>(es_do_sistema(), fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    // The watcher of this test: its listing is the fake's; its notices are the test's own (the
    // system's disk notices would come from real drives).
    servicos.vigia = std::make_shared<VigiaDeUnidades>([f = fonte.ptr()] { return listar_volumes(*f); },
                                                       [this] { emitir_unidades_mudaram(*shell); },
                                                       [](const std::function<void()>&) { return true; });
    estado = teste::estado_com_estudio(pasta.str(), servicos);
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }
  void TearDown() override {
    estado->servicos.vigia.reset();  // stops the watcher before the shell it tells goes
    shell.reset();
  }
  void gravar_midia(const std::string& id, const json& doc) {
    auto r = estado->banco->com_conexao([&](sqlite::Conexao& c) { return gravar_documento(c, "midias", id, doc); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  static const json* unidade(const json& lista, const std::string& id) {
    for (const auto& u : lista["unidades"])
      if (u["id"] == id) return &u;
    return nullptr;
  }

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> shell;
};

TEST_F(UnidadesComando, ListaComFuncoesEDetalhes) {
  std::string disco = pasta.pasta("disco");
  std::filesystem::create_directories(disco + "/Backups");
  fonte->definir({volume_cartao_sd(pasta.pasta("cartao"), "EOS", "CCCC-0001"),
                  volume_disco_usb(disco, "Estúdio", "DDDD-0001")});
  gravar_midia("v-cccc-0001", {{"funcao", "destino"}, {"apelido", 7}});
  gravar_midia("v-dddd-0001", {{"apelido", "Disco A"}, {"pasta_lembrada", {{"relativo", "Backups"}, {"em", "x"}}}});

  Resposta r = shell->chamar("nova", "unidades_listar");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(r.json_escrito.has_value());
  // Members in the record's order, the extra keys last.
  json_ordenado escrito = json_ordenado::parse(*r.json_escrito);
  std::vector<std::string> chaves;
  for (auto it = escrito["unidades"][0].begin(); it != escrito["unidades"][0].end(); ++it) chaves.push_back(it.key());
  ASSERT_EQ(chaves.size(), 39u);
  EXPECT_EQ(chaves.front(), "id");
  EXPECT_EQ(std::vector<std::string>(chaves.end() - 5, chaves.end()),
            (std::vector<std::string>{"ejetada", "apelido", "backup_validado", "backup_pendente", "pasta_lembrada"}));
  r.valor = json::parse(*r.json_escrito);
  EXPECT_EQ(r.valor["sistema"], "Linux");
  EXPECT_TRUE(r.valor["avisos"].empty());
  const json* c = unidade(r.valor, "v-cccc-0001");
  const json* d = unidade(r.valor, "v-dddd-0001");
  ASSERT_TRUE(c && d);
  EXPECT_EQ((*c)["funcao"], "destino");
  EXPECT_EQ((*c)["funcao_auto"], "origem");
  EXPECT_EQ((*c)["funcao_manual"], true);
  EXPECT_EQ((*c)["apelido"], 7);
  EXPECT_EQ((*c)["backup_validado"], false);
  EXPECT_TRUE((*c)["backup_pendente"].is_null());
  EXPECT_TRUE((*c)["pasta_lembrada"].is_null());
  EXPECT_EQ((*d)["apelido"], "Disco A");
  EXPECT_EQ((*d)["pasta_lembrada"], disco + "/Backups");
  EXPECT_EQ((*d)["funcao_manual"], false);
  EXPECT_EQ((*d)["conectada"], true);
}

// A drive's memory whose stored text a damaged sector spoiled takes nothing else with it: every drive
// is listed, the others keep their memory, and the spoiled row stays stored byte for byte.
TEST_F(UnidadesComando, MemoriaDanificadaDeUmaUnidadeNaoTiraAsOutras) {
  fonte->definir({volume_cartao_sd(pasta.pasta("cartao"), "EOS", "CCCC-0005"),
                  volume_disco_usb(pasta.pasta("disco"), "Estúdio", "DDDD-0005")});
  gravar_midia("v-dddd-0005", {{"apelido", "Disco A"}});
  const std::string estragado = "{\"apelido\":\"Cart\xe3o\",\"funcao\":\"destino\"}";
  auto plantar = estado->banco->com_conexao([&](sqlite::Conexao& c) -> Status {
    if (auto s = c.executar("PRAGMA ignore_check_constraints = ON"); !s) return s;
    auto q = c.preparar("INSERT INTO documentos VALUES ('midias', 'v-cccc-0005', ?1, 1, 'criado', 'atualizado')");
    if (!q) return falha(q.erro());
    q->ligar(1, estragado);
    if (auto s = q->executar(); !s) return s;
    return c.executar("PRAGMA ignore_check_constraints = OFF");
  });
  ASSERT_TRUE(plantar.ok()) << plantar.erro();

  Resposta r = shell->chamar("nova", "unidades_listar");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  r.valor = json::parse(*r.json_escrito);
  const json* c = unidade(r.valor, "v-cccc-0005");
  const json* d = unidade(r.valor, "v-dddd-0005");
  ASSERT_TRUE(c && d);
  EXPECT_TRUE((*c)["apelido"].is_null());
  EXPECT_EQ((*c)["funcao"], "origem");
  EXPECT_EQ((*d)["apelido"], "Disco A");

  auto guardado = estado->banco->com_conexao([](sqlite::Conexao& c) {
    return c.consultar_texto("SELECT dados FROM documentos WHERE colecao = 'midias' AND id = 'v-cccc-0005'");
  });
  ASSERT_TRUE(guardado.ok()) << guardado.erro();
  EXPECT_EQ(*guardado, estragado);
}

TEST_F(UnidadesComando, SoAJanelaNova) {
  for (const char* rotulo : {"principal", "importacao", "previa-app", ""}) {
    Resposta r = shell->chamar(rotulo, "unidades_listar");
    EXPECT_FALSE(r.ok) << rotulo;
    EXPECT_EQ(r.valor, json(exigir_janela_nova(*estado, rotulo).erro())) << rotulo;
  }
}

TEST_F(UnidadesComando, BancoTravadoDepoisDeLembrarAsUnidades) {
  fonte->definir({volume_cartao_sd(pasta.pasta("cartao"), "EOS", "CCCC-0002")});
  try {
    auto s = estado->banco->com_conexao([](sqlite::Conexao&) -> Status { throw std::runtime_error("falha"); });
    (void)s;
  } catch (const std::runtime_error&) {
  }
  Resposta r = shell->chamar("nova", "unidades_listar");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json("Banco travado por um erro anterior."));
  // The card was remembered all the same: it is listed as absent once it goes.
  fonte->definir({});
  auto l = estado->estudio->memoria().mesclar(ListaUnidades{}, instante_atual());
  bool lembrado = false;
  for (const auto& u : l.unidades) lembrado = lembrado || (u.id == "v-cccc-0002" && !u.conectada);
  EXPECT_TRUE(lembrado);
}

// A listing that cannot be taken is a failure with its reason, never an empty list; the next one that
// can be taken lists the drives again.
TEST_F(UnidadesComando, ListagemQueFalhaNaoRespondeListaVazia) {
  fonte->definir({volume_cartao_sd(pasta.pasta("cartao"), "EOS", "CCCC-0004")});
  ASSERT_TRUE(shell->chamar("nova", "unidades_listar").ok);
  fonte->falhar("a tabela de montagens (/proc/self/mountinfo) não pôde ser lida (Cannot allocate memory)");
  Resposta r = shell->chamar("nova", "unidades_listar");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json("Não foi possível listar as unidades: a tabela de montagens (/proc/self/mountinfo) não pôde "
                          "ser lida (Cannot allocate memory). Tente de novo em instantes."));
  fonte->falhar(std::nullopt);
  r = shell->chamar("nova", "unidades_listar");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  json v = json::parse(*r.json_escrito);
  ASSERT_EQ(v["unidades"].size(), 1u);
  EXPECT_EQ(v["unidades"][0]["id"], "v-cccc-0004");
  EXPECT_EQ(v["unidades"][0]["conectada"], true);
}

TEST_F(UnidadesComando, VigiaIniciadaAvisaAJanelaNova) {
  ASSERT_TRUE(shell->chamar("nova", "unidades_listar").ok);
  // The watcher took its first listing when it started; a card inserted after that, with a notice,
  // reaches window "nova" as "unidades-mudaram".
  auto mudaram = [&] {
    int n = 0;
    for (const auto& e : shell->eventos()) n += e.rotulo == "nova" && e.evento == "unidades-mudaram" && e.carga.is_null();
    return n;
  };
  estado->servicos.vigia->avisar();
  ASSERT_TRUE(teste::esperar_ate([&] { return fonte->listagens() >= 2; }));
  int antes = mudaram();
  fonte->adicionar(volume_cartao_sd(pasta.pasta("novo"), "Novo", "CCCC-0003"));
  estado->servicos.vigia->avisar();
  EXPECT_TRUE(teste::esperar_ate([&] { return mudaram() == antes + 1; }));
}

}  // namespace
}  // namespace zelt
