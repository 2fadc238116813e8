// Hostile messages at the native end of the bridge, with the real command table and an open studio:
// each is refused with its own text and log line before any command runs, the depth limit holds at
// its exact boundary, nesting that once ended the interface and command threads is refused, and the
// studio goes on working afterwards.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "apoio/estudio_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "arquivos/cofre.hpp"
#include "comandos/tabela.hpp"

namespace zelt {
namespace {

using teste::CapturaStderr;

static_assert(Ponte::kMaximoCorpoBruto == TAMANHO_MAXIMO_ANEXO + 1,
              "the shell reads exactly one byte past the largest raw body a command accepts");

// `n` objects inside one another around an empty one: {"a":{"a":…{}…}}, depth n + 1.
std::string aninhado(std::size_t n) {
  std::string s;
  s.reserve(n * 6 + 2);
  for (std::size_t i = 0; i < n; ++i) s += "{\"a\":";
  s += "{}";
  s.append(n, '}');
  return s;
}

struct Estudio {
  teste::PastaTemp pasta;
  std::shared_ptr<EstadoApp> estado = teste::estado_com_estudio(pasta.str());
  ShellSemTela shell{tabela_de_comandos(), estado};

  // The message text as the bridge writes it, with these arguments written by hand.
  std::string mensagem(const std::string& nome, const std::string& args) {
    return R"({"k":")" + shell.ponte().chave() + R"(","n":")" + nome + R"(","a":)" + args + "}";
  }
  std::pair<Resposta, std::string> enviar(const std::string& texto) {
    CapturaStderr cap;
    std::promise<Resposta> p;
    shell.ponte().receber(texto, "nova", true, [&](Resposta r) { p.set_value(std::move(r)); });
    Resposta r = p.get_future().get();
    return {std::move(r), cap.terminar()};
  }
  std::string ler_doc(const std::string& id) {
    Resposta r = shell.chamar("nova", "doc_ler", {{"colecao", "c"}, {"id", id}});
    return r.json_escrito ? *r.json_escrito : json_texto(r.valor);
  }
};

TEST(PonteHostil, CadaMensagemRecebeASuaRecusaSemRodarComando) {
  Estudio e;
  const std::string chave = e.shell.ponte().chave();
  auto gravar = [&](const std::string& dados) {
    return e.mensagem("doc_gravar", R"({"colecao":"c","id":"x","dados":)" + dados + "}");
  };
  struct Caso {
    const char* descricao;
    std::string texto;
    std::string_view recusa;
    const char* linha;
  } casos[] = {
      {"sem chave", R"({"n":"doc_gravar","a":{"colecao":"c","id":"x","dados":{}}})", kRecusada,
       "sem a chave de invocação"},
      {"chave fora do começo", R"({"n":"doc_gravar","k":")" + chave + R"(","a":{}})", kRecusada,
       "sem a chave de invocação"},
      {"chave com um caractere a menos", R"({"k":")" + chave.substr(1) + R"(","n":"doc_gravar","a":{}})", kRecusada,
       "sem a chave de invocação"},
      // Keyless and nested a million deep: refused before any parse.
      {"sem chave e aninhada um milhão de vezes", R"({"n":"doc_gravar","a":)" + aninhado(1'000'000) + "}", kRecusada,
       "sem a chave de invocação"},
      {"aninhada um milhão de vezes", gravar(aninhado(1'000'000)), kAninhadaDemais, "aninhados demais"},
      {"grande demais", gravar(R"({"t":")" + std::string(Ponte::kTamanhoMaximoMensagem, 'x') + R"("})"),
       kMensagemGrandeDemais, "grande demais"},
      {"UTF-8 inválido", gravar("{\"t\":\"a\xff\"}"), kTextoInvalido, "não se decodifica"},
      {"UTF-8 com sequência cortada", gravar("{\"t\":\"\xf0\x9f\x98\"}"), kTextoInvalido, "não se decodifica"},
      {"surrogate alto sozinho (emoji cortado)", gravar(R"({"t":"\ud83d"})"), kTextoInvalido, "não se decodifica"},
      {"surrogate baixo sozinho", gravar(R"({"t":"\ude00 fim"})"), kTextoInvalido, "não se decodifica"},
      {"JSON cortado depois da chave", R"({"k":")" + chave + R"(","n":"doc_gravar","a":{)", kRecusada, "malformada"},
      {"sem nome de comando", R"({"k":")" + chave + R"(","a":{}})", kRecusada, "malformada"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    auto [r, linha] = e.enviar(c.texto);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, json(std::string(c.recusa)));
    EXPECT_NE(linha.find(std::string("[ponte] chamada ")), std::string::npos) << linha;
    EXPECT_NE(linha.find(c.linha), std::string::npos) << linha;
    EXPECT_NE(linha.find("(janela nova"), std::string::npos) << linha;
  }
  EXPECT_EQ(e.ler_doc("x"), "null");
  // The studio goes on: a well-formed call right after all of them is served.
  auto [ok, linha] = e.enviar(gravar(R"({"t":"😀 \ud83d\ude00"})"));
  EXPECT_TRUE(ok.ok) << ok.valor;
  EXPECT_EQ(e.ler_doc("x"), R"({"t":"😀 😀"})");
}

// The limit counts the whole message: the envelope's object and "a" are two levels, so a document
// may nest 510 deep and be read back; one level more is refused, and nothing is stored.
TEST(PonteHostil, LimiteDeAninhamentoExato) {
  Estudio e;
  auto gravar = [&](const std::string& id, std::size_t profundidade_dos_dados) {
    return e.enviar(e.mensagem(
        "doc_gravar", R"({"colecao":"c","id":")" + id + R"(","dados":)" + aninhado(profundidade_dos_dados - 1) + "}"));
  };
  auto [no_limite, l1] = gravar("limite", kProfundidadeMaximaJson - 2);
  EXPECT_TRUE(no_limite.ok) << no_limite.valor;
  EXPECT_EQ(e.ler_doc("limite"), aninhado(kProfundidadeMaximaJson - 3));
  auto [acima, l2] = gravar("acima", kProfundidadeMaximaJson - 1);
  EXPECT_EQ(acima.valor, json(std::string(kAninhadaDemais)));
  EXPECT_EQ(e.ler_doc("acima"), "null");
}

// A document nested deeper than the limit that reached the database some other way (by hand, or an
// older program) is refused on reading and named in its place in the listing with the store's text,
// and nothing crashes.
TEST(PonteHostil, DocumentoGuardadoAninhadoDemaisERecusadoNaLeitura) {
  Estudio e;
  ASSERT_TRUE(e.shell.chamar("nova", "doc_gravar", {{"colecao", "c"}, {"id", "bom"}, {"dados", {{"v", 1}}}}).ok);
  {
    auto g = e.estado->banco->travar();
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->conexao().executar("PRAGMA ignore_check_constraints = ON").ok());
    auto q = g->conexao().preparar("INSERT INTO documentos VALUES ('c', 'fundo', ?1, 1, 't', 't')");
    ASSERT_TRUE(q);
    q->ligar(1, aninhado(100'000));
    ASSERT_TRUE(q->executar());
  }
  const json esperado = "JSON inválido em c/fundo: aninhamento acima de 512 níveis";
  EXPECT_EQ(e.shell.chamar("nova", "doc_ler", {{"colecao", "c"}, {"id", "fundo"}}).valor, esperado);
  auto lista = e.shell.chamar("nova", "colecao_listar", {{"colecao", "c"}});
  ASSERT_TRUE(lista.ok && lista.json_escrito);
  EXPECT_EQ(json::parse(*lista.json_escrito),
            json::parse(R"([{"id":"bom","versao":1,"dados":{"v":1}},{"id":"fundo","versao":1,"dados":null,"erro":)" + esperado.dump() + "}]"));
  EXPECT_EQ(e.ler_doc("bom"), R"({"v":1})");
}

}  // namespace
}  // namespace zelt
