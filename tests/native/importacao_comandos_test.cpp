// The contract import's commands through the real dispatcher: the window gates, the import window,
// the pickers, drops on both windows, and reading, hashing and attaching session files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "app/janela_importacao.hpp"
#include "app/janelas.hpp"
#include "app/preparar.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/motor_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/unidades_apoio.hpp"
#include "arquivos/cofre.hpp"
#include "comandos/importacao.hpp"
#include "comandos/tabela.hpp"
#include "comum/executores.hpp"
#include "comum/sha256.hpp"
#include "importacao/leitura.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever;

// The refusal every import command gives from any window but "importacao", or without a studio;
// the tests compare replies to this exact text.
constexpr const char* kSoImp = "Importação em lote só na janela de importação, com o banco de TESTE.";
// The refusal nova_importar gives from any window other than "nova", and from "nova" when the
// state has no studio.
constexpr const char* kSemDados = "Esta janela não tem acesso a dados.";

// A reply carries its payload either as ready JSON text in json_escrito or as a json value;
// parsing the text when present lets the tests index both the same way.
json valor_de(const Resposta& r) { return r.json_escrito ? json::parse(*r.json_escrito) : r.valor; }

class ImportacaoComandos : public ::testing::Test {
 protected:
  // Each test gets a state with a studio in its own temporary folder and a shell that dispatches
  // through the real command table; the Contratos folder must exist before contrato() writes into
  // it.
  void SetUp() override {
    estado = teste::estado_com_estudio(pasta.str());
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
    fs::create_directories(pasta / "Contratos");
  }
  // The shell ends at the end of each test, ahead of the fixture's members.
  void TearDown() override { shell.reset(); }

  // Registers files through the file picker, as the page's "Selecionar PDFs" does.
  json escolher(std::vector<std::string> caminhos) {
    // The answer is queued before the call, so the picker the command opens receives these paths.
    shell->responder_escolha(std::move(caminhos));
    Resposta r = shell->chamar("importacao", "imp_escolher_arquivos");
    // EXPECT rather than ASSERT: an ASSERT cannot stand in a function that returns a value. On
    // failure the payload is still returned, and the caller's checks fail on it.
    EXPECT_TRUE(r.ok) << r.valor.dump();
    return valor_de(r);
  }
  std::string contrato(const std::string& nome, const std::string& conteudo) {
    fs::path p = pasta / "Contratos" / nome;
    escrever(p, conteudo);
    return p.string();
  }
  // Calls from the import window with only an id argument, the shape imp_ler, imp_sha and
  // imp_anexar take.
  Resposta chamar(const std::string& nome, const std::string& id) { return shell->chamar("importacao", nome, {{"id", id}}); }
  // The database guard is held for the query. An error comes back as text prefixed "ERRO: ", so a
  // comparison fails and shows the message.
  std::string consultar(const std::string& sql) {
    auto g = estado->banco->travar();
    auto r = g->conexao().consultar_texto(sql);
    return r ? *r : "ERRO: " + r.erro();
  }

  teste::PastaTemp pasta;
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> shell;
};

// Every import command from every other window, and from the import window without a studio.
TEST_F(ImportacaoComandos, PortasDosComandos) {
  // Where a command reads an id, one is passed, so the only difference from a valid call is the
  // window or the missing studio.
  const std::vector<std::pair<std::string, json>> comandos = {
      {"imp_escolher_arquivos", json::object()}, {"imp_escolher_pastas", json::object()},
      {"imp_sessao", json::object()},           {"imp_limpar", json::object()},
      {"imp_sha", {{"id", "i1"}}},              {"imp_ler", {{"id", "i1"}}},
      {"imp_anexar", {{"id", "i1"}}}};
  // A state from the test services in commercial mode with no studio: even the right window must
  // be refused.
  auto sem_estudio = std::make_shared<EstadoApp>(servicos_de_teste());
  sem_estudio->modo_comercial = 1;
  ShellSemTela fechado(tabela_de_comandos(), sem_estudio);
  for (const auto& [nome, args] : comandos) {
    // Near misses are included: a different case and a trailing space are refused too, so the
    // label must match exactly.
    for (const char* rotulo : {"nova", "principal", "Importacao", "importacao ", "x"}) {
      Resposta r = shell->chamar(rotulo, nome, args);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.valor, json(kSoImp)) << nome << " como " << rotulo;
    }
    Resposta r = fechado.chamar("importacao", nome, args);
    EXPECT_EQ(r.valor, json(kSoImp)) << nome << " sem estúdio";
  }
  // No picker was asked for, so each refusal happened before any picker could open.
  EXPECT_TRUE(shell->escolhas_pedidas().empty());
  EXPECT_TRUE(fechado.escolhas_pedidas().empty());

  // nova_importar is accepted only from "nova", and even the import window itself is refused.
  for (const char* rotulo : {"importacao", "principal", "x"})
    EXPECT_EQ(shell->chamar(rotulo, "nova_importar").valor, json(kSemDados)) << rotulo;
  EXPECT_EQ(fechado.chamar("nova", "nova_importar").valor, json(kSemDados));
  // No refused call built a window.
  EXPECT_TRUE(shell->janelas().empty());
  EXPECT_TRUE(fechado.janelas().empty());
}

TEST_F(ImportacaoComandos, NovaImportarDuasVezesUmaJanela) {
  // Stderr is captured to show that two calls write the "window opened" line only once.
  teste::CapturaStderr erros;
  ASSERT_TRUE(shell->chamar("nova", "nova_importar").ok);
  ASSERT_TRUE(shell->chamar("nova", "nova_importar").ok);
  EXPECT_EQ(erros.terminar(), "[importação] janela aberta\n");
  auto janelas = shell->janelas();
  ASSERT_EQ(janelas.size(), 1u);
  const DefinicaoJanela& j = janelas[0];
  EXPECT_EQ(j.rotulo, "importacao");
  EXPECT_EQ(j.pagina, "/importacao/index.html");
  EXPECT_EQ(j.titulo, "Importar contratos — zelt.studio");
  EXPECT_EQ(std::vector<int>({j.largura, j.altura, j.largura_minima, j.altura_minima}),
            std::vector<int>({980, 660, 760, 520}));
  EXPECT_EQ(j.script_inicial, "window.__IMPORTACAO__ = Object.freeze({ versao: \"0.1.9\", autoteste: false });");
  EXPECT_TRUE(j.recebe_arquivos);
  // The second call found the window already open and brought it forward once instead of building
  // another.
  EXPECT_EQ(shell->trazidas_para_frente("importacao"), 1);
}

// Each window may only navigate to its own pages. Every refusal is logged under that window's tag:
// "importação" for the import window, "comercial" for "nova".
TEST(ImportacaoJanela, GuardaDeNavegacaoPorJanela) {
  teste::CapturaStderr erros;
  EXPECT_TRUE(guarda_de_navegacao("importacao", "zelt://localhost/importacao/index.html"));
  EXPECT_FALSE(guarda_de_navegacao("importacao", "zelt://localhost/previa/app/index.html"));
  EXPECT_FALSE(guarda_de_navegacao("importacao", "https://exemplo.com/importacao/"));
  EXPECT_TRUE(guarda_de_navegacao("nova", "zelt://localhost/previa/app/index.html"));
  EXPECT_FALSE(guarda_de_navegacao("nova", "zelt://localhost/importacao/index.html"));
  std::string texto = erros.terminar();
  EXPECT_NE(texto.find("[importação] navegação recusada: zelt://localhost/previa/app/index.html\n"), std::string::npos);
  EXPECT_NE(texto.find("[comercial] navegação recusada: zelt://localhost/importacao/index.html\n"), std::string::npos);
}

TEST_F(ImportacaoComandos, SeletoresDeArquivosEPastas) {
  std::string a = contrato("a.pdf", "%PDF a");
  contrato("Sub/b.pdf", "%PDF b");
  // The first file chosen in the session gets id i1, and its pasta is the name of the folder that
  // holds it.
  json r = escolher({a});
  EXPECT_EQ(r["itens"].size(), 1u);
  EXPECT_EQ(r["itens"][0]["id"], "i1");
  EXPECT_EQ(r["itens"][0]["pasta"], "Contratos");

  // Choosing the Contratos folder finds a.pdf and Sub/b.pdf: 2 items from 2 folders walked,
  // Contratos and Sub.
  shell->responder_escolha(std::vector<std::string>{(pasta / "Contratos").string()});
  Resposta p = shell->chamar("importacao", "imp_escolher_pastas");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(valor_de(p)["itens"].size(), 2u);
  EXPECT_EQ(valor_de(p)["pastas"], 2);

  // A closed picker is an empty result; a picker that could not open is the error.
  Resposta vazio = shell->chamar("importacao", "imp_escolher_arquivos");
  // The empty reply still has every key, in the order the page reads them.
  EXPECT_EQ(*vazio.json_escrito, R"({"itens":[],"ignorados":0,"ignorados_tipos":{},"pastas":0,"avisos":[]})");
  shell->responder_escolha(falha(std::string("Seletor de arquivos indisponível.")));
  EXPECT_EQ(shell->chamar("importacao", "imp_escolher_arquivos").valor, "Seletor de arquivos indisponível.");

  auto pedidos = shell->escolhas_pedidas();
  // Four requests: the files picker, the folders picker, the closed one and the one that failed.
  ASSERT_EQ(pedidos.size(), 4u);
  EXPECT_EQ(pedidos[0].titulo, "Escolha os contratos em PDF");
  EXPECT_FALSE(pedidos[0].pastas);
  EXPECT_TRUE(pedidos[0].varios);
  EXPECT_EQ(pedidos[0].filtro, "PDF");
  EXPECT_EQ(pedidos[0].padroes, (std::vector<std::string>{"*.pdf", "*.PDF"}));
  EXPECT_EQ(pedidos[0].janela, "importacao");
  EXPECT_EQ(pedidos[1].titulo, "Escolha as pastas de contratos");
  EXPECT_TRUE(pedidos[1].pastas);
  EXPECT_TRUE(pedidos[1].varios);

  // The session lists everything chosen, and empties.
  json s = valor_de(shell->chamar("importacao", "imp_sessao"));
  // Two items, not three: a.pdf came from the files picker and again from the folder, and kept a
  // single entry. The session reply walks no folders, so pastas is 0.
  EXPECT_EQ(s["itens"].size(), 2u);
  EXPECT_EQ(s["pastas"], 0);
  EXPECT_TRUE(shell->chamar("importacao", "imp_limpar").ok);
  EXPECT_EQ(*shell->chamar("importacao", "imp_sessao").json_escrito,
            R"({"itens":[],"ignorados":0,"ignorados_tipos":{},"pastas":0,"avisos":[]})");
  // After clearing, the old id i1 no longer names anything.
  EXPECT_EQ(chamar("imp_sha", "i1").valor, "Arquivo não está na seleção desta sessão.");
}

TEST_F(ImportacaoComandos, LerShaEAnexar) {
  const std::string conteudo = "%PDF-1.4 contrato de João & Maria";
  // joao.pdf becomes i1 and the empty vazio.pdf becomes i2.
  escolher({contrato("joao.pdf", conteudo), contrato("vazio.pdf", "")});

  Resposta bytes = chamar("imp_ler", "i1");
  // imp_ler returns the file's raw bytes in bruto, not as JSON.
  ASSERT_TRUE(bytes.ok && bytes.bruto) << bytes.valor.dump();
  EXPECT_EQ(std::string(bytes.bruto->begin(), bytes.bruto->end()), conteudo);
  const std::string sha = hex_minusculo(sha256(conteudo));
  EXPECT_EQ(chamar("imp_sha", "i1").valor, sha);
  // An empty file still has a hash: this is the SHA-256 of zero bytes.
  EXPECT_EQ(chamar("imp_sha", "i2").valor, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Attaching twice: the same reply, one vault file, one row.
  Resposta a = chamar("imp_anexar", "i1");
  ASSERT_TRUE(a.ok) << a.valor.dump();
  // Both the id and the blob URL are the content's hash, so attaching the same bytes again
  // resolves to the same entry.
  EXPECT_EQ(*a.json_escrito, R"({"id":")" + sha + R"(","url":"/_blob/)" + sha + R"("})");
  Resposta b = chamar("imp_anexar", "i1");
  ASSERT_TRUE(b.ok) << b.valor.dump();
  EXPECT_EQ(*b.json_escrito, *a.json_escrito);
  // The vault stores the file under its hash, inside "arquivos" in the data folder.
  EXPECT_EQ(teste::ler_arquivo(fs::path(estado->pasta_dados) / "arquivos" / sha), conteudo);
  std::size_t no_cofre = 0;
  for (auto& e : fs::directory_iterator(fs::path(estado->pasta_dados) / "arquivos")) no_cofre += e.is_regular_file();
  EXPECT_EQ(no_cofre, 1u);
  EXPECT_EQ(consultar("SELECT count(*) || '|' || nome || '|' || tipo FROM arquivos"), "1|joao.pdf|application/pdf");

  // An empty file can be read and hashed, but attaching it is refused.
  EXPECT_EQ(chamar("imp_anexar", "i2").valor, "Arquivo vazio.");
  for (const char* nome : {"imp_ler", "imp_sha", "imp_anexar"}) {
    EXPECT_EQ(chamar(nome, "i3").valor, "Arquivo não está na seleção desta sessão.") << nome;
    // Without an id argument, each of these commands fails.
    EXPECT_FALSE(shell->chamar("importacao", nome, json::object()).ok) << nome;
  }
}

// A session file changed on disk after the scan is read as it is now, or refused when it is no
// longer a plain file there; the path is never followed elsewhere.
TEST_F(ImportacaoComandos, ArquivoTrocadoDepoisDaVarredura) {
  std::string a = contrato("a.pdf", "%PDF a"), b = contrato("b.pdf", "%PDF b"), c = contrato("c.pdf", "%PDF c");
  std::string d = contrato("d.pdf", "%PDF d");
  escolher({a, b, c, d});
  std::string fora = (pasta / "segredo.txt").string();
  escrever(fora, "segredo");
  // Four ways a file can change after the scan: a is now a link to a file outside, b is gone, c is
  // now a folder, and d has new contents.
  fs::remove(a);
  fs::create_symlink(fora, a);
  fs::remove(b);
  fs::remove(c);
  fs::create_directory(c);
  escrever(d, "%PDF novo");
  for (const char* nome : {"imp_ler", "imp_sha", "imp_anexar"}) {
    SCOPED_TRACE(nome);
    EXPECT_EQ(chamar(nome, "i1").valor, "Não é um arquivo comum.");
    // A missing file is reported with the system's error text and number.
    EXPECT_EQ(chamar(nome, "i2").valor, "Arquivo indisponível: No such file or directory (os error 2)");
    EXPECT_EQ(chamar(nome, "i3").valor, "Não é um arquivo comum.");
  }
  Resposta novo = chamar("imp_ler", "i4");
  ASSERT_TRUE(novo.bruto);
  EXPECT_EQ(std::string(novo.bruto->begin(), novo.bruto->end()), "%PDF novo");
  // Every attach above failed, so no row was written.
  EXPECT_EQ(consultar("SELECT count(*) FROM arquivos"), "0");
}

// 200 MiB is read; one byte more is refused before anything is read. Sparse files: no disk used.
TEST_F(ImportacaoComandos, LimiteDeTamanho) {
  std::string no_limite = contrato("grande.pdf", ""), acima = contrato("grande-demais.pdf", "");
  // truncate makes sparse files of exact sizes: one at the limit and one a single byte over it.
  ASSERT_EQ(::truncate(no_limite.c_str(), static_cast<off_t>(TAMANHO_MAXIMO_ANEXO)), 0);
  ASSERT_EQ(::truncate(acima.c_str(), static_cast<off_t>(TAMANHO_MAXIMO_ANEXO) + 1), 0);
  escolher({no_limite, acima});
  Resposta sha = chamar("imp_sha", "i1");
  ASSERT_TRUE(sha.ok) << sha.valor.dump();
  // A SHA-256 in lowercase hex is 64 characters, so the file at the limit was hashed whole.
  EXPECT_EQ(sha.valor.get<std::string>().size(), 64u);
  for (const char* nome : {"imp_ler", "imp_sha", "imp_anexar"})
    EXPECT_EQ(chamar(nome, "i2").valor, "Arquivo grande demais (máximo 200 MB).") << nome;
}

TEST(ImportacaoLeitura, DentroDaRaiz) {
  struct Caso {
    const char *caminho, *raiz;
    bool dentro;
  };
  // A match must end at a path component: /a/bc is not inside /a/b. A trailing slash on the root
  // still matches, a path equal to its root counts as inside, a relative path is not inside an
  // absolute root, and "/" holds every absolute path.
  for (const Caso& c : std::vector<Caso>{{"/a/b/x.pdf", "/a/b", true},
                                         {"/a/b/c/x.pdf", "/a/b/", true},
                                         {"/a/b", "/a/b", true},
                                         {"/a/bc/x.pdf", "/a/b", false},
                                         {"/a/x.pdf", "/a/b", false},
                                         {"a/b/x.pdf", "/a/b", false},
                                         {"/x.pdf", "/", true},
                                         {"x.pdf", "x.pdf", true}}) {
    EXPECT_EQ(dentro_da_raiz(c.caminho, c.raiz), c.dentro) << c.caminho << " em " << c.raiz;
  }
}

// ---------------------------------------------------------------------------------------------
// Drops, as the window shell reports them

class ImportacaoArraste : public ImportacaoComandos {
 protected:
  void soltar(const std::string& rotulo, Arraste a, std::vector<std::string> caminhos = {}) {
    // Drops go through the fixture's single pool, and their effects may land after this returns;
    // the tests wait on events or windows before checking.
    receber_arraste(*shell, estado, pool, rotulo, a, std::move(caminhos));
  }
  // Only the events recorded under this name, in the order they were emitted.
  std::vector<EventoEmitido> eventos(const std::string& nome) {
    std::vector<EventoEmitido> v;
    for (auto& e : shell->eventos())
      if (e.evento == nome) v.push_back(e);
    return v;
  }
  // One thread, so drops are handled in the order they were sent.
  Pool pool{"teste-arraste", 1, 1};
};

TEST_F(ImportacaoArraste, NaJanelaDeImportacao) {
  std::string a = contrato("a.pdf", "x");
  contrato("nota.txt", "x");
  // Enter, leave, enter over the import window yields three imp-arrastando events: true, false,
  // true.
  soltar("importacao", Arraste::entrou);
  soltar("importacao", Arraste::saiu);
  soltar("importacao", Arraste::entrou);
  // The text file is not a PDF, so it is counted under "txt" instead of listed.
  soltar("importacao", Arraste::soltou, {a, (pasta / "Contratos" / "nota.txt").string()});
  ASSERT_TRUE(shell->esperar_evento([](const EventoEmitido& e) { return e.evento == "imp-soltou"; }));
  auto arrastando = eventos("imp-arrastando");
  ASSERT_EQ(arrastando.size(), 3u);
  EXPECT_EQ(arrastando[0].carga, json(true));
  EXPECT_EQ(arrastando[1].carga, json(false));
  EXPECT_EQ(arrastando[2].carga, json(true));
  auto soltou = eventos("imp-soltou");
  ASSERT_EQ(soltou.size(), 1u);
  EXPECT_EQ(soltou[0].rotulo, "");  // to every window
  EXPECT_EQ(soltou[0].carga["itens"][0]["id"], "i1");
  EXPECT_EQ(soltou[0].carga["ignorados_tipos"], (json{{"txt", 1}}));
  EXPECT_TRUE(soltou[0].texto.starts_with(R"({"itens":[{"id":"i1","nome":"a.pdf")")) << soltou[0].texto;
  // A drop on the import window opens no window.
  EXPECT_TRUE(shell->janelas().empty());
}

TEST_F(ImportacaoArraste, NaInterfacePrincipal) {
  std::string a = contrato("a.pdf", "x"), b = contrato("b.pdf", "x");
  // Enter and leave over the main interface say nothing.
  soltar("nova", Arraste::entrou);
  soltar("nova", Arraste::saiu);
  // A drop with the import window closed builds it; its page reads the session when it starts.
  soltar("nova", Arraste::soltou, {a});
  // The window is built asynchronously after the drop, so the test waits for it.
  ASSERT_TRUE(teste::esperar_ate([&] { return shell->janelas().size() == 1; }));
  EXPECT_EQ(shell->janelas()[0].rotulo, "importacao");
  Resposta s = shell->chamar("importacao", "imp_sessao");
  // The page's session read finds the dropped file.
  EXPECT_EQ(valor_de(s)["itens"].size(), 1u);

  // With the window open, the next drop is told to it and brings it forward.
  soltar("nova", Arraste::soltou, {b});
  ASSERT_TRUE(shell->esperar_evento([](const EventoEmitido& e) { return e.evento == "imp-soltou"; }));
  auto soltou = eventos("imp-soltou");
  ASSERT_EQ(soltou.size(), 1u);
  // b gets i2 because a already holds i1 in this session.
  EXPECT_EQ(soltou[0].carga["itens"][0]["id"], "i2");
  EXPECT_EQ(shell->trazidas_para_frente("importacao"), 1);
  // Dragging over "nova" emits no imp-arrastando events at all.
  EXPECT_TRUE(eventos("imp-arrastando").empty());
}

// The welcome page (window "nova" without a studio) and other windows do nothing with a drop.
TEST_F(ImportacaoArraste, SemEstudioEOutrasJanelasNadaFazem) {
  std::string a = contrato("a.pdf", "x");
  auto sem_estudio = std::make_shared<EstadoApp>(servicos_de_teste());
  sem_estudio->modo_comercial = 1;
  // The studio-less state shares the fixture's import service, so a wrongly accepted drop would
  // show up in the session checked at the end.
  sem_estudio->servicos.importacao = estado->servicos.importacao;
  receber_arraste(*shell, sem_estudio, pool, "nova", Arraste::soltou, {a});
  soltar("principal", Arraste::entrou);
  soltar("principal", Arraste::soltou, {a});
  soltar("x", Arraste::soltou, {a});
  // The pool runs in order: a marker after the drops has run once they have.
  std::promise<void> fim;
  // The marker runs only after every drop queued before it on the single thread.
  pool.enviar([&] { fim.set_value(); });
  fim.get_future().wait();
  EXPECT_TRUE(shell->eventos().empty());
  EXPECT_TRUE(shell->janelas().empty());
  // None of the drops added an item to the shared session.
  EXPECT_TRUE(estado->servicos.importacao->itens(*es_do_sistema()).empty());
}

}  // namespace
}  // namespace zelt
