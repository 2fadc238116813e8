// Start-up: the active-studio record, the stored session and its keyring store, the setup step's
// folders, permissions, window and lines, the navigation guard and the bridge's key check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <future>

#include "apoio/chaveiro_memoria.hpp"
#include "apoio/pasta_temp.hpp"
#include "app/preparar.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "conta/ativo.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "conta/sessao.hpp"

namespace zelt {
namespace {

using teste::CapturaStderr;
using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

const std::string kId = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";

// The cases show what the id check accepts: exactly 36 characters, each a hex digit in either case
// or a hyphen, with hyphen positions unchecked, since 36 hyphens pass. A 36-character run of '../'
// steps is refused on its characters alone.
TEST(Ativo, UuidValido) {
  struct Caso { std::string texto; bool valido; } casos[] = {
      {kId, true},
      {"0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B", true},
      {std::string(36, '-'), true},
      {std::string(35, 'a'), false},
      {std::string(37, 'a'), false},
      {"0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2 ", false},
      {"0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2g", false},
      {"", false},
      {"../../../../../../../../../../etc/pa", false},
  };
  // The text is streamed on failure so the report names the failing case.
  for (auto& c : casos) EXPECT_EQ(uuid_valido(c.texto), c.valido) << c.texto;
}

// Each case writes the record file into a fresh folder and reads it back. The cases show that
// unknown fields are accepted, trailing whitespace is allowed and trailing text is not, and a
// known field holding null fails. The id must be a valid id string, and the top level must be an
// object.
TEST(Ativo, LeituraDoRegistro) {
  struct Caso { const char* nome; std::string conteudo; bool le; std::string nome_zuduvaz; } casos[] = {
      {"só o id", R"({"id":")" + kId + R"("})", true, ""},
      {"completo", R"({"id":")" + kId + R"(","nome_zuduvaz":"Estúdio Sol","pais":"BR","extra":1})", true, "Estúdio Sol"},
      {"espaço depois", R"({"id":")" + kId + "\"}\n  ", true, ""},
      {"texto depois", R"({"id":")" + kId + R"("} x)", false, ""},
      {"sem id", R"({"nome_zuduvaz":"a"})", false, ""},
      {"campo não texto", R"({"id":")" + kId + R"(","pais":null})", false, ""},
      {"id inválido", R"({"id":"abc"})", false, ""},
      {"id número", R"({"id":5})", false, ""},
      {"não é objeto", R"([1,2])", false, ""},
      {"vazio", "", false, ""},
  };
  // A new temporary folder per case keeps one case's file from being read by the next.
  for (auto& c : casos) {
    PastaTemp p;
    escrever_arquivo(p / "workspace-ativo.json", c.conteudo);
    auto a = ler_workspace_ativo(*es_do_sistema(), p.str());
    EXPECT_EQ(a.has_value(), c.le) << c.nome;
    if (a) {
      // Only a successful read is checked for its name; the "só o id" case shows an absent name
      // reads as empty text.
      EXPECT_EQ(a->nome_zuduvaz, c.nome_zuduvaz) << c.nome;
    }
  }
  // With no record file at all, the read yields no value rather than failing the test.
  PastaTemp vazia;
  EXPECT_FALSE(ler_workspace_ativo(*es_do_sistema(), vazia.str()));
}

TEST(Ativo, GravacaoNoFormatoELeituraDeVolta) {
  PastaTemp p;
  // Field order is id, name, responsavel, atividade, pais, moeda, fuso, as the expected text below
  // lays out; the quotes in the name test escaping.
  Ativo a{kId, "Estúdio \"Sol\"", "Ana", "casamentos", "", "BRL", "America/Sao_Paulo"};
  ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), p.str(), a));
  std::string texto = ler_arquivo(p / "workspace-ativo.json");
  // The writer emits a two-space indented object in field order. It keeps the empty pais as "",
  // escapes the quotes, and ends without a newline.
  EXPECT_EQ(texto, "{\n  \"id\": \"" + kId +
                       "\",\n  \"nome_zuduvaz\": \"Estúdio \\\"Sol\\\"\",\n  \"responsavel\": \"Ana\",\n"
                       "  \"atividade\": \"casamentos\",\n  \"pais\": \"\",\n  \"moeda\": \"BRL\",\n"
                       "  \"fuso\": \"America/Sao_Paulo\"\n}");
  // A successful write leaves no temporary sibling file behind.
  EXPECT_FALSE(std::filesystem::exists(p / "workspace-ativo.json.tmp"));
  auto lido = ler_workspace_ativo(*es_do_sistema(), p.str());
  ASSERT_TRUE(lido);
  EXPECT_EQ(lido->nome_zuduvaz, a.nome_zuduvaz);
  EXPECT_EQ(lido->fuso, a.fuso);

  // The writer applies the same id rule as the reader and refuses a bad id with a fixed message.
  Ativo ruim = a;
  ruim.id = "x";
  auto r = gravar_workspace_ativo(*es_do_sistema(), p.str(), ruim);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "Estúdio inválido.");
  apagar_workspace_ativo(*es_do_sistema(), p.str());
  apagar_workspace_ativo(*es_do_sistema(), p.str());  // a missing file is fine
  // After the deletes, the record reads as absent.
  EXPECT_FALSE(ler_workspace_ativo(*es_do_sistema(), p.str()));
}

// The cases show the session record's rules. A null or missing nome reads as absent, and a missing
// confirmado reads as false. validada_em is required and may not be negative, email is required,
// and a repeated key at any level makes the whole record unreadable.
TEST(Sessao, LeituraDoGuardado) {
  struct Caso { const char* nome; std::string texto; bool le; bool tem_nome; bool confirmado; } casos[] = {
      {"completo", R"({"renovacao":"r","usuario":{"id":"u","email":"a@b","nome":"Ana","confirmado":true},"validada_em":10})", true, true, true},
      {"nome nulo", R"({"renovacao":"r","usuario":{"id":"u","email":"a@b","nome":null,"confirmado":true},"validada_em":10})", true, false, true},
      {"sem confirmado", R"({"renovacao":"r","usuario":{"id":"u","email":"a@b"},"validada_em":10})", true, false, false},
      {"sem validada_em", R"({"renovacao":"r","usuario":{"id":"u","email":"a@b"}})", false, false, false},
      {"validada_em negativa", R"({"renovacao":"r","usuario":{"id":"u","email":"a@b"},"validada_em":-1})", false, false, false},
      {"membro repetido", R"({"renovacao":"r","renovacao":"s","usuario":{"id":"u","email":"a@b"},"validada_em":1})", false, false, false},
      {"repetido no usuário", R"({"renovacao":"r","usuario":{"id":"u","id":"v","email":"a@b"},"validada_em":1})", false, false, false},
      {"sem email", R"({"renovacao":"r","usuario":{"id":"u"},"validada_em":1})", false, false, false},
      {"não JSON", "sessao", false, false, false},
  };
  for (auto& c : casos) {
    auto g = ler_guardado(c.texto);
    // ASSERT rather than EXPECT, so a case that wrongly fails to parse stops before g is
    // dereferenced.
    ASSERT_EQ(g.has_value(), c.le) << c.nome;
    if (!g) continue;
    EXPECT_EQ(g->usuario.nome.has_value(), c.tem_nome) << c.nome;
    EXPECT_EQ(g->usuario.confirmado, c.confirmado) << c.nome;
  }
  // Serialising is compact and in fixed key order, and it writes an absent name as null, a form
  // the reader accepts.
  Guardado g{"r", {"u", "a@b", std::nullopt, true}, 42};
  EXPECT_EQ(texto_do_guardado(g),
            R"({"renovacao":"r","usuario":{"id":"u","email":"a@b","nome":null,"confirmado":true},"validada_em":42})");
}

// The cache wraps the memory keyring, whose counters show which calls reach it.
TEST(ChaveiroComCache, CacheEvitaIdasAoChaveiro) {
  ChaveiroMemoria mem;
  ChaveiroComCache chaveiro_com_cache(mem);
  // A missing entry is a successful read with no value, kept apart from a keyring failure, which
  // is an error.
  auto lido = chaveiro_com_cache.ler("s", "a");
  ASSERT_TRUE(lido);
  EXPECT_FALSE(lido.valor().has_value());
  ASSERT_TRUE(chaveiro_com_cache.gravar("s", "a", "v1"));
  EXPECT_EQ(mem.gravacoes, 1);
  ASSERT_TRUE(chaveiro_com_cache.gravar("s", "a", "v1"));  // same value: no keyring write
  EXPECT_EQ(mem.gravacoes, 1);
  // Counts keyring reads before the cached read, so the next check can show that no new read
  // happened.
  int leituras = mem.leituras;
  EXPECT_EQ(*chaveiro_com_cache.ler("s", "a").valor(), "v1");
  EXPECT_EQ(mem.leituras, leituras);  // served from the cache
  ASSERT_TRUE(chaveiro_com_cache.apagar("s", "a"));
  // Deleting works even when nothing is stored.
  ASSERT_TRUE(chaveiro_com_cache.apagar("s", "a"));  // absent item: success
  EXPECT_FALSE(chaveiro_com_cache.ler("s", "a").valor().has_value());
  EXPECT_EQ(mem.leituras, leituras + 1);  // after a delete the keyring is asked again

  // Once the keyring fails, each operation on a key not yet cached returns its own prefix followed
  // by the keyring's message, e.g. "...cofre do sistema: negado".
  mem.falha = "negado";
  EXPECT_EQ(chaveiro_com_cache.ler("s", "b").erro(), "Não foi possível ler o cofre do sistema: negado");
  EXPECT_EQ(chaveiro_com_cache.gravar("s", "b", "x").erro(), "Não foi possível guardar a credencial no cofre do sistema: negado");
  EXPECT_EQ(chaveiro_com_cache.apagar("s", "b").erro(), "Não foi possível apagar a credencial: negado");
  EXPECT_FALSE(carregar_sessao(chaveiro_com_cache));  // an unreadable keyring is no session
}

// The setup step with a temporary XDG_DATA_HOME and the memory keyring.
struct Preparo {
  // This folder becomes XDG_DATA_HOME, so everything the setup writes lands under it.
  PastaTemp xdg;
  ChaveiroMemoria mem;
  // rodar plugs this cache over the memory keyring in when the caller's dependencies name no
  // keyring.
  ChaveiroComCache chaveiro_com_cache{mem};
  // The headless shell starts with an empty command table and records the windows the setup opens.
  ShellSemTela shell{{}};
  // Filled by the callback preparar_app calls with the state it builds.
  std::shared_ptr<EstadoApp> registrado;
  // The program's data folder under the temporary data home, where the setup is expected to create
  // its environment folder.
  std::filesystem::path dados;

  Preparo() {
    // setenv changes the whole process's environment, so the most recently built Preparo decides
    // where the next setup writes.
    setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
    dados = xdg.caminho() / "com.dideravarove.zuduvaz";
  }
  // Runs the setup with test services unless given other dependencies, failing the test if the
  // setup returns an error. Returns everything it printed to stderr.
  std::string rodar(DependenciasPreparo deps = DependenciasPreparo(servicos_de_teste())) {
    if (deps.chaveiro == nullptr) deps.chaveiro = &chaveiro_com_cache;
    CapturaStderr cap;
    auto r = preparar_app(FlagsDeBuild{}, shell, deps, [this](std::shared_ptr<EstadoApp> e) { registrado = e; });
    EXPECT_TRUE(r) << (r ? "" : r.erro());
    return cap.terminar();
  }
  // Stores a valid session under the account's service and the key "sessao", so the setup finds a
  // signed-in user.
  void plantar_sessao() {
    Guardado g{"r", {"u", "a@b", std::nullopt, true}, 1};
    ASSERT_TRUE(chaveiro_com_cache.gravar(servico_da_conta(), "sessao", texto_do_guardado(g)));
  }
  // Writes a minimal record holding only the shared id and a name, creating the environment folder
  // first.
  void plantar_ativo(const std::filesystem::path& base) {
    std::filesystem::create_directories(base);
    ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.string(), Ativo{kId, "Estúdio", "", "", "", "", ""}));
  }
};

// Keeps the permission bits, including setuid, setgid and sticky, so a private folder compares as
// exactly 0700.
mode_t modo(const std::filesystem::path& p) {
  struct stat st{};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// With no session and no record, the setup opens only the welcome page, with no database and no
// database error.
TEST(Preparo, SemEstudioAbreBoasVindasNaPastaDeHomologacao) {
  Preparo p;
  std::string linhas = p.rodar();
  EXPECT_EQ(linhas, "[comercial] tela de acesso\n[comercial] tela de acesso aberta\n");
  // The folder is restricted to its owner alone, with mode 0700.
  auto base = p.dados / "homologacao";  // the test build's environment is "teste"
  EXPECT_EQ(modo(base), 0700u);
  ASSERT_TRUE(p.registrado);
  EXPECT_EQ(p.registrado->pasta_base, base.string());
  EXPECT_EQ(p.registrado->pasta_dados, (base / "workspaces").string());
  EXPECT_FALSE(p.registrado->banco);
  EXPECT_FALSE(p.registrado->erro_banco);
  // The state's int flags are expected to be commercial mode 1 and test database 0.
  EXPECT_EQ(p.registrado->modo_comercial, 1);
  EXPECT_EQ(p.registrado->banco_de_teste, 0);
  auto janelas = p.shell.janelas();
  ASSERT_EQ(janelas.size(), 1u);
  EXPECT_EQ(janelas[0].rotulo, "nova");
  EXPECT_EQ(janelas[0].titulo, "zelt.studio");
  EXPECT_EQ(janelas[0].pagina, "/previa/boas-vindas.html");
  EXPECT_EQ(janelas[0].largura, 1280);
  EXPECT_EQ(janelas[0].altura, 820);
  EXPECT_EQ(janelas[0].largura_minima, 900);
  EXPECT_EQ(janelas[0].altura_minima, 640);
  // The page receives a frozen object holding the version and mode; with no failed studio it has
  // no falhaEstudio member.
  EXPECT_EQ(janelas[0].script_inicial,
            R"(window.__PREVIA__ = Object.freeze({ versao: "0.1.9", modo: "comercial", comercial: true });)");
}

// A session without an active-studio record must not try to open a studio; the counter proves
// abrir_estudio is never called.
TEST(Preparo, SessaoSemEstudioAtivoMostraBoasVindas) {
  Preparo p;
  p.plantar_sessao();
  std::atomic<int> aberturas{0};
  DependenciasPreparo deps(servicos_de_teste());
  deps.abrir_estudio = [&](const std::string&, const Ativo&) {
    ++aberturas;
    return AberturaEstudio{};
  };
  EXPECT_EQ(p.rodar(deps), "[comercial] tela de acesso\n[comercial] tela de acesso aberta\n");
  EXPECT_EQ(aberturas, 0);
}

// The reverse case: a record without a session also leaves abrir_estudio uncalled and shows the
// welcome page.
TEST(Preparo, EstudioAtivoSemSessaoNaoAbre) {
  Preparo p;
  p.plantar_ativo(p.dados / "homologacao");
  std::atomic<int> aberturas{0};
  DependenciasPreparo deps(servicos_de_teste());
  deps.abrir_estudio = [&](const std::string&, const Ativo&) {
    ++aberturas;
    return AberturaEstudio{};
  };
  p.rodar(deps);
  EXPECT_EQ(aberturas, 0);
  EXPECT_EQ(p.shell.janelas().at(0).pagina, "/previa/boas-vindas.html");
}

// When the opener reports a failure, the setup still shows the welcome page and hands it the
// failure details.
TEST(Preparo, EstudioQueNaoAbreDeixaAFalhaParaAsBoasVindas) {
  Preparo p;
  p.plantar_sessao();
  auto base = p.dados / "homologacao";
  std::filesystem::create_directories(base);
  // The quotes and trailing newline in the name test how the name is cleaned and escaped before it
  // reaches the page script.
  ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.string(), Ativo{kId, "Estúdio \"Sol\"\n", "", "", "", "", ""}));
  DependenciasPreparo deps(servicos_de_teste());
  deps.abrir_estudio = [&](const std::string&, const Ativo&) {
    // Only the error text, the kind "semArquivo" and the false flag are checked; the script shows
    // them as erro, tipo and intacto.
    return AberturaEstudio{(base / "workspaces").string(), nullptr, "Erro no banco: file is not a database", nullptr,
                           "semArquivo", false};
  };
  // A failed open prints the same two lines as the plain welcome path.
  EXPECT_EQ(p.rodar(deps), "[comercial] tela de acesso\n[comercial] tela de acesso aberta\n");
  auto janelas = p.shell.janelas();
  ASSERT_EQ(janelas.size(), 1u);
  EXPECT_EQ(janelas[0].pagina, "/previa/boas-vindas.html");
  // The name as every place shows it (the line break of the record read as space and trimmed), escaped.
  EXPECT_EQ(janelas[0].script_inicial,
            R"(window.__PREVIA__ = Object.freeze({ versao: "0.1.9", modo: "comercial", comercial: true, )"
            R"(falhaEstudio: Object.freeze({ id: "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b", nome: "Estúdio \"Sol\"", )"
            R"(erro: "Erro no banco: file is not a database", copias: [], tipo: "semArquivo", intacto: false, recusadas: [] }) });)");
  // The state keeps the opener's error and the id of the studio that did not open.
  EXPECT_EQ(p.registrado->erro_banco, "Erro no banco: file is not a database");
  EXPECT_EQ(p.registrado->estudio_nao_aberto, kId);
}

// Setup tightens existing folders to 0700 and leaves a plain file at a folder's expected name
// untouched. Called directly on a lone folder, restringir_pastas restricts it silently.
TEST(Preparo, RestringePastasExistentesEIgnoraAsQueFaltam) {
  Preparo p;
  auto base = p.dados / "homologacao";
  std::filesystem::create_directories(base / "arquivos");
  chmod((base / "arquivos").c_str(), 0755);
  escrever_arquivo(base / "copias", "não é pasta");
  chmod((base / "copias").c_str(), 0644);
  p.rodar();
  EXPECT_EQ(modo(base / "arquivos"), 0700u);
  EXPECT_EQ(modo(base / "copias"), 0644u);  // a file is skipped
  PastaTemp so_pasta;
  chmod(so_pasta.str().c_str(), 0755);
  CapturaStderr cap;
  restringir_pastas(so_pasta.str());
  EXPECT_EQ(cap.terminar(), "");
  EXPECT_EQ(modo(so_pasta.caminho()), 0700u);
}

// A plain file sitting where the data folder belongs makes the setup fail before opening any
// window.
TEST(Preparo, PastaDeDadosImpossivelFalha) {
  PastaTemp xdg;
  escrever_arquivo(xdg / "com.dideravarove.zuduvaz", "um arquivo no lugar da pasta");
  setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
  ChaveiroMemoria mem;
  ChaveiroComCache chaveiro_com_cache(mem);
  ShellSemTela shell{{}};
  DependenciasPreparo deps(servicos_de_teste());
  deps.chaveiro = &chaveiro_com_cache;
  auto r = preparar_app(FlagsDeBuild{}, shell, deps, [](std::shared_ptr<EstadoApp>) {});
  EXPECT_FALSE(r);
  EXPECT_TRUE(shell.janelas().empty());
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and the path falls
// back to HOME/.local/share.
TEST(Preparo, XdgRelativoCaiNaPastaPessoal) {
  PastaTemp casa;
  setenv("HOME", casa.str().c_str(), 1);
  setenv("XDG_DATA_HOME", "relativo/dados", 1);
  auto p = pasta_de_dados_do_aplicativo();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (casa.caminho() / ".local/share/com.dideravarove.zuduvaz").string());
}

// The guard allows only the program's own scheme, the host exactly "localhost" and a path under
// "/previa/", with queries allowed. Bare "/previa", other hosts, look-alike hosts and other
// schemes are refused. Each refusal prints one line to stderr, and an allowed URL prints nothing.
TEST(GuardaDeNavegacao, SoAsPaginasPreviaDoProprioPrograma) {
  struct Caso { const char* url; bool permitido; } casos[] = {
      {"zelt://localhost/previa/boas-vindas.html", true},
      {"zelt://localhost/previa/app/index.html", true},
      {"zelt://localhost/previa/boas-vindas.html?sair=1", true},
      {"zelt://localhost/index.html", false},
      {"zelt://localhost/importacao/index.html", false},
      {"zelt://localhost/previa", false},
      {"zelt://outro/previa/app/index.html", false},
      {"zelt://localhost.evil/previa/x", false},
      {"http://localhost/previa/app/index.html", false},
      {"https://exemplo.com.br/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
  };
  for (auto& c : casos) {
    CapturaStderr cap;
    EXPECT_EQ(guarda_de_navegacao(c.url), c.permitido) << c.url;
    std::string linha = cap.terminar();
    EXPECT_EQ(linha, c.permitido ? "" : std::string("[comercial] navegação recusada: ") + c.url + "\n");
  }
}

// Messages with no key, a wrong key, a key cut to 19 of its 20 characters, text that is not JSON,
// or JSON that is not an object are each refused and logged. The counter proves the handler never
// runs.
TEST(Ponte, ChamadaSemChaveNuncaChegaAoDespachante) {
  std::atomic<int> chamadas{0};
  std::vector<EntradaComando> tabela = {{"comando_teste", Modo::sincrono, [&](Contexto&) {
                                           ++chamadas;
                                           return Resposta::sucesso(1);
                                         }}};
  ShellSemTela shell(tabela, std::make_shared<EstadoApp>(servicos_de_teste()));
  auto mandar = [&](const std::string& msg) {
    std::promise<Resposta> p;
    // The promise turns the callback-style reply into a value the loop can wait for.
    shell.ponte().receber(msg, "nova", true, [&](Resposta r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  };
  for (std::string msg : {std::string(R"({"n":"comando_teste","a":{}})"),
                          std::string(R"({"k":"errada-errada-errada","n":"comando_teste","a":{}})"),
                          std::string(R"({"k":")") + shell.ponte().chave().substr(0, 19) + R"(","n":"comando_teste"})",
                          std::string("não é JSON"), std::string("[]")}) {
    CapturaStderr cap;
    Resposta r = mandar(msg);
    EXPECT_FALSE(r.ok) << msg;
    EXPECT_NE(cap.terminar().find("[ponte] chamada sem a chave de invocação recusada (janela nova)"), std::string::npos);
  }
  EXPECT_EQ(chamadas, 0);
  // shell.chamar, by contrast, reaches the handler, as the counter shows.
  Resposta ok = shell.chamar("nova", "comando_teste");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(chamadas, 1);
  // An unknown command gets a fixed text naming it.
  EXPECT_EQ(shell.chamar("nova", "nada_disso").valor, "Command nada_disso not found");
  // Built-in plugin calls are gated as well: a dialog message is refused for "nova", and listening
  // is allowed for "nova" but not for "foo". emit_to is recorded as an event for its target label
  // with its payload.
  EXPECT_FALSE(shell.chamar("nova", "plugin:dialog|message", {{"message", "x"}}).ok);
  EXPECT_TRUE(shell.chamar("nova", "plugin:event|listen", {{"event", "x"}}).ok);
  EXPECT_FALSE(shell.chamar("foo", "plugin:event|listen", {{"event", "x"}}).ok);
  EXPECT_TRUE(shell.chamar("nova", "plugin:event|emit_to", {{"event", "e"}, {"target", "importacao"}, {"payload", 3}}).ok);
  auto ev = shell.eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].rotulo, "importacao");
  EXPECT_EQ(ev[0].carga, 3);
  // A failure is wrapped as {"erro":...}, and a success with no value as {"ok":null}.
  EXPECT_EQ(Ponte::envelope(Resposta::falha("x")), R"({"erro":"x"})");
  EXPECT_EQ(Ponte::envelope(Resposta::sucesso()), R"({"ok":null})");
}

// Byte answers are not inlined in the envelope: it carries a token under "bruto" that is redeemed
// for the bytes.
TEST(Ponte, RespostaBrutaViajaPorTokenDeUsoUnico) {
  ShellSemTela shell({}, std::make_shared<EstadoApp>(servicos_de_teste()));
  Ponte& ponte = shell.ponte();
  json env = json::parse(ponte.envelope_da_mensagem(Resposta::bytes({1, 2, 3})));
  ASSERT_TRUE(env.contains("bruto"));
  std::string token = env["bruto"];
  for (char c : token) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << token;
  // A wrong key does not use up the token; the correct key still redeems it right after.
  EXPECT_FALSE(ponte.retirar_bruto(token, "chave-errada-chave-e"));
  auto b = ponte.retirar_bruto(token, ponte.chave());
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(ponte.retirar_bruto(token, ponte.chave()));  // once only
  // Non-byte answers stay inline.
  EXPECT_EQ(ponte.envelope_da_mensagem(Resposta::sucesso(5)), R"({"ok":5})");
}

TEST(Ponte, RespostaEmAsciiGuardaOMesmoValor) {
  const std::pair<std::string, std::string> casos[] = {
      {R"({"ok":[1,"a b"]})", R"({"ok":[1,"a b"]})"},
      {R"({"ok":"Espaço São"})", R"({"ok":"Espa\u00e7o S\u00e3o"})"},
      {R"({"erro":"€ \\ 😀"})", R"({"erro":"\u20ac \\ \ud83d\ude00"})"},
      {"\"\xef\xbf\xbf\"", R"("\uffff")"},
  };
  for (const auto& [entrada, esperado] : casos) {
    std::string saida = json_em_ascii(entrada);
    EXPECT_EQ(saida, esperado);
    EXPECT_EQ(json::parse(saida), json::parse(entrada)) << entrada;
  }
  // Not UTF-8 (a stray continuation byte, a cut sequence, an overlong form, an encoded surrogate):
  // left as it was.
  for (std::string ruim : {"\"a\x80\"", "\"\xc3\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\""})
    EXPECT_EQ(json_em_ascii(ruim), ruim);
}

// Each key has 20 characters, two calls give different keys, and every character is printable
// ASCII other than the double quote, backslash or apostrophe.
TEST(Ponte, ChaveTemVinteCaracteresBase85) {
  std::string a = gerar_chave_de_invocacao(), b = gerar_chave_de_invocacao();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
  for (char c : a) EXPECT_TRUE(c != '"' && c != '\\' && c != '\'' && c > 0x20 && c < 0x7f);
  // Each 4-byte group encodes to 5 characters, whatever the byte values.
  const std::uint8_t zeros[4] = {0, 0, 0, 0}, uns[4] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(base85(zeros, 4), "00000");
  EXPECT_EQ(base85(uns, 4), "%nSc0");
}

}  // namespace
}  // namespace zelt
