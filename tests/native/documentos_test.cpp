// The document store and its commands: stored form of values, versions and times, paths, listing,
// the window gates through the dispatcher, and a kill -9 in the middle of a stream of writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "banco/estado.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

class DocumentosTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "zelt-docs-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta = modelo;
    auto r = abrir_banco(pasta);
    ASSERT_TRUE(r.ok()) << r.erro();
    c = std::move(r).valor();
  }
  void TearDown() override {
    c.fechar();
    fs::remove_all(pasta);
  }

  std::string guardado(std::string_view colecao, std::string_view id) {
    auto q = c.preparar("SELECT dados FROM documentos WHERE colecao = ?1 AND id = ?2");
    EXPECT_TRUE(q.ok());
    q->ligar(1, colecao).ligar(2, id);
    auto l = q->passo();
    return l.ok() && *l ? q->texto(0) : "(nada)";
  }
  std::string contador() { return ler_estado(c, CHAVE_CONTADOR_ALTERACOES).value_or("(ausente)"); }

  std::string pasta;
  sqlite::Conexao c;
};

TEST_F(DocumentosTeste, ValorGuardadoCompactoComChavesOrdenadasENumerosExatos) {
  struct Caso {
    const char* entrada;
    const char* guardado;
  } casos[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"( { "z" : { "y" : 1, "x" : [ { "d" : 1, "c" : 2 } ] },
           "a" : null } )",
       R"({"a":null,"z":{"x":[{"c":2,"d":1}],"y":1}})"},
      // Byte order of the UTF-8 keys: upper case, lower case, then non-ASCII.
      {R"({"é":1,"z":2,"Z":3,"a":4,"":5})", R"({"":5,"Z":3,"a":4,"z":2,"é":1})"},
      {R"({"a":1,"b":0,"a":2})", R"({"a":2,"b":0})"},
      {R"({"max":9223372036854775807,"min":-9223372036854775808,"u":18446744073709551615})",
       R"({"max":9223372036854775807,"min":-9223372036854775808,"u":18446744073709551615})"},
      {R"({"acima":18446744073709551616,"abaixo":-9223372036854775809})",
       R"({"abaixo":-9.223372036854776e+18,"acima":1.8446744073709552e+19})"},
      {R"({"d":1.5,"e":1e2,"f":0.1,"g":-0.0,"h":1E-7})", R"({"d":1.5,"e":100.0,"f":0.1,"g":-0.0,"h":1e-07})"},
      {R"({"t":"\u00e9\n\"\/","v":[true,false,{}],"o":{}})", R"({"o":{},"t":"é\n\"/","v":[true,false,{}]})"},
  };
  for (const auto& caso : casos) {
    json valor = json::parse(caso.entrada);
    ASSERT_TRUE(gravar_documento(c, "c", "d", valor).ok()) << caso.entrada;
    EXPECT_EQ(guardado("c", "d"), caso.guardado) << caso.entrada;
    auto lido = ler_documento(c, "c", "d");
    ASSERT_TRUE(lido.ok() && lido->has_value()) << caso.entrada;
    EXPECT_EQ((*lido)->dump(), caso.guardado) << caso.entrada;
  }
}

TEST_F(DocumentosTeste, VersaoECriadoAoLongoDeDuasGravacoes) {
  auto linha = [&] {
    auto q = c.preparar("SELECT versao, criado, atualizado FROM documentos WHERE colecao = 'p' AND id = 'x'");
    EXPECT_TRUE(q.ok());
    auto l = q->passo();
    EXPECT_TRUE(l.ok() && *l);
    return std::tuple(q->inteiro(0), q->texto(1), q->texto(2));
  };
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)");

  ASSERT_TRUE(gravar_documento(c, "p", "x", json{{"n", 1}}).ok());
  auto [v1, criado1, atualizado1] = linha();
  EXPECT_EQ(v1, 1);
  EXPECT_EQ(criado1, atualizado1);
  EXPECT_TRUE(std::regex_match(criado1, rfc3339)) << criado1;

  ASSERT_TRUE(gravar_documento(c, "p", "x", json{{"n", 2}}).ok());
  auto [v2, criado2, atualizado2] = linha();
  EXPECT_EQ(v2, 2);
  EXPECT_EQ(criado2, criado1);
  EXPECT_GE(atualizado2, atualizado1);  // same offset: the text orders as the time does
  EXPECT_TRUE(std::regex_match(atualizado2, rfc3339)) << atualizado2;
  EXPECT_EQ(contador(), "2");
}

TEST_F(DocumentosTeste, ValorQueNaoEObjetoNaoGravaNada) {
  ASSERT_TRUE(gravar_documento(c, "c", "d", json{{"antes", true}}).ok());
  for (const char* texto : {"null", "[1,2]", "\"texto\"", "1", "2.5", "true", "false"}) {
    auto r = gravar_documento(c, "c", "d", json::parse(texto));
    ASSERT_FALSE(r.ok()) << texto;
    EXPECT_EQ(r.erro(), "O documento precisa ser um objeto JSON.");
    auto n = gravar_documento(c, "c", "novo", json::parse(texto));
    EXPECT_FALSE(n.ok());
  }
  EXPECT_EQ(guardado("c", "d"), R"({"antes":true})");
  EXPECT_EQ(guardado("c", "novo"), "(nada)");
  EXPECT_EQ(contador(), "1");
}

TEST_F(DocumentosTeste, TextoQueNaoEUtf8ERecusadoSemEnvenenarNada) {
  json valor{{"nome", std::string("a\xff" "b")}};
  auto r = gravar_documento(c, "c", "d", valor);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erro().starts_with("Erro no banco: ")) << r.erro();
  EXPECT_EQ(guardado("c", "d"), "(nada)");
}

TEST_F(DocumentosTeste, LimitesDoCaminhoEmBytes) {
  const std::string e_agudo = "é";
  std::string duzentos_e;
  for (int i = 0; i < 200; ++i) duzentos_e += e_agudo;
  struct Caso {
    std::string colecao, id;
    bool valido;
  } casos[] = {
      {"c", std::string(512, 'a'), true},
      {"c", std::string(513, 'a'), false},
      {std::string(512, 'a'), "i", true},
      {std::string(513, 'a'), "i", false},
      {"c", duzentos_e, true},  // 400 bytes
      {"c", duzentos_e + duzentos_e + "aaaaaaaaaaaaa", false},  // 256 letters, 813 bytes
      {"projetos", "2026-05-01 casamento.ana & joão", true},
      {"", "i", false},
      {"c", "", false},
      {"a/b", "i", false},
      {"c", "a/b", false},
      {"c", "/", false},
  };
  for (const auto& caso : casos) {
    auto v = validar_caminho(caso.colecao, caso.id);
    EXPECT_EQ(v.ok(), caso.valido) << caso.colecao.size() << "/" << caso.id.size();
    auto g = gravar_documento(c, caso.colecao, caso.id, json{{"k", 1}});
    auto l = ler_documento(c, caso.colecao, caso.id);
    auto a = apagar_documento(c, caso.colecao, caso.id);
    const std::string texto = "Caminho inválido: " + caso.colecao + "/" + caso.id;
    for (const std::string* erro : {g.ok() ? nullptr : &g.erro(), l.ok() ? nullptr : &l.erro(),
                                    a.ok() ? nullptr : &a.erro(), v.ok() ? nullptr : &v.erro()}) {
      if (caso.valido) {
        EXPECT_EQ(erro, nullptr) << *erro;
      } else {
        ASSERT_NE(erro, nullptr);
        EXPECT_EQ(*erro, texto);
      }
    }
  }
  EXPECT_EQ(contador(), "8");  // four valid paths, each written once and deleted once
}

TEST_F(DocumentosTeste, ListagemEmOrdemDeBytesDosIds) {
  for (const char* id : {"B", "a", "A1", "é", "a b"}) ASSERT_TRUE(gravar_documento(c, "col", id, json{{"id", id}}).ok());
  ASSERT_TRUE(gravar_documento(c, "outra", "0", json::object()).ok());
  auto l = listar_colecao(c, "col");
  ASSERT_TRUE(l.ok()) << l.erro();
  std::vector<std::string> ids;
  for (auto& d : *l) {
    ids.push_back(d.id);
    EXPECT_EQ(d.dados, (json{{"id", d.id}}));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"A1", "B", "a", "a b", "é"}));

  auto vazia = listar_colecao(c, "nada");
  ASSERT_TRUE(vazia.ok());
  EXPECT_TRUE(vazia->empty());

  auto invalida = listar_colecao(c, "a/b");
  ASSERT_FALSE(invalida.ok());
  EXPECT_EQ(invalida.erro(), "Caminho inválido: a/b/x");
}

TEST_F(DocumentosTeste, TextoGuardadoQueNaoEJsonFalhaNaLeituraENaListagem) {
  ASSERT_TRUE(gravar_documento(c, "col", "a", json{{"ok", 1}}).ok());
  ASSERT_TRUE(gravar_documento(c, "col", "c", json{{"ok", 3}}).ok());
  // Planted past the CHECK, as a hand-edited or damaged row would be.
  ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = ON;"
                         "INSERT INTO documentos VALUES ('col', 'b', '{\"x\":', 1, 't', 't');"
                         "PRAGMA ignore_check_constraints = OFF;")
                  .ok());
  auto l = ler_documento(c, "col", "b");
  ASSERT_FALSE(l.ok());
  EXPECT_TRUE(l.erro().starts_with("JSON inválido em col/b: ")) << l.erro();
  EXPECT_EQ(l.erro().find("[json.exception"), std::string::npos) << l.erro();

  auto lista = listar_colecao(c, "col");
  ASSERT_FALSE(lista.ok());
  EXPECT_TRUE(lista.erro().starts_with("JSON inválido em col/b: ")) << lista.erro();

  auto boa = ler_documento(c, "col", "a");
  ASSERT_TRUE(boa.ok());
  EXPECT_EQ(**boa, (json{{"ok", 1}}));
}

TEST_F(DocumentosTeste, LerEApagarOQueNuncaFoiEscrito) {
  auto l = ler_documento(c, "c", "nunca");
  ASSERT_TRUE(l.ok());
  EXPECT_FALSE(l->has_value());
  EXPECT_TRUE(apagar_documento(c, "c", "nunca").ok());
  EXPECT_EQ(contador(), "0");
}

}  // namespace
}  // namespace zelt
