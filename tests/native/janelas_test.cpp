// Window kinds and gates: every label the program may meet, with and without a studio database,
// against each gate and against one command of each gate through the real command table.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio/pasta_temp.hpp"
#include "app/janelas.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "comandos/tabela.hpp"

namespace zelt {
namespace {

// A studio database opened in the test's own folder; every state "with a studio" shares it.
class Estudio {
 public:
  // Opens a studio database in the object's own temporary folder and throws on failure, so a
  // broken database fails the test at construction.
  Estudio() {
    auto c = abrir_banco(pasta_.str());
    if (!c) throw std::runtime_error(c.erro());
    banco_ = std::make_shared<BancoZuduvaz>(std::move(c).valor());
  }
  // Always sets the data folder. Only an open state gets the database, and every open state shares
  // the same handle.
  EstadoApp estado(bool aberto) const {
    EstadoApp e(servicos_de_teste());
    e.pasta_dados = pasta_.str();
    if (aberto) e.banco = banco_;
    return e;
  }

 private:
  // Declared before banco_, so the folder is created first and, with members destroyed in reverse
  // order, removed only after the database is released.
  teste::PastaTemp pasta_;
  std::shared_ptr<BancoZuduvaz> banco_;
};

// Expected refusal texts, compared in full against what each gate returns.
const char* const kSem = "Esta janela não tem acesso a dados.";
const char* const kNova = "A nova interface trabalha só com o banco de TESTE nesta fase.";
const char* const kImp = "A importação em lote só funciona com o banco de TESTE nesta fase.";
const char* const kIndisp = "Banco indisponível.";
const char* const kRec = "Recusado.";
const char* const kSoImp = "Importação em lote só na janela de importação, com o banco de TESTE.";
const char* const kOk = "";  // the gate lets the call through

// Maps success to the empty string, so a kOk entry matches a gate that lets the call through.
template <class T>
std::string texto_de(const T& r) {
  return r.ok() ? std::string() : r.erro();
}

// Labels map to kinds by exact, case-sensitive comparison with no trimming or prefix match, so
// "Nova", "nova " and "novas" are all outra, and so is "previa".
TEST(Janelas, TipoDoRotuloComparadoInteiro) {
  struct Caso {
    const char* rotulo;
    TipoJanela tipo;
  } casos[] = {{"principal", TipoJanela::principal}, {"importacao", TipoJanela::importacao},
               {"nova", TipoJanela::nova},           {"Nova", TipoJanela::outra},
               {"nova ", TipoJanela::outra},         {"novas", TipoJanela::outra},
               {"x", TipoJanela::outra},             {"previa-app", TipoJanela::outra},
               {"", TipoJanela::outra},              {"previa", TipoJanela::outra}};
  for (const auto& c : casos) EXPECT_EQ(tipo_da_janela(c.rotulo), c.tipo) << c.rotulo;
  // The numeric values of two kinds are pinned.
  EXPECT_EQ(static_cast<int>(TipoJanela::nova), 3);
  EXPECT_EQ(static_cast<int>(TipoJanela::outra), 4);
}

// One row per label, with and without a database, against every gate. The rows show: "nova" needs
// the database for all but exigir_rotulo_nova, "principal" passes the data gate even without one,
// importação passes only for "importacao" with a database, and any unknown label is refused
// everywhere.
TEST(Janelas, CadaPortaPorRotuloEBanco) {
  struct Caso {
    const char* rotulo;
    bool aberto;
    const char* banco;  // banco_da_janela of the label's kind
    const char* nova;
    const char* com_dados;
    const char* rotulo_nova;
    const char* importacao;
  } casos[] = {
      {"nova", false, kNova, kSem, kSem, kOk, kSoImp},
      {"nova", true, kOk, kOk, kOk, kOk, kSoImp},
      {"importacao", false, kImp, kSem, kSem, kRec, kSoImp},
      {"importacao", true, kOk, kSem, kSem, kRec, kOk},
      {"principal", false, kIndisp, kSem, kOk, kRec, kSoImp},
      {"principal", true, kOk, kSem, kOk, kRec, kSoImp},
      {"Nova", false, kSem, kSem, kSem, kRec, kSoImp},
      {"Nova", true, kSem, kSem, kSem, kRec, kSoImp},
      {"nova ", false, kSem, kSem, kSem, kRec, kSoImp},
      {"nova ", true, kSem, kSem, kSem, kRec, kSoImp},
      {"x", false, kSem, kSem, kSem, kRec, kSoImp},
      {"x", true, kSem, kSem, kSem, kRec, kSoImp},
      {"previa-app", false, kSem, kSem, kSem, kRec, kSoImp},
      {"previa-app", true, kSem, kSem, kSem, kRec, kSoImp},
  };
  Estudio estudio;
  for (const auto& c : casos) {
    // Names the label and database state in any failure from this iteration.
    SCOPED_TRACE(std::string(c.rotulo) + (c.aberto ? " com banco" : " sem banco"));
    EstadoApp e = estudio.estado(c.aberto);
    auto banco = banco_da_janela(e, tipo_da_janela(c.rotulo));
    EXPECT_EQ(texto_de(banco), c.banco);
    if (banco.ok()) {
      EXPECT_EQ(banco.valor(), e.banco);  // the handle held in the state, not a copy
    }
    EXPECT_EQ(texto_de(exigir_janela_nova(e, c.rotulo)), c.nova);
    auto com_dados = exigir_janela_com_dados(e, c.rotulo);
    EXPECT_EQ(texto_de(com_dados), c.com_dados);
    if (com_dados.ok()) {
      // On success the data gate returns the label's kind.
      EXPECT_EQ(*com_dados, tipo_da_janela(c.rotulo));
    }
    EXPECT_EQ(texto_de(exigir_rotulo_nova(c.rotulo)), c.rotulo_nova);
    EXPECT_EQ(texto_de(exigir_janela_importacao(e, c.rotulo)), c.importacao);
  }
}

// Rows the flags of this program never reach, kept because the rules are stated for them.
TEST(Janelas, BandeirasEPrincipalComErroGuardado) {
  // A test-database flag with no database makes both new windows report the database as
  // unavailable, yet exigir_janela_nova still lets "nova" through.
  Estudio estudio;
  EstadoApp teste(servicos_de_teste());
  teste.banco_de_teste = 1;
  EXPECT_EQ(texto_de(banco_da_janela(teste, TipoJanela::nova)), kIndisp);
  EXPECT_EQ(texto_de(banco_da_janela(teste, TipoJanela::importacao)), kIndisp);
  EXPECT_TRUE(exigir_janela_nova(teste, "nova").ok());  // the test database counts as usable

  // With commercial mode off, the new and import windows are refused even with a database, while
  // the main window is not.
  EstadoApp sem_comercial = estudio.estado(true);
  sem_comercial.modo_comercial = 0;
  EXPECT_EQ(texto_de(banco_da_janela(sem_comercial, TipoJanela::nova)), kNova);
  EXPECT_EQ(texto_de(banco_da_janela(sem_comercial, TipoJanela::importacao)), kImp);
  EXPECT_TRUE(banco_da_janela(sem_comercial, TipoJanela::principal).ok());

  EstadoApp com_erro(servicos_de_teste());
  // A stored database error is returned as-is for the main window.
  com_erro.erro_banco = "Erro no banco: disco cheio";
  EXPECT_EQ(texto_de(banco_da_janela(com_erro, TipoJanela::principal)), "Erro no banco: disco cheio");
  // The previa kind has its own refusal text, and outra always gets kSem.
  EXPECT_EQ(texto_de(banco_da_janela(estudio.estado(true), TipoJanela::previa)), "Banco da prévia indisponível.");
  EXPECT_EQ(texto_de(banco_da_janela(estudio.estado(true), TipoJanela::outra)), kSem);
}

// Sizes count bytes, not characters: the text in kSem has 35 characters and 36 bytes, because 'ã'
// takes two bytes in UTF-8; likewise "Banco indisponível." is 19 characters but 20 bytes.
TEST(Janelas, TextosDeRecusaComSeusTamanhos) {
  EXPECT_EQ(std::string(kSemAcessoADados).size(), 36u);
  EXPECT_EQ(std::string(kBancoIndisponivel).size(), 20u);
  EXPECT_EQ(std::string(kBancoPreviaIndisponivel).size(), 31u);
  EXPECT_EQ(std::string(kImportacaoSoTeste).size(), 68u);
  EXPECT_EQ(std::string(kRecusado).size(), 9u);
}

// One command of each gate through the real table, as each label, with and without a studio. Only
// refusals are called: what a body does once its gate lets it through is its own module's test.
TEST(Janelas, ComandosRecusadosPelaPortaDeCadaUm) {
  // The order of these labels is the column order of every expected list below.
  const std::vector<std::string> rotulos = {"nova", "importacao", "principal", "Nova", "nova ", "x", "previa-app"};
  // Account commands refuse with an object holding a code and a message, not a plain text.
  const json recusa_conta = {{"codigo", "recusado"}, {"mensagem", "Esta janela não tem acesso à conta."}};
  struct Caso {
    const char* comando;
    json args;
    // Expected text per label of `rotulos`, first without then with a studio database.
    std::vector<const char*> sem_banco, com_banco;
  };
  const std::vector<Caso> casos = {
      {"doc_ler", {{"colecao", "sistema"}, {"id", "ajustes"}},
       {kNova, kImp, kIndisp, kSem, kSem, kSem, kSem},
       {kOk, kOk, kOk, kSem, kSem, kSem, kSem}},
      {"colecao_listar", {{"colecao", "casais"}},
       {kNova, kImp, kIndisp, kSem, kSem, kSem, kSem},
       {kOk, kOk, kOk, kSem, kSem, kSem, kSem}},
      {"estado_app", json::object(), {kOk, kOk, kOk, kSem, kSem, kSem, kSem}, {kOk, kOk, kOk, kSem, kSem, kSem, kSem}},
      {"arquivo_ler", {{"id", "ab"}}, {kSem, kSem, kOk, kSem, kSem, kSem, kSem}, {kOk, kSem, kOk, kSem, kSem, kSem, kSem}},
      {"copias_listar", json::object(), {kSem, kSem, kOk, kSem, kSem, kSem, kSem}, {kOk, kSem, kOk, kSem, kSem, kSem, kSem}},
      {"arquivos_listar", json::object(), {kSem, kImp, kIndisp, kSem, kSem, kSem, kSem}, {kSem, kOk, kOk, kSem, kSem, kSem, kSem}},
      {"backup_estado", {{"projeto", nullptr}}, {kSem, kSem, kSem, kSem, kSem, kSem, kSem}, {kOk, kSem, kSem, kSem, kSem, kSem, kSem}},
      {"unidades_listar", json::object(), {kSem, kSem, kSem, kSem, kSem, kSem, kSem}, {kOk, kSem, kSem, kSem, kSem, kSem, kSem}},
      {"destino_remover", {{"id", "d-1-0"}}, {kSem, kSem, kSem, kSem, kSem, kSem, kSem}, {kOk, kSem, kSem, kSem, kSem, kSem, kSem}},
      {"nuvem_fila", json::object(), {kSem, kSem, kSem, kSem, kSem, kSem, kSem}, {kOk, kSem, kSem, kSem, kSem, kSem, kSem}},
      {"nova_importar", json::object(), {kSem, kSem, kSem, kSem, kSem, kSem, kSem}, {kOk, kSem, kSem, kSem, kSem, kSem, kSem}},
      {"imp_sessao", json::object(), {kSoImp, kSoImp, kSoImp, kSoImp, kSoImp, kSoImp, kSoImp},
       {kSoImp, kOk, kSoImp, kSoImp, kSoImp, kSoImp, kSoImp}},
      {"atualizacao_verificar", json::object(), {kOk, kRec, kRec, kRec, kRec, kRec, kRec},
       {kOk, kRec, kRec, kRec, kRec, kRec, kRec}},
      {"diagnostico", {{"nivel", "info"}, {"texto", "t"}}, {kOk, kOk, kOk, kSem, kSem, kSem, kSem},
       {kOk, kOk, kOk, kSem, kSem, kSem, kSem}},
  };
  Estudio estudio;
  for (bool aberto : {false, true}) {
    // A fresh shell over the real command table for each database state, so one state's calls
    // cannot affect the other's.
    ShellSemTela shell(tabela_de_comandos(), std::make_shared<EstadoApp>(estudio.estado(aberto)));
    for (const auto& c : casos) {
      const auto& esperados = aberto ? c.com_banco : c.sem_banco;
      // Guards against a row with a missing or extra column, which would shift every expectation.
      ASSERT_EQ(esperados.size(), rotulos.size()) << c.comando;
      for (std::size_t i = 0; i < rotulos.size(); ++i) {
        if (std::string(esperados[i]).empty()) continue;
        SCOPED_TRACE(std::string(c.comando) + " como \"" + rotulos[i] + "\"" + (aberto ? " com banco" : " sem banco"));
        Resposta r = shell.chamar(rotulos[i], c.comando, c.args);
        EXPECT_FALSE(r.ok);
        // The refusal value is the gate's text as a JSON string.
        EXPECT_EQ(r.valor, json(esperados[i]));
      }
    }
    // The account commands answer with an object, and only to their own windows.
    for (const auto& rotulo : rotulos) {
      // "nova" and "principal" are skipped because the account command is not refused for them.
      if (rotulo == "nova" || rotulo == "principal") continue;
      Resposta r = shell.chamar(rotulo, "conta_situacao");
      EXPECT_FALSE(r.ok) << rotulo;
      EXPECT_EQ(r.valor, recusa_conta) << rotulo;
    }
  }
}

}  // namespace
}  // namespace zelt
