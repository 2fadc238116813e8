// The document store and its commands: stored form of values, versions and times, paths, listing,
// the window gates through the dispatcher, and a kill -9 in the middle of a stream of writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include <sqlite3.h>

#include "apoio/filhos.hpp"
#include "apoio/pasta_temp.hpp"
#include "app/ponte.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "banco/estado.hpp"
#include "banco/texto_conferido.hpp"
#include "comandos/tabela.hpp"
#include "conta/ativo.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under the system's temporary directory with a database opened in
// it by abrir_banco; the connection member is the test's direct handle on it. TearDown closes that
// connection and only then removes the folder with every file in it.
class DocumentosTeste : public ::testing::Test {
 protected:
  // mkdtemp rewrites the trailing XXXXXX inside the string's own buffer, so after the call modelo
  // holds the path of the folder it created. A null return fails the setup before any database is
  // opened.
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "zelt-docs-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta = modelo;
    // abrir_banco is given the folder, not a file path. The connection is moved out of the result,
    // so r is not used after this.
    auto r = abrir_banco(pasta);
    ASSERT_TRUE(r.ok()) << r.erro();
    c = std::move(r).valor();
  }
  void TearDown() override {
    // The connection is closed before remove_all deletes the folder and the database files in it.
    c.fechar();
    fs::remove_all(pasta);
  }

  // Reads the raw stored text of one row with plain SQL, around ler_documento, so a test can
  // compare the exact bytes that were written or planted. A missing row or a failed step yields
  // "(nada)", which no stored object text can equal.
  std::string guardado(std::string_view colecao, std::string_view id) {
    auto q = c.preparar("SELECT dados FROM documentos WHERE colecao = ?1 AND id = ?2");
    EXPECT_TRUE(q.ok());
    q->ligar(1, colecao).ligar(2, id);
    auto l = q->passo();
    return l.ok() && *l ? q->texto(0) : "(nada)";
  }
  // The change counter as the estado table keeps it. "(ausente)" marks a missing key, so a
  // comparison with a number like "0" or "2" fails loudly instead of matching an empty value.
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
    // The write must succeed for every case, whatever the spacing, key order or number form of the
    // input.
    ASSERT_TRUE(gravar_documento(c, "c", "d", valor).ok()) << caso.entrada;
    // The row's text is compared before any read, so what is checked is what reached the table,
    // not what a read rebuilds.
    EXPECT_EQ(guardado("c", "d"), caso.guardado) << caso.entrada;
    auto lido = ler_documento(c, "c", "d");
    ASSERT_TRUE(lido.ok() && lido->has_value()) << caso.entrada;
    // Reading back and dumping gives the same text as the stored one, so the stored form is also
    // the form a reader sees.
    EXPECT_EQ((*lido)->dump(), caso.guardado) << caso.entrada;
  }
}

TEST_F(DocumentosTeste, VersaoECriadoAoLongoDeDuasGravacoes) {
  // Reads version, creation time and update time of p/x in one row; a missing row fails the
  // expectations here and the returned values are then meaningless.
  auto linha = [&] {
    auto q = c.preparar("SELECT versao, criado, atualizado FROM documentos WHERE colecao = 'p' AND id = 'x'");
    EXPECT_TRUE(q.ok());
    auto l = q->passo();
    EXPECT_TRUE(l.ok() && *l);
    return std::tuple(q->inteiro(0), q->texto(1), q->texto(2));
  };
  // RFC 3339 with an optional fraction of exactly 3, 6 or 9 digits and a numeric offset; a "Z"
  // suffix would not match.
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)");

  ASSERT_TRUE(gravar_documento(c, "p", "x", json{{"n", 1}}).ok());
  auto [v1, criado1, atualizado1] = linha();
  // The first write creates version 1 and sets both times to the same text.
  EXPECT_EQ(v1, 1);
  EXPECT_EQ(criado1, atualizado1);
  EXPECT_TRUE(std::regex_match(criado1, rfc3339)) << criado1;

  ASSERT_TRUE(gravar_documento(c, "p", "x", json{{"n", 2}}).ok());
  auto [v2, criado2, atualizado2] = linha();
  // The second write moves the version to 2 and keeps the creation time; only the update time may
  // change.
  EXPECT_EQ(v2, 2);
  EXPECT_EQ(criado2, criado1);
  EXPECT_GE(atualizado2, atualizado1);  // same offset: the text orders as the time does
  EXPECT_TRUE(std::regex_match(atualizado2, rfc3339)) << atualizado2;
  // Two successful writes, two counted changes.
  EXPECT_EQ(contador(), "2");
}

TEST_F(DocumentosTeste, ValorQueNaoEObjetoNaoGravaNada) {
  // A first valid document, so the refusals below are tried both over an existing row and at a new
  // path.
  ASSERT_TRUE(gravar_documento(c, "c", "d", json{{"antes", true}}).ok());
  for (const char* texto : {"null", "[1,2]", "\"texto\"", "1", "2.5", "true", "false"}) {
    auto r = gravar_documento(c, "c", "d", json::parse(texto));
    // Every kind of JSON value that is not an object is refused with the same text, before
    // anything touches the table.
    ASSERT_FALSE(r.ok()) << texto;
    EXPECT_EQ(r.erro(), "O documento precisa ser um objeto JSON.");
    // The same value at a path that does not exist is also refused, so no row is created for it.
    auto n = gravar_documento(c, "c", "novo", json::parse(texto));
    EXPECT_FALSE(n.ok());
  }
  // The earlier document is untouched and no row was created; the counter still shows only the
  // first write.
  EXPECT_EQ(guardado("c", "d"), R"({"antes":true})");
  EXPECT_EQ(guardado("c", "novo"), "(nada)");
  EXPECT_EQ(contador(), "1");
}

TEST_F(DocumentosTeste, TextoQueNaoEUtf8ERecusadoSemEnvenenarNada) {
  // The byte 0xff cannot begin a UTF-8 sequence, so the string value is not valid UTF-8.
  json valor{{"nome", std::string("a\xff" "b")}};
  auto r = gravar_documento(c, "c", "d", valor);
  ASSERT_FALSE(r.ok());
  // The refusal comes from the database layer, shown by the "Erro no banco: " prefix, and leaves
  // no row behind.
  EXPECT_TRUE(r.erro().starts_with("Erro no banco: ")) << r.erro();
  EXPECT_EQ(guardado("c", "d"), "(nada)");
}

// Collection and id are each limited to 512 bytes, counted in bytes and not in characters: 200
// copies of "é" are 400 bytes and pass, while 400 copies plus 13 letters are 813 bytes and fail.
// Empty parts and any "/" in either part are refused.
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
  // Each path is checked by validar_caminho and also written, read and deleted, so all four entry
  // points must agree on what a valid path is.
  for (const auto& caso : casos) {
    auto v = validar_caminho(caso.colecao, caso.id);
    EXPECT_EQ(v.ok(), caso.valido) << caso.colecao.size() << "/" << caso.id.size();
    auto g = gravar_documento(c, caso.colecao, caso.id, json{{"k", 1}});
    auto l = ler_documento(c, caso.colecao, caso.id);
    auto a = apagar_documento(c, caso.colecao, caso.id);
    const std::string texto = "Caminho inválido: " + caso.colecao + "/" + caso.id;
    // Each pointer is null for a success and points at the error text for a failure, so one loop
    // checks all four results.
    for (const std::string* erro : {g.ok() ? nullptr : &g.erro(), l.ok() ? nullptr : &l.erro(),
                                    a.ok() ? nullptr : &a.erro(), v.ok() ? nullptr : &v.erro()}) {
      if (caso.valido) {
        // The message after << is only evaluated when the expectation fails, that is when erro is
        // not null, so dereferencing it here is only done for a real error.
        EXPECT_EQ(erro, nullptr) << *erro;
      } else {
        ASSERT_NE(erro, nullptr);
        // An invalid path gives the same text from every entry point: "Caminho inválido: " then
        // collection, "/" and id.
        EXPECT_EQ(*erro, texto);
      }
    }
  }
  EXPECT_EQ(contador(), "8");  // four valid paths, each written once and deleted once
}

TEST_F(DocumentosTeste, ListagemEmOrdemDeBytesDosIds) {
  // Ids picked so byte order differs from alphabetical order: uppercase ASCII sorts before
  // lowercase, "a" before "a b" as its prefix, and "é" last because its first UTF-8 byte is above
  // every ASCII byte.
  for (const char* id : {"B", "a", "A1", "é", "a b"}) ASSERT_TRUE(gravar_documento(c, "col", id, json{{"id", id}}).ok());
  // A document in another collection that must not appear in the listing of "col".
  ASSERT_TRUE(gravar_documento(c, "outra", "0", json::object()).ok());
  auto l = listar_colecao(c, "col");
  ASSERT_TRUE(l.ok()) << l.erro();
  std::vector<std::string> ids;
  for (auto& d : *l) {
    ids.push_back(d.id);
    // Each document holds its own id, so the check also proves each value comes back with its own
    // id.
    EXPECT_EQ(d.dados, (json{{"id", d.id}}));
  }
  // The listing is ordered by the ids' bytes, not by insertion order.
  EXPECT_EQ(ids, (std::vector<std::string>{"A1", "B", "a", "a b", "é"}));

  // A collection with no rows lists as an empty success, not as an error.
  auto vazia = listar_colecao(c, "nada");
  ASSERT_TRUE(vazia.ok());
  EXPECT_TRUE(vazia->empty());

  auto invalida = listar_colecao(c, "a/b");
  ASSERT_FALSE(invalida.ok());
  // The collection is checked as part of a path whose id is "x", so the error text names the path
  // "a/b/x".
  EXPECT_EQ(invalida.erro(), "Caminho inválido: a/b/x");
}

// Rows planted past the CHECK, as a damaged sector or a hand edit leaves them: each one fails its own
// read with what is wrong in Portuguese first (the reader's English after it), the listing that
// passes texts on names it in its place and goes on, nothing is ever written over it, and only a
// removal takes it away.
TEST_F(DocumentosTeste, TextoGuardadoQueNaoEJsonFicaDeLadoComoEsta) {
  // Each planted row has its own id, the raw text to store, and the start of the explanation its
  // read must give.
  struct Caso {
    const char* id;
    std::string texto;
    std::string explicacao;  // what follows "… inválido em col/{id}: "
  } casos[] = {
      {"b-cortado", "{\"x\":", "o texto guardado não é um JSON completo e válido. Texto técnico: "},
      {"c-byte", "{\"t\":\"a\x80\"}", "o texto guardado tem bytes que não formam texto UTF-8 válido. Texto técnico: "},
      {"d-metade", "{\"t\":\"\xc3\"}", "o texto guardado tem bytes que não formam texto UTF-8 válido. Texto técnico: "},
      {"e-fundo", std::string(600, '[') + std::string(600, ']'), "aninhamento acima de 512 níveis"},
      // JSON, but not an object: no document was ever written so.
      {"g-texto", "\"Lume Filmes\"", "o texto guardado é JSON, mas é um texto entre aspas, e não um objeto"},
      {"h-lista", " [1,2]", "o texto guardado é JSON, mas é uma lista, e não um objeto"},
      {"i-nulo", "null", "o texto guardado é JSON, mas é o valor null, e não um objeto"},
  };
  // Two good documents whose ids sort before and among the damaged ones, so the listing shows good
  // rows both before and after damaged ones.
  for (const char* id : {"a", "f"}) ASSERT_TRUE(gravar_documento(c, "col", id, json{{"ok", id}}).ok());
  // With CHECK constraints ignored the INSERTs below can store texts the table would otherwise
  // refuse; they are switched back on right after, so later writes are checked again.
  ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = ON").ok());
  for (const auto& caso : casos) {
    // Planted rows get version 3, which the version sum further down counts.
    auto q = c.preparar("INSERT INTO documentos VALUES ('col', ?1, ?2, 3, 'criado', 'atualizado')");
    ASSERT_TRUE(q.ok());
    q->ligar(1, std::string_view(caso.id)).ligar(2, caso.texto);
    ASSERT_TRUE(q->executar().ok());
  }
  ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = OFF").ok());
  // Snapshot of the counter after the planting, so later comparisons only see changes made by the
  // store's own calls.
  const std::string antes = contador();

  std::string lista;
  std::vector<std::string> erros;
  // The first callback writes a prefix for each good row before anexar_colecao appends its stored
  // text unchanged; the second receives each damaged row with its error, writes a marker in its
  // place and collects the error, and the listing goes on.
  auto r = anexar_colecao(
      c, "col", lista, [](std::string& s, std::string_view id, std::int64_t) { s += std::string("|") + std::string(id) + "="; },
      [&](std::string& s, std::string_view id, const std::string& erro, std::string_view) {
        s += "(de lado)";
        erros.push_back(std::string(id) + ": " + erro);
      });
  ASSERT_TRUE(r.ok()) << r.erro();
  // Good rows pass their stored text through and damaged rows show the marker, all in id byte
  // order.
  EXPECT_EQ(lista, R"(|a={"ok":"a"}|b-cortado=(de lado)|c-byte=(de lado)|d-metade=(de lado)|e-fundo=(de lado)|f={"ok":"f"})"
                   R"(|g-texto=(de lado)|h-lista=(de lado)|i-nulo=(de lado))");
  // One error per planted row; the damaged ids sort in the same order as casos, so erros[i]
  // belongs to casos[i].
  ASSERT_EQ(erros.size(), std::size(casos));
  // The listing that builds values still refuses as a whole.
  EXPECT_FALSE(listar_colecao(c, "col").ok());

  // For each damaged row: its read fails, existence still holds, a write over it is refused, and
  // its bytes stay as planted.
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const auto& caso = casos[i];
    auto l = ler_documento(c, "col", caso.id);
    ASSERT_FALSE(l.ok()) << caso.id;
    // Ids before "g" hold texts that do not parse, and their errors start with "JSON"; "g-", "h-"
    // and "i-" parse but are not objects, and start with "Documento". For "c-byte" the expected
    // start is "JSON inválido em col/c-byte: " followed by the UTF-8 explanation.
    const std::string inicio = std::string(caso.id[0] < 'g' ? "JSON" : "Documento") + " inválido em col/" +
                               std::string(caso.id) + ": " + caso.explicacao;
    EXPECT_TRUE(l.erro().starts_with(inicio)) << l.erro();
    // The JSON library's own exception tag must not leak into the text shown.
    EXPECT_EQ(l.erro().find("[json.exception"), std::string::npos) << l.erro();
    // The listing's callback got exactly the text the single read gives.
    EXPECT_EQ(erros[i], std::string(caso.id) + ": " + l.erro());

    // Existence only looks at the row, so a damaged document still counts as present.
    auto existe = existe_documento(c, "col", caso.id);
    ASSERT_TRUE(existe.ok());
    EXPECT_TRUE(*existe);
    // A write over a damaged row is refused with a text that names the path and tells to restore
    // or remove it.
    auto g = gravar_documento(c, "col", caso.id, json{{"novo", 1}});
    ASSERT_FALSE(g.ok()) << caso.id;
    EXPECT_EQ(g.erro(), "O documento col/" + std::string(caso.id) +
                            " está danificado e ficou de lado como está: nada foi gravado sobre ele. Restaure uma "
                            "cópia de segurança ou remova o documento.");
    // The planted bytes are still there exactly as they were.
    EXPECT_TRUE(guardado("col", caso.id) == caso.texto) << caso.id;
  }
  EXPECT_EQ(contador(), antes) << "no write reached the table";
  // Two good documents at version 1 plus seven planted rows at version 3: 2 + 21 = 23, so no
  // version moved either.
  EXPECT_EQ(*c.consultar_inteiro("SELECT sum(versao) FROM documentos WHERE colecao = 'col'"), 2 + 3 * std::ssize(casos));

  // Good documents are written as ever; a removal takes a damaged one away, and the path is free again.
  ASSERT_TRUE(gravar_documento(c, "col", "a", json{{"ok", 2}}).ok());
  // Deleting is the one operation a damaged document accepts; after it the path is free and takes
  // a normal write.
  ASSERT_TRUE(apagar_documento(c, "col", "c-byte").ok());
  EXPECT_FALSE(*existe_documento(c, "col", "c-byte"));
  ASSERT_TRUE(gravar_documento(c, "col", "c-byte", json{{"de", "novo"}}).ok());
  EXPECT_EQ(guardado("col", "c-byte"), R"({"de":"novo"})");
  EXPECT_FALSE(*existe_documento(c, "col", "nunca"));
  // An invalid path is an error for the existence check too, not a plain "absent".
  EXPECT_FALSE(existe_documento(c, "col", "a/b").ok());
}

TEST_F(DocumentosTeste, LerEApagarOQueNuncaFoiEscrito) {
  // Reading a path never written is a success holding no value, not an error.
  auto l = ler_documento(c, "c", "nunca");
  ASSERT_TRUE(l.ok());
  EXPECT_FALSE(l->has_value());
  // Deleting something absent succeeds and counts no change, so the counter stays at "0".
  EXPECT_TRUE(apagar_documento(c, "c", "nunca").ok());
  EXPECT_EQ(contador(), "0");
}

// The compare-and-write, case by case from one starting state: "d" stored at version 2, "ruim" a
// stored text that does not read. Only a write over the version stored (or over nothing, for 0)
// happens; any other answers what is stored, and changes nothing, the counter included.
TEST_F(DocumentosTeste, GravarNaVersaoSoSobreAVersaoLida) {
  // One call per case against the same starting state: the id, the version the caller claims to
  // have read, and the expected outcome.
  struct Caso {
    const char* id;
    std::int64_t lida;
    bool gravado;
    std::int64_t versao;    // the new one, or the stored one
    const char* guardado;   // the stored text afterwards
    const char* erro;       // the start of the refusal, or null
  } casos[] = {
      {"d", 2, true, 3, R"({"meu":1})", nullptr},
      {"d", 1, false, 2, R"({"n":2})", nullptr},          // read before the last write
      {"d", 3, false, 2, R"({"n":2})", nullptr},          // a version never stored
      {"d", 0, false, 2, R"({"n":2})", nullptr},          // read as absent, stored meanwhile
      {"novo", 0, true, 1, R"({"meu":1})", nullptr},
      {"novo", 4, false, 0, "(nada)", nullptr},           // read, then removed
      {"d", -1, false, 0, R"({"n":2})", "Versão inválida do documento c/d."},
      {"ruim", 1, false, 0, "{", "O documento c/ruim está danificado"},
  };
  // Every case rebuilds the starting state, so no case sees what another wrote.
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.id) + " lida " + std::to_string(caso.lida));
    // The table is emptied with plain SQL, outside the store.
    ASSERT_TRUE(c.executar("DELETE FROM documentos").ok());
    ASSERT_TRUE(gravar_documento(c, "c", "d", json{{"n", 1}}).ok());
    // Two writes leave c/d at version 2 holding {"n":2}.
    ASSERT_TRUE(gravar_documento(c, "c", "d", json{{"n", 2}}).ok());
    ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = ON").ok());
    // A damaged row "ruim" at version 1, planted past the CHECK, to test writing over the version
    // of a text that does not read.
    ASSERT_TRUE(c.executar("INSERT INTO documentos VALUES ('c', 'ruim', '{', 1, 't', 't')").ok());
    ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = OFF").ok());
    const std::string antes = contador();

    // The write only happens when caso.lida matches the stored version, or is 0 and nothing is
    // stored. For example d read at 1 while 2 is stored: nothing written, and the reply carries
    // version 2 and {"n":2}.
    auto r = gravar_documento_na_versao(c, "c", caso.id, json{{"meu", 1}}, caso.lida);
    if (caso.erro) {
      ASSERT_FALSE(r.ok());
      // A negative version and a damaged row are errors, not a refused compare.
      EXPECT_TRUE(r.erro().starts_with(caso.erro)) << r.erro();
    } else {
      ASSERT_TRUE(r.ok()) << r.erro();
      EXPECT_EQ(r->gravado, caso.gravado);
      EXPECT_EQ(r->versao, caso.versao);
      // What a refused write hands back is what is stored.
      if (!r->gravado) {
        // A stored version above 0 means the reply carries the stored document; 0 means nothing is
        // stored and the reply has no value.
        if (caso.versao > 0) {
          EXPECT_EQ(r->atual, json({{"n", 2}}));
        } else {
          EXPECT_FALSE(r->atual.has_value());
        }
      }
    }
    EXPECT_EQ(guardado("c", caso.id), caso.guardado);
    // The counter moves if and only if the write happened.
    EXPECT_EQ(contador() != antes, caso.gravado);
    // sqlite3_next_stmt walks every prepared statement of the connection; none may be left
    // mid-step after the call, whether it wrote, refused or failed.
    for (sqlite3_stmt* st = sqlite3_next_stmt(c.bruto(), nullptr); st != nullptr; st = sqlite3_next_stmt(c.bruto(), st))
      EXPECT_FALSE(sqlite3_stmt_busy(st)) << sqlite3_sql(st);
  }
}

// Another connection to the same file writes between this one's read and its write: the write is
// refused and hands back the other's document. Then two connections, each in its own thread, add to
// one counter by read, compare-and-write and retry: no addition is lost.
TEST_F(DocumentosTeste, OutraConexaoEntreLeituraEEscritaNaoEApagada) {
  // A second connection to the same database file, as another process or thread would hold.
  auto outra = abrir_banco(pasta);
  ASSERT_TRUE(outra.ok()) << outra.erro();
  // Both connections wait up to 10 s for the other's lock, so concurrent writes queue instead of
  // failing at once as busy.
  ASSERT_TRUE(outra->tempo_de_espera(10'000).ok());
  ASSERT_TRUE(c.tempo_de_espera(10'000).ok());
  // c creates the document at version 1.
  ASSERT_TRUE(gravar_documento(c, "c", "n", json{{"n", 0}, {"nome", "A"}}).ok());
  // The other connection writes over version 1 first and moves it to 2.
  auto lida = gravar_documento_na_versao(*outra, "c", "n", json{{"n", 0}, {"nome", "B"}}, 1);
  ASSERT_TRUE(lida.ok() && lida->gravado);
  // c's write over the same version 1 is now stale: refused, with version 2 and the other's
  // document in the reply.
  auto minha = gravar_documento_na_versao(c, "c", "n", json{{"n", 0}, {"nome", "A2"}}, 1);
  ASSERT_TRUE(minha.ok()) << minha.erro();
  EXPECT_FALSE(minha->gravado);
  EXPECT_EQ(minha->versao, 2);
  EXPECT_EQ(minha->atual, json({{"n", 0}, {"nome", "B"}}));
  EXPECT_EQ(guardado("c", "n"), R"({"n":0,"nome":"B"})");

  constexpr int kPorConexao = 25;
  // Each addition reads value and version, writes over that version and retries when the other
  // connection wrote in between.
  auto somar = [&](sqlite::Conexao& cx, std::string& erro) {
    for (int i = 0; i < kPorConexao; ++i) {
      for (int tentativa = 0;; ++tentativa) {
        // A bound on retries so a run where writes never get through ends with an error instead of
        // hanging.
        if (tentativa > 1000) { erro = "tentativas demais"; return; }
        auto q = cx.preparar("SELECT dados, versao FROM documentos WHERE colecao = 'c' AND id = 'n'");
        if (!q.ok() || !q->passo().ok()) { erro = "leitura"; return; }
        json v = json::parse(q->texto(0));
        const std::int64_t versao = q->inteiro(1);
        // The read statement is reset before the write, so the connection does not keep an open
        // read while it asks for the write.
        q->reiniciar();
        v["n"] = v["n"].get<int>() + 1;
        auto g = gravar_documento_na_versao(cx, "c", "n", v, versao);
        if (!g.ok()) { erro = g.erro(); return; }
        // Only a write that went through counts; a refused one reads again.
        if (g->gravado) break;
      }
    }
  };
  std::string erro_a, erro_b;
  std::thread a([&] { somar(c, erro_a); });
  std::thread b([&] { somar(*outra, erro_b); });
  a.join();
  b.join();
  EXPECT_EQ(erro_a, "");
  EXPECT_EQ(erro_b, "");
  auto fim = ler_documento(c, "c", "n");
  ASSERT_TRUE(fim.ok() && fim->has_value());
  // 25 additions from each connection: exactly 50, so no addition was lost between read and write.
  EXPECT_EQ((**fim)["n"], 2 * kPorConexao);
}

// Several documents over the versions read, in one step: all written or none, whatever the reason
// one is not (moved on, removed, damaged, a bad path, the same one twice).
TEST_F(DocumentosTeste, VariosNaVersaoTodosOuNenhum) {
  // A batch of documents, each with the version read; written means the new versions, refused
  // means the indexes that moved on, or an error text.
  struct Caso {
    const char* nome;
    std::vector<DocumentoNaVersao> docs;
    bool gravado;
    std::vector<std::int64_t> versoes;  // written: the new ones
    std::vector<std::size_t> movidos;   // not written: the indexes named
    const char* erro;                   // the start of a refusal, or null
  };
  const json meu = {{"meu", 1}};
  // Starting state for each case: s/a at version 2, s/b at version 1, s/ruim damaged. In "o
  // segundo mudou" b is claimed at 0 while 1 is stored, so index 1 is reported and a, although
  // current, is not written either.
  const std::vector<Caso> casos = {
      {"todos nas versões lidas", {{"s", "a", meu, 2}, {"s", "b", meu, 1}, {"s", "novo", meu, 0}}, true, {3, 2, 1}, {}, nullptr},
      {"o segundo mudou", {{"s", "a", meu, 2}, {"s", "b", meu, 0}}, false, {}, {1}, nullptr},
      {"os dois mudaram", {{"s", "a", meu, 1}, {"s", "b", meu, 2}}, false, {}, {0, 1}, nullptr},
      {"um removido", {{"s", "a", meu, 2}, {"s", "sumiu", meu, 3}}, false, {}, {1}, nullptr},
      {"um danificado", {{"s", "a", meu, 2}, {"s", "ruim", meu, 1}}, false, {}, {}, "O documento s/ruim está danificado"},
      {"caminho inválido", {{"s", "a", meu, 2}, {"s", "x/y", meu, 0}}, false, {}, {}, "Caminho inválido"},
      {"o mesmo duas vezes", {{"s", "a", meu, 2}, {"s", "a", meu, 2}}, false, {}, {}, "O documento s/a aparece duas vezes"},
      {"valor que não é objeto", {{"s", "a", meu, 2}, {"s", "b", json::array(), 1}}, false, {}, {}, "O documento precisa ser"},
  };
  // Every case starts from the same state, built below.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ASSERT_TRUE(c.executar("DELETE FROM documentos").ok());
    ASSERT_TRUE(gravar_documento(c, "s", "a", json{{"n", 1}}).ok());
    ASSERT_TRUE(gravar_documento(c, "s", "a", json{{"n", 2}}).ok());
    ASSERT_TRUE(gravar_documento(c, "s", "b", json{{"n", 1}}).ok());
    ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = ON").ok());
    ASSERT_TRUE(c.executar("INSERT INTO documentos VALUES ('s', 'ruim', '{', 1, 't', 't')").ok());
    ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = OFF").ok());
    const std::string antes = contador();

    // One call for the whole batch; it either writes every document or none.
    auto r = gravar_documentos_na_versao(c, caso.docs);
    if (caso.erro) {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.erro().starts_with(caso.erro)) << r.erro();
    } else {
      ASSERT_TRUE(r.ok()) << r.erro();
      EXPECT_EQ(r->gravado, caso.gravado);
      EXPECT_EQ(r->versoes, caso.versoes);
      std::vector<std::size_t> movidos;
      // Each moved entry gives its index in the batch and what is stored now.
      for (const auto& m : r->movidos) {
        movidos.push_back(m.indice);
        // What is stored now, for the caller to merge onto.
        const std::string& id = caso.docs[m.indice].id;
        // "sumiu" never existed, so it moved to "nothing stored": version 0 and no value.
        if (id == "sumiu") {
          EXPECT_EQ(m.versao, 0);
          EXPECT_FALSE(m.atual.has_value());
        } else {
          // a is stored at version 2 with {"n":2}, b at version 1 with {"n":1}.
          EXPECT_EQ(m.versao, id == "a" ? 2 : 1);
          EXPECT_EQ(m.atual, json({{"n", id == "a" ? 2 : 1}}));
        }
      }
      EXPECT_EQ(movidos, caso.movidos);
    }
    // Both documents change together or neither changes, with the counter following.
    const bool gravado = r.ok() && r->gravado;
    EXPECT_EQ(guardado("s", "a"), gravado ? R"({"meu":1})" : R"({"n":2})");
    EXPECT_EQ(guardado("s", "b"), gravado ? R"({"meu":1})" : R"({"n":1})");
    EXPECT_EQ(contador() != antes, gravado);
    // No transaction is left open by any outcome, refused or failed included.
    EXPECT_FALSE(c.em_transacao());
  }
}

// Two connections to one file, each in its own thread, raise a pair of documents together by
// read, write-both-over-the-versions-read and retry: the pair never disagrees and no raise is lost.
// The write lock is taken before the checks, so a pair read by one is never half-replaced by the other.
TEST_F(DocumentosTeste, VariosNaVersaoEntreDuasConexoes) {
  // Two connections raising x and y together; each pair read must be equal, and both end at the
  // total.
  auto outra = abrir_banco(pasta);
  ASSERT_TRUE(outra.ok()) << outra.erro();
  ASSERT_TRUE(outra->tempo_de_espera(10'000).ok());
  ASSERT_TRUE(c.tempo_de_espera(10'000).ok());
  // The pair starts equal at 0.
  ASSERT_TRUE(gravar_documento(c, "p", "x", json{{"n", 0}}).ok());
  ASSERT_TRUE(gravar_documento(c, "p", "y", json{{"n", 0}}).ok());

  constexpr int kPorConexao = 25;
  auto somar = [&](sqlite::Conexao& cx, std::string& erro) {
    for (int i = 0; i < kPorConexao; ++i) {
      for (int tentativa = 0;; ++tentativa) {
        if (tentativa > 1000) { erro = "tentativas demais"; return; }
        // One statement reads one snapshot: two would let the other connection's write land between them.
        std::vector<DocumentoNaVersao> docs;
        {
          // ORDER BY id puts x before y in every read.
          auto q = cx.preparar("SELECT id, dados, versao FROM documentos WHERE colecao = 'p' AND id IN ('x', 'y') ORDER BY id");
          if (!q.ok()) { erro = "leitura"; return; }
          for (;;) {
            auto p = q->passo();
            if (!p.ok()) { erro = "leitura"; return; }
            if (!*p) break;
            json v = json::parse(q->texto(1));
            v["n"] = v["n"].get<int>() + 1;
            docs.push_back({"p", q->texto(0), v, q->inteiro(2)});
          }
        }
        // Both rows must be read, or the pair write has nothing to compare.
        if (docs.size() != 2) { erro = "par incompleto lido"; return; }
        // Both values are raised by one, so they are equal only if the two rows read were equal.
        if (docs[0].valor != docs[1].valor) { erro = "par desigual lido"; return; }
        // Both documents are written over the versions read, or neither; a refused pair is read
        // again.
        auto g = gravar_documentos_na_versao(cx, docs);
        if (!g.ok()) { erro = g.erro(); return; }
        if (g->gravado) break;
      }
    }
  };
  std::string erro_a, erro_b;
  std::thread a([&] { somar(c, erro_a); });
  std::thread b([&] { somar(*outra, erro_b); });
  a.join();
  b.join();
  EXPECT_EQ(erro_a, "");
  EXPECT_EQ(erro_b, "");
  // 25 raises from each connection make 50 for x, and y agrees with it.
  EXPECT_EQ(guardado("p", "x"), R"({"n":)" + std::to_string(2 * kPorConexao) + "}");
  EXPECT_EQ(guardado("p", "y"), guardado("p", "x"));
}

// --- The commands through the dispatcher, as the pages call them.

class ComandosDocumentosTeste : public DocumentosTeste {
 protected:
  // The base fixture's connection is moved into the database object the shell uses, so the
  // commands below go through the dispatcher on the same file.
  void SetUp() override {
    DocumentosTeste::SetUp();
    estado = std::make_shared<EstadoApp>(servicos_de_teste());
    estado->pasta_dados = pasta;
    estado->banco = std::make_shared<BancoZuduvaz>(std::move(c));
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }
  void TearDown() override {
    // The shell goes first, then the state it was built with, then the base fixture closes and
    // removes the folder.
    shell.reset();
    estado.reset();
    DocumentosTeste::TearDown();
  }

  // The label names the calling window; each window kind decides which commands it may run.
  Resposta chamar(const std::string& rotulo, const std::string& nome, json args = json::object()) {
    return shell->chamar(rotulo, nome, std::move(args));
  }
  // The reply as the page receives it; the envelope that takes the reply over gives the same bytes.
  std::string envelope(const Resposta& r) {
    // The envelope is the text the page gets: {"ok": value} or {"erro": text}.
    std::string e = Ponte::envelope(r);
    EXPECT_EQ(Ponte::envelope(Resposta(r)), e);
    return e;
  }

  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> shell;
};

TEST_F(ComandosDocumentosTeste, JanelaNovaGravaLeListaEApaga) {
  // A write replies {"ok":null}; the nested keys are stored sorted, as the read below shows.
  auto g = chamar("nova", "doc_gravar", {{"colecao", "projetos"}, {"id", "B"}, {"dados", {{"b", 1}, {"a", {{"z", 0}, {"y", 1}}}}}});
  EXPECT_EQ(envelope(g), R"({"ok":null})");
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "projetos"}, {"id", "a"}, {"dados", json::object()}}).ok);
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "projetos"}, {"id", "A1"}, {"dados", {{"n", 1}}}}).ok);

  EXPECT_EQ(envelope(chamar("nova", "doc_ler", {{"colecao", "projetos"}, {"id", "B"}})),
            R"({"ok":{"a":{"y":1,"z":0},"b":1}})");
  // Each listed entry carries id, versao and dados, in the ids' byte order.
  EXPECT_EQ(envelope(chamar("nova", "colecao_listar", {{"colecao", "projetos"}})),
            R"({"ok":[{"id":"A1","versao":1,"dados":{"n":1}},{"id":"B","versao":1,"dados":{"a":{"y":1,"z":0},"b":1}},{"id":"a","versao":1,"dados":{}}]})");
  EXPECT_EQ(envelope(chamar("nova", "colecao_listar", {{"colecao", "vazia"}})), R"({"ok":[]})");

  EXPECT_EQ(envelope(chamar("nova", "doc_apagar", {{"colecao", "projetos"}, {"id", "B"}})), R"({"ok":null})");
  // A deleted document reads as null, and deleting it again is still a success.
  EXPECT_EQ(envelope(chamar("nova", "doc_ler", {{"colecao", "projetos"}, {"id", "B"}})), R"({"ok":null})");
  EXPECT_EQ(envelope(chamar("nova", "doc_apagar", {{"colecao", "projetos"}, {"id", "B"}})), R"({"ok":null})");
}

// doc_gravar with the version the page read: the listing carries each document's version, a write
// over it answers the new one, a write over an older one answers the stored document, and a
// version that is not a whole number is refused before anything is written.
TEST_F(ComandosDocumentosTeste, GravarComVersaoRespondeANovaOuOGuardado) {
  // Writes c/d with a version argument; null means a plain write with no compare.
  auto gravar = [&](json versao, json dados) {
    return envelope(chamar("nova", "doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", dados}, {"versao", versao}}));
  };
  // Over nothing at 0: written, version 1. Again at 0: refused with the stored version 1 and its
  // data, members in key order.
  EXPECT_EQ(gravar(0, {{"v", 1}}), R"({"ok":{"gravado":true,"versao":1}})");
  EXPECT_EQ(gravar(0, {{"v", 9}}), R"({"ok":{"dados":{"v":1},"gravado":false,"versao":1}})");
  EXPECT_EQ(gravar(1, {{"v", 2}}), R"({"ok":{"gravado":true,"versao":2}})");
  EXPECT_EQ(envelope(chamar("nova", "colecao_listar", {{"colecao", "c"}})), R"({"ok":[{"id":"d","versao":2,"dados":{"v":2}}]})");
  EXPECT_EQ(gravar(1, {{"v", 9}}), R"({"ok":{"dados":{"v":2},"gravado":false,"versao":2}})");
  // Without a version the write simply happens and replies null; d is now at version 3.
  EXPECT_EQ(gravar(nullptr, {{"v", 3}}), R"({"ok":null})");
  // A version sent as a string is refused while decoding the arguments, before the store is
  // called.
  EXPECT_EQ(gravar("3", {{"v", 9}}),
            R"({"erro":"invalid args `versao` for command `doc_gravar`: invalid type: string \"3\", expected i64"})");
  ASSERT_TRUE(chamar("nova", "doc_apagar", {{"colecao", "c"}, {"id", "d"}}).ok);
  // After the delete, a write over version 3 finds nothing stored: dados null and version 0.
  EXPECT_EQ(gravar(3, {{"v", 9}}), R"({"ok":{"dados":null,"gravado":false,"versao":0}})");
}

// docs_gravar as the page calls it: the versions written, or the ones that moved on with what is
// stored; arguments of the wrong shape are refused before anything is written.
TEST_F(ComandosDocumentosTeste, DocsGravarTodosOuOsQueMudaram) {
  // One call of docs_gravar per batch; doc builds an entry of the "sistema" collection.
  auto gravar = [&](json documentos) { return envelope(chamar("nova", "docs_gravar", {{"documentos", documentos}})); };
  auto doc = [](const char* id, json versao, json dados) {
    return json{{"colecao", "sistema"}, {"id", id}, {"dados", dados}, {"versao", versao}};
  };
  // Both new, both over 0: written as versions 1 and 1.
  EXPECT_EQ(gravar({doc("workspace", 0, {{"nome", "A"}}), doc("ajustes", 0, {{"prazo", 1}})}),
            R"({"ok":{"gravado":true,"versoes":[1,1]}})");
  // ajustes claimed at 0 but stored at 1: nothing written, and index 1 comes back with its stored
  // data.
  EXPECT_EQ(gravar({doc("workspace", 1, {{"nome", "B"}}), doc("ajustes", 0, {{"prazo", 2}})}),
            R"({"ok":{"gravado":false,"movidos":[{"dados":{"prazo":1},"indice":1,"versao":1}]}})");
  // workspace, although current, was not written by the refused batch.
  EXPECT_EQ(envelope(chamar("nova", "doc_ler", {{"colecao", "sistema"}, {"id", "workspace"}})), R"({"ok":{"nome":"A"}})");
  EXPECT_EQ(gravar({doc("workspace", 1, {{"nome", "B"}}), doc("ajustes", 1, {{"prazo", 2}})}),
            R"({"ok":{"gravado":true,"versoes":[2,2]}})");
  // Snapshot of the collection; every malformed call below must leave it the same.
  const std::string antes = envelope(chamar("nova", "colecao_listar", {{"colecao", "sistema"}}));
  // Missing key, wrong types, a missing version and a negative version; the last one is refused by
  // the store although the first entry of the batch is valid.
  for (const auto& [args, texto] : std::vector<std::pair<json, std::string>>{
           {json::object(), "command docs_gravar missing required key documentos"},
           {{{"documentos", "x"}}, "invalid args `documentos` for command `docs_gravar`: invalid type: string \"x\", expected a sequence"},
           {{{"documentos", {{{"colecao", "sistema"}, {"id", "a"}, {"dados", json::object()}}}}},
            "invalid args `documentos` for command `docs_gravar`: missing field `versao`"},
           {{{"documentos", {doc("workspace", "2", json::object())}}},
            "invalid args `documentos` for command `docs_gravar`: invalid type: string \"2\", expected i64"},
           {{{"documentos", {doc("workspace", 2, {{"nome", "C"}}), doc("ajustes", -1, json::object())}}},
            "Versão inválida do documento sistema/ajustes."},
       }) {
    SCOPED_TRACE(args.dump());
    Resposta r = chamar("nova", "docs_gravar", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, json(texto));
  }
  EXPECT_EQ(envelope(chamar("nova", "colecao_listar", {{"colecao", "sistema"}})), antes);
  // An unknown window label gets no write either.
  EXPECT_FALSE(chamar("desconhecida", "docs_gravar", {{"documentos", {doc("workspace", 2, {{"nome", "C"}})}}}).ok);
}

// Each refusal must leave the stored document and the counter as they were.
TEST_F(ComandosDocumentosTeste, ErrosDosComandosNaoMudamNada) {
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", {{"v", 1}}}}).ok);
  struct Caso {
    const char* nome;
    json args;
    std::string erro;
  } casos[] = {
      {"doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", {1, 2}}}, "O documento precisa ser um objeto JSON."},
      {"doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", "texto"}}, "O documento precisa ser um objeto JSON."},
      {"doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", nullptr}}, "O documento precisa ser um objeto JSON."},
      {"doc_gravar", {{"colecao", "c"}, {"id", "a/b"}, {"dados", json::object()}}, "Caminho inválido: c/a/b"},
      {"doc_gravar", {{"colecao", "c"}, {"id", "d"}}, "command doc_gravar missing required key dados"},
      {"doc_ler", {{"colecao", "c"}}, "command doc_ler missing required key id"},
      {"doc_apagar", {{"colecao", "c"}, {"id", 5}}, "invalid args `id` for command `doc_apagar`: invalid type: integer `5`, expected a string"},
      {"doc_apagar", {{"colecao", ""}, {"id", "d"}}, "Caminho inválido: /d"},
      {"colecao_listar", {{"colecao", "a/b"}}, "Caminho inválido: a/b/x"},
      {"colecao_listar", json::object(), "command colecao_listar missing required key colecao"},
  };
  for (const auto& caso : casos) {
    auto r = chamar("nova", caso.nome, caso.args);
    EXPECT_FALSE(r.ok) << caso.nome << " " << caso.args;
    EXPECT_EQ(r.valor, caso.erro) << caso.nome << " " << caso.args;
  }
  // The stored document is still the first one written.
  EXPECT_EQ(envelope(chamar("nova", "doc_ler", {{"colecao", "c"}, {"id", "d"}})), R"({"ok":{"v":1}})");
  // The database is locked directly to read its counter: only the first write counted.
  auto g = estado->banco->travar();
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(ler_estado(g->conexao(), CHAVE_CONTADOR_ALTERACOES), "1");
}

// Rows planted past the CHECK are refused on read with the store's text, listed in place with that
// text, refused on write, and removed by a delete.
TEST_F(ComandosDocumentosTeste, LinhaQueNaoEJsonRecusadaNaLeituraENomeadaNaListagem) {
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "col"}, {"id", "a"}, {"dados", {{"ok", 1}}}}).ok);
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "col"}, {"id", "c"}, {"dados", {{"ok", 3}}}}).ok);
  // Rows planted past the CHECK: cut short, a number out of range, bytes that are not UTF-8, trailing text.
  for (const char* texto : {"{\"x\":", "{\"n\":1e400}", "{\"t\":\"a\xff\"}", "{} x"}) {
    {
      // The guard exists only inside this block, released before the commands below reach the same
      // database through the shell.
      auto g = estado->banco->travar();
      ASSERT_TRUE(g.ok());
      ASSERT_TRUE(g->conexao().executar("PRAGMA ignore_check_constraints = ON").ok());
      // INSERT OR REPLACE puts each planted text into the same row b in turn.
      auto q = g->conexao().preparar("INSERT OR REPLACE INTO documentos VALUES ('col', 'b', ?1, 1, 't', 't')");
      ASSERT_TRUE(q.ok());
      q->ligar(1, std::string_view(texto));
      ASSERT_TRUE(q->executar().ok());
    }
    std::string da_loja;
    {
      auto g = estado->banco->travar();
      // The store's own refusal is the reference text for the commands.
      auto l = ler_documento(g->conexao(), "col", "b");
      ASSERT_FALSE(l.ok()) << texto;
      da_loja = l.erro();
    }
    EXPECT_TRUE(da_loja.starts_with("JSON inválido em col/b: ")) << da_loja;
    // doc_ler replies with exactly the store's text.
    auto r = chamar("nova", "doc_ler", {{"colecao", "col"}, {"id", "b"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, da_loja);
    // The listing names the damaged document in its place, with the store's text, and lists the rest.
    for (const char* janela : {"nova", "importacao"}) {
      EXPECT_TRUE(envelope(chamar(janela, "colecao_listar", {{"colecao", "col"}})) ==
                  R"({"ok":[{"id":"a","versao":1,"dados":{"ok":1}},{"id":"b","versao":1,"dados":null,"erro":)" + json_texto(json(da_loja)) +
                      R"(},{"id":"c","versao":1,"dados":{"ok":3}}]})")
          << texto;
    }
    // A write over the damaged row is refused.
    auto w = chamar("nova", "doc_gravar", {{"colecao", "col"}, {"id", "b"}, {"dados", {{"novo", 1}}}});
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.valor.get<std::string>().starts_with("O documento col/b está danificado")) << w.valor;
  }
  // Deleting b works and the listing shows only the good rows.
  EXPECT_EQ(envelope(chamar("nova", "doc_apagar", {{"colecao", "col"}, {"id", "b"}})), R"({"ok":null})");
  EXPECT_EQ(envelope(chamar("nova", "colecao_listar", {{"colecao", "col"}})),
            R"({"ok":[{"id":"a","versao":1,"dados":{"ok":1}},{"id":"c","versao":1,"dados":{"ok":3}}]})");
}

// A damaged project or note is listed with what its stored bytes still show, made fit to show.
TEST_F(ComandosDocumentosTeste, ListagemNomeiaODanificadoPeloQueEleAindaMostra) {
  // Damaged rows of "casais" and "notas"; "mostra" is what the listing shows of each, taken from
  // the readable start of its text. The note is cut at its line break, and the control bytes and
  // the byte that is not UTF-8 in p2 do not reach the shown text as stored. p3 has nothing to
  // show.
  struct Linha { const char* colecao; const char* id; std::string texto; const char* mostra; } linhas[] = {
      {"casais", "p1", "{\"data\":\"2027-01-02\",\"nomes\":\"Ana & Leo\",\"x\":", "Ana & Leo"},
      {"casais", "p2", "{\"nomes\":\"Bia\x1B]0;x\x07 \xff\"", "Bia ]0;x"},
      {"casais", "p3", "{\"data\":", nullptr},
      {"notas", "n1", "{\"texto\":\"Ligar\\nlevar\",", "Ligar"},
  };
  {
    auto g = estado->banco->travar();
    ASSERT_TRUE(g.ok());
    // CHECK ignored so the cut texts can be stored.
    ASSERT_TRUE(g->conexao().executar("PRAGMA ignore_check_constraints = ON").ok());
    for (const auto& l : linhas) {
      auto q = g->conexao().preparar("INSERT INTO documentos VALUES (?1, ?2, ?3, 1, 't', 't')");
      ASSERT_TRUE(q.ok());
      q->ligar(1, std::string_view(l.colecao)).ligar(2, std::string_view(l.id)).ligar(3, std::string_view(l.texto));
      ASSERT_TRUE(q->executar().ok());
    }
  }
  // Each damaged row is found by id in the listing of its own collection.
  for (const char* colecao : {"casais", "notas"}) {
    Resposta r = chamar("nova", "colecao_listar", {{"colecao", colecao}});
    ASSERT_TRUE(r.ok && r.json_escrito);
    json lista = json::parse(*r.json_escrito);
    for (const auto& l : linhas) {
      if (std::string_view(l.colecao) != colecao) continue;
      auto it = std::find_if(lista.begin(), lista.end(), [&](const json& e) { return e["id"] == l.id; });
      ASSERT_NE(it, lista.end()) << l.id;
      // A damaged row never carries dados.
      EXPECT_TRUE((*it)["dados"].is_null()) << l.id;
      // Where nothing can be shown the key "mostra" is absent, not empty.
      if (l.mostra) EXPECT_EQ((*it)["mostra"], l.mostra) << l.id;
      else EXPECT_FALSE(it->contains("mostra")) << l.id;
    }
  }
}

TEST_F(ComandosDocumentosTeste, DocumentoNoLimiteDaMensagemVoltaInteiroNaLeituraENaListagem) {
  // The doc_gravar arguments with a string of n letters; each letter adds one byte to the message.
  auto args = [](std::size_t n) {
    return json{{"colecao", "grandes"}, {"id", "g"}, {"dados", {{"t", std::string(n, 'x')}}}};
  };
  // The size of the message with an empty string: the fixed part that the letters add to.
  const std::size_t sem_texto = Ponte::mensagem(shell->ponte().chave(), "doc_gravar", args(0)).size();
  // n is the number of letters that brings the message exactly to the maximum size.
  const std::size_t n = Ponte::kTamanhoMaximoMensagem - sem_texto;
  // Checks the boundary: with n letters the message is exactly at the limit.
  ASSERT_EQ(Ponte::mensagem(shell->ponte().chave(), "doc_gravar", args(n)).size(), Ponte::kTamanhoMaximoMensagem);

  // One letter more goes over the limit and is refused with the too-large text.
  auto maior = chamar("nova", "doc_gravar", args(n + 1));
  EXPECT_FALSE(maior.ok);
  EXPECT_EQ(maior.valor, std::string(kMensagemGrandeDemais));
  // The refused write stored nothing.
  EXPECT_EQ(envelope(chamar("nova", "doc_ler", {{"colecao", "grandes"}, {"id", "g"}})), R"({"ok":null})");

  // At the limit the write goes through.
  ASSERT_EQ(envelope(chamar("nova", "doc_gravar", args(n))), R"({"ok":null})");
  const std::string dados = "{\"t\":\"" + std::string(n, 'x') + "\"}";
  // EXPECT_TRUE with == prints no operand on failure, unlike EXPECT_EQ, which would print both
  // large texts; the read returns the whole document.
  EXPECT_TRUE(envelope(chamar("nova", "doc_ler", {{"colecao", "grandes"}, {"id", "g"}})) == "{\"ok\":" + dados + "}");
  // The listing also returns the whole document, with its id and version around it.
  EXPECT_TRUE(envelope(chamar("nova", "colecao_listar", {{"colecao", "grandes"}})) ==
              "{\"ok\":[{\"id\":\"g\",\"versao\":1,\"dados\":" + dados + "}]}");
}

// Window "importacao" reads, writes, lists and deletes in the same database that "nova" uses.
TEST_F(ComandosDocumentosTeste, JanelaDeImportacaoUsaOMesmoBanco) {
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", {{"v", 1}}}}).ok);
  EXPECT_EQ(envelope(chamar("importacao", "doc_ler", {{"colecao", "c"}, {"id", "d"}})), R"({"ok":{"v":1}})");
  ASSERT_TRUE(chamar("importacao", "doc_gravar", {{"colecao", "c"}, {"id", "e"}, {"dados", {{"v", 2}}}}).ok);
  EXPECT_EQ(envelope(chamar("importacao", "colecao_listar", {{"colecao", "c"}})),
            R"({"ok":[{"id":"d","versao":1,"dados":{"v":1}},{"id":"e","versao":1,"dados":{"v":2}}]})");
  EXPECT_TRUE(chamar("importacao", "doc_apagar", {{"colecao", "c"}, {"id", "e"}}).ok);
}

// Labels close to known ones (case, trailing space, a suffix, empty) get no data access at all.
TEST_F(ComandosDocumentosTeste, RotuloDesconhecidoNaoTemAcesso) {
  ASSERT_TRUE(chamar("nova", "doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", {{"v", 1}}}}).ok);
  // Every command here, estado_app included, is refused with the same text.
  for (const char* rotulo : {"previa-app", "Nova", "nova ", "principal2", ""}) {
    for (auto [nome, args] : std::vector<std::pair<const char*, json>>{
             {"estado_app", json::object()},
             {"colecao_listar", {{"colecao", "c"}}},
             {"doc_ler", {{"colecao", "c"}, {"id", "d"}}},
             {"doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", {{"v", 2}}}}},
             {"doc_apagar", {{"colecao", "c"}, {"id", "d"}}}}) {
      auto r = chamar(rotulo, nome, args);
      EXPECT_FALSE(r.ok) << rotulo << " " << nome;
      EXPECT_EQ(r.valor, "Esta janela não tem acesso a dados.") << rotulo << " " << nome;
    }
  }
  // None of the refused writes or deletes reached the stored document.
  EXPECT_EQ(envelope(chamar("nova", "doc_ler", {{"colecao", "c"}, {"id", "d"}})), R"({"ok":{"v":1}})");
}

// estado_app replies with members in a fixed order; "nova" and "importacao" report "comercial",
// "principal" reports "oficial".
TEST_F(ComandosDocumentosTeste, EstadoAppComMembrosNaOrdem) {
  const std::string pasta_json = json(pasta).dump();
  EXPECT_EQ(envelope(chamar("nova", "estado_app")),
            R"({"ok":{"etapa":1,"modo":"comercial","banco_ok":true,"erro":null,"pasta_dados":)" + pasta_json +
                R"(,"ultima_falha_copia":null,"estudio":null}})");
  EXPECT_EQ(envelope(chamar("importacao", "estado_app")),
            R"({"ok":{"etapa":1,"modo":"comercial","banco_ok":true,"erro":null,"pasta_dados":)" + pasta_json +
                R"(,"ultima_falha_copia":null,"estudio":null}})");
  // The kind that reads the last safety-copy failure from the database.
  {
    auto g = estado->banco->travar();
    ASSERT_TRUE(g.ok());
    // A failure text put into the estado table, which "principal" then shows.
    ASSERT_TRUE(g->conexao().executar("INSERT INTO estado VALUES ('ultima_falha_copia', 'ontem: disco cheio')").ok());
  }
  EXPECT_EQ(envelope(chamar("principal", "estado_app")),
            R"({"ok":{"etapa":1,"modo":"oficial","banco_ok":true,"erro":null,"pasta_dados":)" + pasta_json +
                R"(,"ultima_falha_copia":"ontem: disco cheio","estudio":null}})");

  // The active studio's name as its record keeps it; none where the record does not read.
  estado->pasta_base = pasta;
  Es& es = estado->servicos.ambiente().es();
  // The name holds quotes, so the reply must show them escaped.
  ASSERT_TRUE(gravar_workspace_ativo(es, pasta, Ativo{"0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b", "Lume \"Filmes\"", "", "", "", "", ""}));
  for (const char* janela : {"nova", "importacao", "principal"}) {
    const std::string e = envelope(chamar(janela, "estado_app"));
    EXPECT_TRUE(e.ends_with(R"(,"estudio":"Lume \"Filmes\""}})")) << janela << " " << e;
  }
  // A cut record in the file makes the studio null, not an error.
  teste::escrever_arquivo(fs::path(pasta) / "workspace-ativo.json", "{\"id\":");
  EXPECT_TRUE(envelope(chamar("nova", "estado_app")).ends_with(R"(,"estudio":null}})"));
}

TEST_F(ComandosDocumentosTeste, SemBancoAsJanelasSaoRecusadasComOTextoDoTipo) {
  // The shell is dropped first, then the database taken away and a failure text set, then a shell
  // built over the changed state.
  shell.reset();
  estado->banco.reset();
  estado->erro_banco = "Este banco é de uma versão mais nova do app (esquema 2; este app conhece até 1).";
  shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);

  // "nova" refuses data commands with its own kind's text, not the state's failure.
  EXPECT_EQ(chamar("nova", "doc_ler", {{"colecao", "c"}, {"id", "d"}}).valor,
            "A nova interface trabalha só com o banco de TESTE nesta fase.");
  // "importacao" has a different text of its own.
  EXPECT_EQ(chamar("importacao", "colecao_listar", {{"colecao", "c"}}).valor,
            "A importação em lote só funciona com o banco de TESTE nesta fase.");
  const std::string pasta_json = json(pasta).dump();
  // estado_app still answers; banco_ok is false and erro is the window kind's text.
  EXPECT_EQ(envelope(chamar("nova", "estado_app")),
            R"({"ok":{"etapa":1,"modo":"comercial","banco_ok":false,"erro":"A nova interface trabalha só com o banco de TESTE nesta fase.","pasta_dados":)" +
                pasta_json + R"(,"ultima_falha_copia":null,"estudio":null}})");
  EXPECT_EQ(envelope(chamar("importacao", "estado_app")),
            R"({"ok":{"etapa":1,"modo":"comercial","banco_ok":false,"erro":"Importação em lote só com o banco de TESTE.","pasta_dados":)" +
                pasta_json + R"(,"ultima_falha_copia":null,"estudio":null}})");
  // "principal" shows the state's own failure text.
  EXPECT_EQ(envelope(chamar("principal", "estado_app")),
            R"({"ok":{"etapa":1,"modo":"oficial","banco_ok":false,"erro":"Este banco é de uma versão mais nova do app (esquema 2; este app conhece até 1).","pasta_dados":)" +
                pasta_json + R"(,"ultima_falha_copia":null,"estudio":null}})");
}

TEST_F(ComandosDocumentosTeste, TravaEnvenenadaRecusaOsComandosDoBanco) {
  // A callback that throws leaves the lock poisoned; the exception itself reaches the caller.
  EXPECT_THROW(estado->banco->com_conexao([](sqlite::Conexao&) -> Status { throw std::runtime_error("x"); }),
               std::runtime_error);
  // Every database command then refuses with the poisoned-lock text.
  for (auto [nome, args] : std::vector<std::pair<const char*, json>>{
           {"colecao_listar", {{"colecao", "c"}}},
           {"doc_ler", {{"colecao", "c"}, {"id", "d"}}},
           {"doc_gravar", {{"colecao", "c"}, {"id", "d"}, {"dados", json::object()}}},
           {"doc_apagar", {{"colecao", "c"}, {"id", "d"}}}}) {
    auto r = chamar("nova", nome, args);
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, "Banco travado por um erro anterior.") << nome;
  }
  // The state of windows nova and importacao comes from the managed state alone.
  EXPECT_TRUE(chamar("nova", "estado_app").ok);
  auto p = chamar("principal", "estado_app");
  ASSERT_TRUE(p.ok);
  // "principal" answers too, with no failure read, since the database cannot be reached.
  EXPECT_NE(envelope(p).find(R"("ultima_falha_copia":null)"), std::string::npos);
}

// --- The checked pass-through reads: the vectorised check must answer exactly as the reader does,
// and the replies written from stored texts must be what writing the values gives.

std::string aninhado(std::size_t niveis, std::size_t recheio = 0) {
  // The outer object plus niveis - 1 nested arrays gives a depth of niveis; recheio pads the "r"
  // string to make the text large. For example aninhado(3) is {"r":"","v":[[]]}, three levels
  // deep.
  return "{\"r\":\"" + std::string(recheio, 'r') + "\",\"v\":" + std::string(niveis - 1, '[') +
         std::string(niveis - 1, ']') + "}";
}

// The objects of a listing as colecao_listar writes them, without the brackets.
Status anexar_objetos(sqlite::Conexao& c, std::string_view colecao, std::string& saida) {
  // primeiro is true until the first row is written: the first row opens its object, each later
  // one closes the previous object and opens its own.
  bool primeiro = true;
  auto r = anexar_colecao(c, colecao, saida, [&](std::string& s, std::string_view id, std::int64_t) {
    s += primeiro ? "{\"id\":" : "},{\"id\":";
    primeiro = false;
    // The id is quoted as a JSON string; anexar_colecao then appends the stored data right after
    // ",\"dados\":".
    anexar_texto_json(s, id);
    s += ",\"dados\":";
  });
  // The last object is closed only on success and when some row was written, so an empty
  // collection appends nothing.
  if (r && !primeiro) saida += "}";
  return r;
}

// The check that reads with spare capacity must answer exactly as the plain check for every text:
// empty, blank, an embedded NUL, a byte-order mark, trailing commas, number forms out of range,
// lone and paired surrogates, invalid UTF-8, and nesting 512 and 513 deep, plain and padded.
TEST(JsonConferido, MesmaRespostaQueOLeitorEmTextosDificeis) {
  std::vector<std::string> textos = {
      "{}", "[]", "1", "\"s\"", " \t{}\r\n", "", " ", "{} x", std::string("{}\0", 3), "\xEF\xBB\xBF{}",
      "{\"a\":1,\"a\":2}", "{\"a\":1,}", "[1,]", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[-0]", "[1E+2]",
      "[1e400]", "[-1e400]", "[1e-400]", "[1e308]", "[1.7976931348623157e309]", "[18446744073709551615]",
      "[18446744073709551616]", "[-9223372036854775809]", "[123456789012345678901234567890]",
      "[true,false,null]", "[tru]", "[nul]", "[nan]", "[Infinity]", "{\"a\" 1}", "{1:2}", "{\"a\":1",
      "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]", "[\"\\ud800\\ud800\"]", "[\"\\udc00\\ud800\"]",
      "[\"\\ud834\\udd1e\"]", "[\"\\uD834\\uDD1E\"]", "{\"\\u0000\":1}", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\/\"]",
      "[\"a\x01\"]", "[\"a\x1f\"]", "[\"a\x7f\"]", "[\"a\t\"]", "[\"\xed\xa0\x80\"]", "[\"\xc0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]", "[\"\xff\"]", "[\"\xc3\"]", "[\"\xc3\xa9\"]", "[\"\xf0\x9f\x98\x80\"]",
      "{\"a\":\"\xf0\x9f\x98\"}", "[\"unterminated]", "[\"a\\\"]", "{\"a\":[}]", "{\"a\":{]}",
      aninhado(512), aninhado(513), aninhado(512, 300 << 10), aninhado(513, 300 << 10), aninhado(2000),
  };
  // Every byte of a real document replaced in turn by each of a few bytes that change its meaning.
  const std::string base = json{{"nomes", "Ana & João"}, {"n", -12.5e3}, {"l", {1, true, nullptr, "x\"y"}},
                                {"o", {{"k", "\\u"}}}}
                               .dump();
  // Every byte of a real document replaced in turn by each of 14 bytes, so quotes, escapes,
  // brackets and bad UTF-8 land at every position.
  for (std::size_t i = 0; i < base.size(); ++i)
    for (char troca : {'"', '\\', '}', ']', ',', ':', '\0', '\x1f', '\xff', '\xc3', 'e', '-', '0', ' '}) {
      std::string t = base;
      t[i] = troca;
      textos.push_back(t);
    }
  for (const auto& t : textos) {
    // The copy gets spare capacity of at least kFolgaJson bytes beyond its text, as
    // json_aceitavel_com_folga requires.
    std::string com_folga = t;
    com_folga.reserve(t.size() + kFolgaJson);
    // Only the first 120 bytes are printed on a mismatch, so the large texts do not flood the
    // output.
    EXPECT_EQ(json_aceitavel_com_folga(com_folga), json_aceitavel(t)) << t.substr(0, 120);
  }
}

TEST_F(DocumentosTeste, TextosPassadosAdianteSaoOsDoEscritorEErrosOsMesmos) {
  // Ids that the reply must quote as the writer does: quotes, backslashes, control bytes, non-ASCII
  // and bytes that are not UTF-8 (written with replacement characters, as before).
  const std::vector<std::string> ids = {"a", "com \"aspas\"", "barra\\invertida", "tab\tlinha\n", "ção", "\xff\xfe",
                                        std::string(512, 'z')};
  // A document of about 400 KiB with non-ASCII keys and values, written under the id with tab and
  // newline.
  json grande = {{"t", std::string(400 << 10, 'g')}, {"é", "ü"}};
  for (std::size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(gravar_documento(c, "col", ids[i], i == 3 ? grande : json{{"i", i}}).ok());

  // The expected listing is built by writing each read value again; the pass-through must give
  // exactly those bytes.
  auto valores = listar_colecao(c, "col");
  ASSERT_TRUE(valores.ok()) << valores.erro();
  std::string esperado = "[";
  for (const auto& d : *valores) {
    esperado += esperado.size() > 1 ? ",{\"id\":" : "{\"id\":";
    esperado += json_texto(json(d.id)) + ",\"dados\":" + json_texto(d.dados) + "}";
  }
  esperado += "]";

  std::string lista = "[";
  auto r = anexar_objetos(c, "col", lista);
  ASSERT_TRUE(r.ok()) << r.erro();
  lista += "]";
  EXPECT_EQ(lista, esperado);

  // anexar_documento appends after what the string already holds and says whether the row was
  // found.
  for (const auto& id : ids) {
    std::string texto = "antes";
    auto achou = anexar_documento(c, "col", id, texto);
    ASSERT_TRUE(achou.ok() && *achou) << id;
    auto valor = ler_documento(c, "col", id);
    // The appended text equals writing the read value.
    EXPECT_EQ(texto, "antes" + json_texto(**valor)) << id;
  }
  std::string nada = "antes";
  // A missing document reports false and appends nothing.
  auto achou = anexar_documento(c, "col", "nunca", nada);
  ASSERT_TRUE(achou.ok());
  EXPECT_FALSE(*achou);
  EXPECT_EQ(nada, "antes");
  std::string vazia;
  // An empty collection calls no callback and appends nothing.
  EXPECT_TRUE(anexar_colecao(c, "vazia", vazia, [](std::string& s, std::string_view, std::int64_t) { s += "x"; }).ok());
  EXPECT_EQ(vazia, "");

  // Rows planted past the CHECK: large, nested too deep, or not UTF-8. The pass-through reads fail
  // with the same text as the reads that build values, and leave no statement running.
  ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = ON").ok());
  // Four bad texts, each planted in turn as col/ruim: a padded one nested 513 deep, a small one
  // nested 513 deep, one cut inside a UTF-8 sequence, and a padded one with a trailing comma.
  for (const std::string& ruim : {aninhado(513, 300 << 10), aninhado(513), std::string("{\"t\":\"\xc3\"}"),
                                  std::string(300 << 10, ' ') + "{\"a\":1,}"}) {
    auto q = c.preparar("INSERT OR REPLACE INTO documentos VALUES ('col', 'ruim', ?1, 1, 't', 't')");
    ASSERT_TRUE(q.ok());
    q->ligar(1, ruim);
    ASSERT_TRUE(q->executar().ok());
    // The reading that builds values is the reference text.
    auto l = ler_documento(c, "col", "ruim");
    ASSERT_FALSE(l.ok());
    EXPECT_TRUE(l.erro().starts_with("JSON inválido em col/ruim: ")) << l.erro();
    std::string t;
    // The single pass-through read fails with the same text.
    auto a = anexar_documento(c, "col", "ruim", t);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.erro(), l.erro());
    // The listing that builds values fails with the same text.
    auto v = listar_colecao(c, "col");
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erro(), l.erro());
    std::string parcial;
    // The pass-through listing fails with the same text too.
    auto b = anexar_colecao(c, "col", parcial, [](std::string&, std::string_view, std::int64_t) {});
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.erro(), l.erro());
    // No statement is left mid-step after any of these failures.
    for (sqlite3_stmt* st = sqlite3_next_stmt(c.bruto(), nullptr); st != nullptr; st = sqlite3_next_stmt(c.bruto(), st))
      EXPECT_FALSE(sqlite3_stmt_busy(st)) << sqlite3_sql(st);
  }
  // Nested 512 deep in a text larger than what the kept reader takes is accepted.
  auto q = c.preparar("INSERT OR REPLACE INTO documentos VALUES ('col', 'ruim', ?1, 1, 't', 't')");
  ASSERT_TRUE(q.ok());
  // 512 levels, padded to about 300 KiB, is within the limit.
  q->ligar(1, aninhado(512, 300 << 10));
  ASSERT_TRUE(q->executar().ok());
  std::string t;
  auto a = anexar_documento(c, "col", "ruim", t);
  ASSERT_TRUE(a.ok()) << a.erro();
  // The stored text passes through exactly as stored.
  EXPECT_EQ(t, aninhado(512, 300 << 10));
}

// A large listing, reserved at the size of the previous one: it is byte for byte the written values
// when the collection outgrows that size and when it shrinks to nothing, and a planted row that is
// not JSON fails it with the store's text at the start, in the middle and at the end of the ids.
TEST_F(DocumentosTeste, ListagemGrandeConferidaAoLadoDaCopia) {
  // Adding 1000 gives every id four digits, so byte order is numeric order; each document carries
  // 4000 bytes.
  auto gravar = [&](int de, int ate) {
    for (int i = de; i < ate; ++i)
      ASSERT_TRUE(gravar_documento(c, "g", "d" + std::to_string(1000 + i), {{"i", i}, {"t", std::string(4000, 't')}}).ok());
  };
  auto listagem = [&](std::string& saida) { return anexar_objetos(c, "g", saida); };
  // Compares the pass-through listing with the one rebuilt from values.
  auto confere = [&](const char* quando) {
    auto valores = listar_colecao(c, "g");
    ASSERT_TRUE(valores.ok()) << valores.erro();
    std::string esperado;
    for (const auto& d : *valores)
      esperado += (esperado.empty() ? "{\"id\":" : ",{\"id\":") + json_texto(json(d.id)) + ",\"dados\":" +
                  json_texto(d.dados) + "}";
    std::string lista;
    auto r = listagem(lista);
    ASSERT_TRUE(r.ok()) << quando << ": " << r.erro();
    EXPECT_TRUE(lista == esperado) << quando;
  };
  gravar(0, 300);
  confere("primeira");
  // A second run, reserved at the size of the first, must give the same bytes.
  confere("com o tamanho anterior");
  // The collection grows to 600, past the previous size.
  gravar(300, 600);
  confere("maior que o tamanho anterior");

  ASSERT_TRUE(c.executar("PRAGMA ignore_check_constraints = ON").ok());
  for (const char* id : {"d1000", "d1300", "d1599"}) {
    // The text becomes {"t":" followed by 4000 r and a closing quote, with no closing brace: it
    // does not parse. d1000, d1300 and d1599 are the first, a middle and the last of the 600 ids.
    auto q = c.preparar("UPDATE documentos SET dados = '{\"t\":\"' || ?2 || '\"' WHERE colecao = 'g' AND id = ?1");
    ASSERT_TRUE(q.ok());
    q->ligar(1, std::string_view(id)).ligar(2, std::string(4000, 'r'));
    ASSERT_TRUE(q->executar().ok());
    auto v = listar_colecao(c, "g");
    ASSERT_FALSE(v.ok());
    // The error names the damaged id.
    EXPECT_TRUE(v.erro().starts_with("JSON inválido em g/" + std::string(id) + ": ")) << v.erro();
    std::string parcial;
    auto r = listagem(parcial);
    ASSERT_FALSE(r.ok()) << id;
    // The pass-through listing fails with the same text as the listing of values.
    EXPECT_EQ(r.erro(), v.erro());
    for (sqlite3_stmt* st = sqlite3_next_stmt(c.bruto(), nullptr); st != nullptr; st = sqlite3_next_stmt(c.bruto(), st))
      EXPECT_FALSE(sqlite3_stmt_busy(st)) << sqlite3_sql(st);
    // Mended as a studio does it: the damaged document removed, then written anew.
    ASSERT_TRUE(apagar_documento(c, "g", id).ok());
    ASSERT_TRUE(gravar_documento(c, "g", id, {{"i", 0}}).ok());
  }
  confere("depois das linhas ruins");

  // All rows removed: the listing must append nothing to what the string held.
  ASSERT_TRUE(c.executar("DELETE FROM documentos WHERE colecao = 'g'").ok());
  std::string vazia = "antes";
  ASSERT_TRUE(listagem(vazia).ok());
  EXPECT_EQ(vazia, "antes");
  // Two small documents after a large listing must still give exactly the same bytes.
  gravar(0, 2);
  confere("pequena depois de grande");
}

TEST(SqliteGuardado, ComandoEmUsoPedidoDeNovoVemPreparadoAParte) {
  // An in-memory database, apart from the store's tables.
  auto c = sqlite::Conexao::abrir(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->executar("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2);").ok());
  const std::string_view sql = "SELECT v FROM t ORDER BY v";
  std::vector<std::int64_t> vistos;
  {
    // guardado hands out the kept statement for this SQL.
    auto fora = c->guardado(sql);
    ASSERT_TRUE(fora.ok());
    // Each outer row opens a second use of the same SQL: that one must start from the first row,
    // so the seen values are 1, 1, 2, 1.
    while (*(*fora)->passo()) {
      vistos.push_back((*fora)->inteiro(0));
      auto dentro = c->guardado(sql);  // the kept one is busy: a fresh statement for this use
      ASSERT_TRUE(dentro.ok());
      ASSERT_TRUE(*(*dentro)->passo());
      vistos.push_back((*dentro)->inteiro(0));
    }
  }
  EXPECT_EQ(vistos, (std::vector<std::int64_t>{1, 1, 2, 1}));
  {
    // Once released, the kept statement is reset and reads from the first row again.
    auto de_novo = c->guardado(sql);  // released and reset: starts again from the first row
    ASSERT_TRUE(*(*de_novo)->passo());
    EXPECT_EQ((*de_novo)->inteiro(0), 1);
  }
  // After the uses end, no statement is left mid-step and no transaction is open.
  for (sqlite3_stmt* st = sqlite3_next_stmt(c->bruto(), nullptr); st != nullptr; st = sqlite3_next_stmt(c->bruto(), st))
    EXPECT_FALSE(sqlite3_stmt_busy(st));
  EXPECT_FALSE(c->em_transacao());
}

// --- kill -9 in the middle of a stream of writes.

// Writes documents through the dispatcher, one line on standard output per acknowledged write.
int filho_gravador(const std::vector<std::string>& args) {
  // The child process opens the database in the folder given as its first argument.
  auto r = abrir_banco(args.at(0));
  if (!r) {
    std::fprintf(stderr, "%s\n", r.erro().c_str());
    return 1;
  }
  auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
  estado->pasta_dados = args.at(0);
  // The child goes through the same dispatcher and window label as the pages.
  estado->banco = std::make_shared<BancoZuduvaz>(std::move(r).valor());
  ShellSemTela shell(tabela_de_comandos(), estado);
  const std::string carga(3000, 'x');
  for (int i = 0; i < 100000; ++i) {
    // Each round writes a new document of about 3000 bytes and rewrites one fixed document with
    // the round number.
    auto a = shell.chamar("nova", "doc_gravar", {{"colecao", "serie"}, {"id", "d" + std::to_string(i)}, {"dados", {{"i", i}, {"carga", carga}}}});
    auto b = shell.chamar("nova", "doc_gravar", {{"colecao", "fixo"}, {"id", "ultimo"}, {"dados", {{"i", i}}}});
    // Any failed write ends the child, so the lines it printed before are all of acknowledged
    // rounds.
    if (!a.ok || !b.ok) return 1;
    std::string linha = std::to_string(i) + "\n";
    // ::write goes straight to the file descriptor with no stdio buffer, so a printed line has
    // left the process before any kill can come.
    if (::write(1, linha.data(), linha.size()) != static_cast<ssize_t>(linha.size())) return 1;
  }
  return 0;
}
// Registers the child under the name iniciar_filho uses; the registration runs when the test
// program starts.
[[maybe_unused]] const bool registrado = teste::registrar_filho("documentos-gravador", filho_gravador);

TEST_F(DocumentosTeste, KillNoMeioDasGravacoesNaoPerdeNadaConfirmado) {
  // The test's own connection is closed so only the child writes to the file.
  c.fechar();
  int saida = -1;
  pid_t pid = teste::iniciar_filho("documentos-gravador", {pasta}, &saida);
  ASSERT_GT(pid, 0);

  // Lines read from the pipe; each is a write the child saw acknowledged.
  int ultimo = -1;
  std::string resto;
  // Reads the pipe, keeping a partial line in resto until its newline arrives; ultimo is the
  // number of the last full line.
  auto ler = [&](bool ate_o_fim, int minimo) {
    char buf[4096];
    while (ate_o_fim || ultimo < minimo) {
      ssize_t n = ::read(saida, buf, sizeof buf);
      // A read interrupted by a signal is retried; end of file or an error stops reading.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      resto.append(buf, static_cast<std::size_t>(n));
      std::size_t fim;
      while ((fim = resto.find('\n')) != std::string::npos) {
        ultimo = std::stoi(resto.substr(0, fim));
        resto.erase(0, fim + 1);
      }
    }
  };
  // Waits until round 25 is acknowledged before the kill.
  ler(false, 25);
  ASSERT_GE(ultimo, 25) << "o filho parou antes";
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFSIGNALED(st));
  // Reads to the end the lines the child wrote before it died.
  ler(true, 0);  // acknowledgements written before the kill
  ::close(saida);

  auto r = abrir_banco(pasta);  // runs the integrity check on the existing file
  ASSERT_TRUE(r.ok()) << r.erro();
  // The file must be whole after the kill.
  EXPECT_EQ(r->consultar_texto("PRAGMA integrity_check").valor(), "ok");
  // Every acknowledged round's document must be there with its own number.
  for (int i = 0; i <= ultimo; ++i) {
    auto d = ler_documento(*r, "serie", "d" + std::to_string(i));
    ASSERT_TRUE(d.ok() && d->has_value()) << "perdido: d" << i;
    EXPECT_EQ((**d)["i"], i);
  }
  auto u = ler_documento(*r, "fixo", "ultimo");
  ASSERT_TRUE(u.ok() && u->has_value());
  // The fixed document may be a round ahead: the child can finish a round's writes and be killed
  // before printing its line.
  EXPECT_GE((**u)["i"].get<int>(), ultimo);
  // Counter and rows agree: every write was one row change.
  auto n = r->consultar_inteiro("SELECT count(*) FROM documentos WHERE colecao = 'serie'");
  auto v = r->consultar_inteiro("SELECT versao FROM documentos WHERE colecao = 'fixo'");
  ASSERT_TRUE(n.ok() && v.ok());
  // Each new document is one change and the fixed one changed once per version, so the counter is
  // their sum; with rounds 0 to 40 written fully that is 41 + 41 = 82.
  EXPECT_EQ(ler_estado(*r, CHAVE_CONTADOR_ALTERACOES), std::to_string(*n + *v));
}


// --- kill -9 between writes of pairs.

// Writes the pair sistema/workspace and sistema/ajustes through docs_gravar, each over the version
// it wrote last, one line on standard output per acknowledged pair.
int filho_gravador_de_pares(const std::vector<std::string>& args) {
  auto r = abrir_banco(args.at(0));
  if (!r) {
    std::fprintf(stderr, "%s\n", r.erro().c_str());
    return 1;
  }
  // Starts from the highest version in "sistema", 0 on the first round, so each later round writes
  // over what the previous one left.
  std::int64_t versao = r->consultar_inteiro("SELECT coalesce(max(versao), 0) FROM documentos WHERE colecao = 'sistema'").valor();
  auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
  estado->pasta_dados = args.at(0);
  estado->banco = std::make_shared<BancoZuduvaz>(std::move(r).valor());
  ShellSemTela shell(tabela_de_comandos(), estado);
  const std::string carga(2000, 'x');
  for (int i = 0; i < 100000; ++i) {
    json docs = json::array();
    for (const char* id : {"workspace", "ajustes"})
      docs.push_back({{"colecao", "sistema"}, {"id", id}, {"dados", {{"i", i}, {"carga", carga}}}, {"versao", versao}});
    auto g = shell.chamar("nova", "docs_gravar", {{"documentos", docs}});
    // The pair must go through; a refusal or error ends the child.
    if (!g.ok || !g.valor.value("gravado", false)) return 1;
    // The next pair is written over the versions just created.
    ++versao;
    std::string linha = std::to_string(i) + "\n";
    if (::write(1, linha.data(), linha.size()) != static_cast<ssize_t>(linha.size())) return 1;
  }
  return 0;
}
[[maybe_unused]] const bool registrado_pares = teste::registrar_filho("documentos-pares", filho_gravador_de_pares);

// Rounds of a child killed while it writes pairs: after each, the database is whole, both documents
// hold the same write and none older than the last one acknowledged.
class DocumentosQueda : public DocumentosTeste {};

// Three rounds over the same file, each child killed and the file checked before the next round
// starts.
TEST_F(DocumentosQueda, ParesMortosNoMeioFicamInteiros) {
  c.fechar();
  for (int rodada = 0; rodada < 3; ++rodada) {
    SCOPED_TRACE("rodada " + std::to_string(rodada));
    int saida = -1;
    pid_t pid = teste::iniciar_filho("documentos-pares", {pasta}, &saida);
    ASSERT_GT(pid, 0);
    int ultimo = -1;
    std::string resto;
    auto ler = [&](bool ate_o_fim, int minimo) {
      char buf[4096];
      while (ate_o_fim || ultimo < minimo) {
        ssize_t n = ::read(saida, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        resto.append(buf, static_cast<std::size_t>(n));
        std::size_t fim;
        while ((fim = resto.find('\n')) != std::string::npos) {
          ultimo = std::stoi(resto.substr(0, fim));
          resto.erase(0, fim + 1);
        }
      }
    };
    ler(false, 10 + 15 * rodada);
    ASSERT_GE(ultimo, 10) << "o filho parou antes";
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st));
    ler(true, 0);
    ::close(saida);

    auto r = abrir_banco(pasta);
    ASSERT_TRUE(r.ok()) << r.erro();
    EXPECT_EQ(r->consultar_texto("PRAGMA integrity_check").valor(), "ok");
    auto w = ler_documento(*r, "sistema", "workspace");
    auto a = ler_documento(*r, "sistema", "ajustes");
    ASSERT_TRUE(w.ok() && w->has_value() && a.ok() && a->has_value());
    // Both documents hold the same round: the pair was never half written.
    EXPECT_EQ((**w)["i"], (**a)["i"]);
    // No acknowledged pair is lost; the stored one may be a round ahead of the last line read.
    EXPECT_GE((**w)["i"].get<int>(), ultimo);
    auto vw = r->consultar_inteiro("SELECT versao FROM documentos WHERE colecao = 'sistema' AND id = 'workspace'");
    auto va = r->consultar_inteiro("SELECT versao FROM documentos WHERE colecao = 'sistema' AND id = 'ajustes'");
    ASSERT_TRUE(vw.ok() && va.ok());
    // The two versions are equal, as the writes over one version keep them.
    EXPECT_EQ(*vw, *va);
  }
}

}  // namespace
}  // namespace zelt
