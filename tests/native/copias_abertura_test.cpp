// Opening the active studio at start-up: the folder named by the id in lower case, the seeds (never
// overwriting), the copies thread handed the database, and the failures that leave the welcome page.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "apoio/chaveiro_memoria.hpp"
#include "apoio/pasta_temp.hpp"
#include "app/abertura.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "comum/sha256.hpp"
#include "copias/copia.hpp"
#include "copias/hora.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "conta/sessao.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::CapturaStderr;
using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

// The active studio's id exactly as stored, in upper case; the studio folder must use
// kIdMinusculo, the same id in lower case, while the profile keeps this spelling.
const std::string kIdMaiusculo = "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B";
const std::string kIdMinusculo = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";

// Stands in for the copies thread by recording each call to iniciar_copias. Tests then check that
// it was called exactly once with the opened database and the studio folder, or never when the
// opening fails.
struct CopiasIniciadas {
  std::vector<std::pair<std::shared_ptr<BancoZuduvaz>, std::string>> chamadas;
  // The hook captures this, so the CopiasIniciadas must outlive every use of the returned
  // dependencies. The third argument, the copies' shared situation, is ignored.
  DependenciasAbertura deps() {
    DependenciasAbertura d(ambiente_de_teste());
    d.iniciar_copias = [this](std::shared_ptr<BancoZuduvaz> b, std::string p, std::shared_ptr<SituacaoDasCopias>) {
      chamadas.emplace_back(b, p);
    };
    return d;
  }
};

// Builds the active-studio record positionally, so the order in the braces must match Ativo's
// members. The name defaults to a non-empty one; one test passes "" to check that an empty name
// seeds no settings.
Ativo ativo(const std::string& id, const std::string& nome = "Estúdio Sol") {
  return Ativo{id, nome, "Ana", "casamentos", "BR", "BRL", "America/Sao_Paulo"};
}

// Returns the permission bits, including the setuid, setgid and sticky bits (07777). The result of
// stat is not checked, so a missing path leaves the zero-initialised struct and yields 0.
mode_t modo(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Reads a document from the "sistema" collection while holding the database lock. A failed read
// and a missing document both give a null json, so comparing with json() means "not there".
json documento(BancoZuduvaz& b, const char* id) {
  auto g = b.travar();
  auto d = ler_documento(g->conexao(), "sistema", id);
  return d && d->has_value() ? **d : json();
}

// Opening with the upper-case id must create the lower-case folder, seed the profile and the
// settings, and hand the same database to the copies hook.
TEST(AberturaEstudio, PastaEmMinusculasSementesECopiasComOBanco) {
  PastaTemp base;
  CopiasIniciadas copias;
  CapturaStderr cap;
  AberturaEstudio a = abrir_estudio_ativo(base.str(), ativo(kIdMaiusculo), copias.deps());
  // With no attachments registered, the attachment check still prints its line, reporting zero of
  // each.
  EXPECT_EQ(cap.terminar(), "[comercial] anexos: 0 registrado(s), 0 ausente(s)\n");
  const fs::path pasta = base / "workspaces" / kIdMinusculo;
  ASSERT_TRUE(a.banco);
  EXPECT_FALSE(a.erro_banco);
  EXPECT_EQ(a.pasta_dados, pasta.string());
  EXPECT_TRUE(fs::exists(pasta / "dados.sqlite"));
  // Both the workspaces folder and the studio folder are created for the owner only.
  EXPECT_EQ(modo(base / "workspaces"), 0700u);
  EXPECT_EQ(modo(pasta), 0700u);
  ASSERT_EQ(copias.chamadas.size(), 1u);
  // Compares shared_ptrs, so the hook must receive the very database object that the opening
  // returned, not another handle to the same file.
  EXPECT_EQ(copias.chamadas[0].first, a.banco);
  EXPECT_EQ(copias.chamadas[0].second, pasta.string());

  json perfil = documento(*a.banco, "workspace");
  ASSERT_TRUE(perfil.is_object());
  // The onboarding time is taken from the stored profile itself. The whole-object comparison below
  // therefore checks every other member exactly, including that nothing extra was added.
  std::string em = perfil["onboarding"]["em"];
  EXPECT_EQ(perfil, (json{{"nome", "Estúdio Sol"}, {"atividade", "casamentos"}, {"pais", "BR"}, {"moeda", "BRL"},
                          {"fuso", "America/Sao_Paulo"}, {"workspace_id", kIdMaiusculo},
                          {"onboarding", {{"concluido", true}, {"em", em}, {"pulado", false}, {"origem", "conta"}}}}));
  // The time must read as RFC 3339 and must not end in 'Z', so it is not written in the UTC 'Z'
  // form.
  auto lido = ler_rfc3339(em);
  ASSERT_TRUE(lido) << em;
  EXPECT_NE(em.back(), 'Z');
  // The settings seed holds only the studio name, under a single key.
  EXPECT_EQ(documento(*a.banco, "ajustes"), (json{{"zuduvaz", "Estúdio Sol"}}));
}

// Documents that already exist are kept exactly as they are, even when they lack members the seed
// would have written.
TEST(AberturaEstudio, SementesNuncaSobrescrevemENomeVazioNaoGeraAjustes) {
  PastaTemp base;
  const fs::path pasta = base / "workspaces" / kIdMinusculo;
  // The folder and database are created beforehand, so the opening finds an existing studio rather
  // than a new one.
  fs::create_directories(pasta);
  {
    auto c = abrir_banco(pasta.string());
    ASSERT_TRUE(c);
    // The planted profile has only "nome". After the opening it is still only "nome", so seeding
    // does not merge in missing members.
    ASSERT_TRUE(gravar_documento(*c, "sistema", "workspace", json{{"nome", "Outro"}}));
    ASSERT_TRUE(gravar_documento(*c, "sistema", "ajustes", json{{"zuduvaz", "Antigo"}, {"prazo", 7}}));
  }
  CopiasIniciadas copias;
  AberturaEstudio a = abrir_estudio_ativo(base.str(), ativo(kIdMinusculo), copias.deps());
  ASSERT_TRUE(a.banco);
  EXPECT_EQ(documento(*a.banco, "workspace"), (json{{"nome", "Outro"}}));
  EXPECT_EQ(documento(*a.banco, "ajustes"), (json{{"zuduvaz", "Antigo"}, {"prazo", 7}}));
  {
    auto g = a.banco->travar();
    // Both documents are still at version 1, which shows the opening wrote neither of them.
    EXPECT_EQ(*g->conexao().consultar_inteiro("SELECT max(versao) FROM documentos"), 1);
  }

  PastaTemp base2;
  // A fresh base with an empty studio name.
  AberturaEstudio b = abrir_estudio_ativo(base2.str(), ativo(kIdMinusculo, ""), copias.deps());
  ASSERT_TRUE(b.banco);
  // With an empty name no settings document is created, while the profile is still seeded with an
  // empty "nome".
  EXPECT_EQ(documento(*b.banco, "ajustes"), json());
  EXPECT_EQ(documento(*b.banco, "workspace")["nome"], "");
}

// A profile and settings whose stored texts no longer read (a damaged sector: bytes that are not UTF-8,
// a text cut short that fails the column's JSON check) count as present: the file's integrity check
// passes, the studio opens, and neither is read, seeded over or rewritten.
TEST(AberturaEstudio, SementesDanificadasFicamComoEstaoEOEstudioAbre) {
  PastaTemp base;
  const fs::path pasta = base / "workspaces" / kIdMinusculo;
  fs::create_directories(pasta);
  const std::string perfil = "{\"nome\":\"Lume \x80\"}";
  const std::string ajustes = "{\"zuduvaz\":";
  {
    auto c = abrir_banco(pasta.string());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->executar("PRAGMA ignore_check_constraints = ON"));
    // Positional insert: collection, id, data and version 1, plus two text columns set to 't'.
    auto q = c->preparar("INSERT INTO documentos VALUES ('sistema', ?1, ?2, 1, 't', 't')");
    ASSERT_TRUE(q);
    for (const auto& [id, texto] : {std::pair{"workspace", perfil}, std::pair{"ajustes", ajustes}}) {
      q->ligar(1, std::string_view(id)).ligar(2, texto);
      ASSERT_TRUE(q->executar());
      // Resetting lets the same prepared statement run again for the next pair.
      q->reiniciar();
    }
  }
  CopiasIniciadas copias;
  AberturaEstudio a = abrir_estudio_ativo(base.str(), ativo(kIdMinusculo), copias.deps());
  // On failure, the error text is printed to show why the studio did not open.
  ASSERT_TRUE(a.banco) << a.erro_banco.value_or("");
  EXPECT_FALSE(a.erro_banco);
  auto g = a.banco->travar();
  // Rows are ordered by id, so the settings row comes before the profile row.
  auto q = g->conexao().preparar("SELECT id, dados, versao FROM documentos ORDER BY id");
  ASSERT_TRUE(q);
  std::vector<std::string> linhas;
  while (*q->passo()) linhas.push_back(q->texto(0) + " " + q->texto(1) + " " + q->texto(2));
  // Both stored texts are still byte for byte as planted and still at version 1.
  EXPECT_EQ(linhas, (std::vector<std::string>{"ajustes " + ajustes + " 1", "workspace " + perfil + " 1"}));
  // The check at the opening left the column's own check on.
  EXPECT_FALSE(g->conexao().executar("INSERT INTO documentos VALUES ('x', 'y', '{', 1, 't', 't')"));
}

// An attachment registered in the database but missing from the vault is brought back from the
// copies' attachment folder when the studio opens.
TEST(AberturaEstudio, AnexoPerdidoVoltaDaCopiaDosAnexos) {
  PastaTemp base;
  const fs::path pasta = base / "workspaces" / kIdMinusculo;
  fs::create_directories(pasta / "copias" / "arquivos");
  const std::string conteudo = "recibo";
  // Attachments are named by the lower-case hex SHA-256 of their content, so the file in the
  // copies folder can be matched to the row by its name alone.
  const std::string id = hex_minusculo(sha256(conteudo));
  {
    auto c = abrir_banco(pasta.string());
    ASSERT_TRUE(c);
    // The 6 is the byte length of "recibo"; the stored path is the vault-relative
    // arquivos/<digest>.
    const std::string sql = "INSERT INTO arquivos VALUES ('" + id + "', 'recibo.pdf', '', 6, '" + id + "', 'arquivos/" +
                            id + "', '2026-01-01T00:00:00-03:00')";
    ASSERT_TRUE(c->executar(sql.c_str()));
  }
  // The vault lost the file; the safety copies' attachment folder still has it.
  escrever_arquivo(pasta / "copias" / "arquivos" / id, conteudo);
  CopiasIniciadas copias;
  CapturaStderr cap;
  AberturaEstudio a = abrir_estudio_ativo(base.str(), ativo(kIdMinusculo), copias.deps());
  // The restored attachment counts as registered and is not reported as missing.
  EXPECT_EQ(cap.terminar(), "[comercial] anexos: 1 registrado(s), 0 ausente(s)\n");
  ASSERT_TRUE(a.banco);
  // The vault now holds the copy's bytes under the same digest name.
  EXPECT_EQ(ler_arquivo(pasta / "arquivos" / id), conteudo);
}

TEST(AberturaEstudio, FalhasDeixamSemBancoComALinha) {
  struct Caso {
    const char* descricao;
    std::string id;
    std::string bytes_do_banco;  // planted as dados.sqlite; empty: none
    std::string erro;            // exact, or a prefix when it ends with "…"
  } casos[] = {
      {"id inválido", "abc", "", "Estúdio inválido."},
      {"bytes aleatórios", kIdMinusculo, std::string(4096, '\x5a'), "Erro no banco: file is not a database"},
      {"esquema 2", kIdMinusculo, "", "Este banco é de uma versão mais nova do app (esquema 2; este app conhece até 1)."},
  };
  // Each case gets its own temporary base, so no case sees another's files.
  for (auto& c : casos) {
    PastaTemp base;
    const fs::path pasta = base / "workspaces" / kIdMinusculo;
    std::string bytes;
    // The schema case builds a real database through a raw connection, bypassing abrir_banco, so
    // no schema of this program is applied; its user_version is set to 2.
    if (std::string(c.descricao) == "esquema 2") {
      fs::create_directories(pasta);
      auto cru = sqlite::Conexao::abrir((pasta / "dados.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      // As a newer version of the program would leave it: a WAL database, checkpointed and closed.
      ASSERT_TRUE(cru->executar("PRAGMA journal_mode = WAL; CREATE TABLE t(x); PRAGMA user_version = 2;"));
    } else if (!c.bytes_do_banco.empty()) {
      fs::create_directories(pasta);
      escrever_arquivo(pasta / "dados.sqlite", c.bytes_do_banco);
    }
    // Saves the planted bytes, so the check below can show that the failed opening did not write
    // to the file.
    if (fs::exists(pasta / "dados.sqlite")) bytes = ler_arquivo(pasta / "dados.sqlite");
    CopiasIniciadas copias;
    CapturaStderr cap;
    AberturaEstudio a = abrir_estudio_ativo(base.str(), ativo(c.id), copias.deps());
    // The stderr line is a fixed prefix followed by the exact error text.
    EXPECT_EQ(cap.terminar(), "[comercial] banco do estúdio: " + c.erro + "\n") << c.descricao;
    EXPECT_FALSE(a.banco) << c.descricao;
    EXPECT_EQ(a.erro_banco.value_or(""), c.erro) << c.descricao;
    // On failure the data folder falls back to the workspaces folder, not the studio folder.
    EXPECT_EQ(a.pasta_dados, (base / "workspaces").string()) << c.descricao;
    EXPECT_TRUE(copias.chamadas.empty()) << c.descricao;
    if (!bytes.empty()) {
      // The file is unchanged and no -wal file appeared, so the failed opening neither wrote to
      // the file nor switched its journal.
      EXPECT_TRUE(ler_arquivo(pasta / "dados.sqlite") == bytes) << c.descricao;
      EXPECT_FALSE(fs::exists(pasta / "dados.sqlite-wal")) << c.descricao;
    }
  }
}

// The setup step with the opening wired as the program wires it (the copies thread left out).
struct Inicio {
  // Becomes XDG_DATA_HOME, so everything the setup writes lands in this temporary folder.
  PastaTemp xdg;
  ChaveiroMemoria mem;
  // The setup reads and writes the keychain through this cache, which is backed by the in-memory
  // keychain.
  ChaveiroComCache chaveiro_com_cache{mem};
  ShellSemTela shell{{}};
  // Filled in by the callback passed to preparar_app and inspected after rodar().
  std::shared_ptr<EstadoApp> estado;
  CopiasIniciadas copias;
  fs::path base;

  Inicio() {
    // setenv with overwrite 1 changes the whole process's environment; each new Inicio points it
    // at its own folder.
    setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
    // The folder under XDG_DATA_HOME that the tests expect the program to use. It is created up
    // front so the active-studio record can be written into it before the setup runs.
    base = xdg / "com.dideravarove.zuduvaz" / "homologacao";
    fs::create_directories(base);
  }
  // Stores a session in the keychain; without it the setup shows the access screen and never opens
  // the studio.
  void com_sessao() {
    Guardado g{"r", {"u", "a@b", std::nullopt, true}, 1};
    ASSERT_TRUE(chaveiro_com_cache.gravar(servico_da_conta(), "sessao", texto_do_guardado(g)));
  }
  void com_ativo() { ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.string(), ativo(kIdMaiusculo))); }
  std::string rodar() {
    DependenciasPreparo deps(servicos_de_teste());
    deps.chaveiro = &chaveiro_com_cache;
    // The program's opening is used unchanged, with only the copies hook swapped for the recorder.
    deps.abrir_estudio = [this](const std::string& b, const Ativo& a) { return abrir_estudio_ativo(b, a, copias.deps()); };
    CapturaStderr cap;
    auto r = preparar_app(FlagsDeBuild{}, shell, deps, [this](std::shared_ptr<EstadoApp> e) { estado = e; });
    // preparar_app succeeds in every test here, including when the studio fails to open and the
    // welcome page is shown.
    EXPECT_TRUE(r);
    return cap.terminar();
  }
  std::string pagina() { return shell.janelas().at(0).pagina; }
};

// With a session and an active studio, the setup opens the studio and loads the app page in the
// first window.
TEST(AberturaEstudio, NoPreparoSessaoEEstudioAbremAInterface) {
  Inicio i;
  i.com_sessao();
  i.com_ativo();
  std::string linhas = i.rodar();
  EXPECT_EQ(linhas,
            "[comercial] anexos: 0 registrado(s), 0 ausente(s)\n[comercial] estúdio ativo aberto\n"
            "[comercial] interface aberta (estúdio ativo)\n");
  EXPECT_EQ(i.pagina(), "/previa/app/index.html");
  EXPECT_TRUE(i.shell.janelas().at(0).recebe_arquivos);  // dropped files go to the contract import
  ASSERT_TRUE(i.estado->banco);
  // The state's data folder is the lower-case studio folder.
  EXPECT_EQ(i.estado->pasta_dados, (i.base / "workspaces" / kIdMinusculo).string());
  EXPECT_EQ(i.copias.chamadas.size(), 1u);
}

// With no session the access screen is shown and the studio is never opened, so its folder is not
// even created.
TEST(AberturaEstudio, NoPreparoSemSessaoNenhumBancoECriado) {
  Inicio i;
  i.com_ativo();
  EXPECT_EQ(i.rodar(), "[comercial] tela de acesso\n[comercial] tela de acesso aberta\n");
  EXPECT_EQ(i.pagina(), "/previa/boas-vindas.html");
  EXPECT_FALSE(i.shell.janelas().at(0).recebe_arquivos);  // the welcome page takes no drop
  EXPECT_FALSE(fs::exists(i.base / "workspaces" / kIdMinusculo));
  // No opening was attempted, so no database error is recorded.
  EXPECT_FALSE(i.estado->erro_banco);
}

TEST(AberturaEstudio, NoPreparoBancoDanificadoMostraBoasVindas) {
  Inicio i;
  i.com_sessao();
  i.com_ativo();
  const fs::path pasta = i.base / "workspaces" / kIdMinusculo;
  fs::create_directories(pasta);
  // 8192 planted bytes that do not form a database.
  escrever_arquivo(pasta / "dados.sqlite", std::string(8192, '\x07'));
  std::string linhas = i.rodar();
  EXPECT_EQ(linhas,
            "[comercial] banco do estúdio: Erro no banco: file is not a database\n"
            "[comercial] tela de acesso\n[comercial] tela de acesso aberta\n");
  EXPECT_EQ(i.pagina(), "/previa/boas-vindas.html");
  EXPECT_EQ(i.estado->erro_banco.value_or(""), "Erro no banco: file is not a database");
  // As with a direct failed opening, the data folder falls back to the workspaces folder and
  // copies are never started.
  EXPECT_EQ(i.estado->pasta_dados, (i.base / "workspaces").string());
  EXPECT_TRUE(i.copias.chamadas.empty());
}

// A studio whose file does not open, with its copies: the welcome script offers the verified ones
// (from the folder only), the command puts one in place only for that studio and from the welcome
// page, restarts the program, and the next opening reads the copy with the damaged file kept.
TEST(AberturaEstudio, EstudioQueNaoAbreOfereceAsCopiasERestauraPelaTelaDeAcesso) {
  Inicio i;
  i.com_sessao();
  i.com_ativo();
  const fs::path pasta = i.base / "workspaces" / kIdMinusculo;
  fs::create_directories(pasta);
  // Receives the file name of the verified copy made below.
  std::string copia;
  {
    auto c = abrir_banco(pasta.string());
    ASSERT_TRUE(c) << c.erro();
    ASSERT_TRUE(gravar_documento(*c, "casais", "p1", json{{"nomes", "Ana & Leo"}}));
    OpcoesCopia opcoes;
    // A fixed instant, so the copy's name is fixed.
    opcoes.agora = ler_rfc3339("2026-12-15T10:00:00-03:00")->instante;
    auto f = criar_copia(*es_do_sistema(), *c, pasta.string(), MotivoCopia::manual, opcoes);
    ASSERT_TRUE(f) << f.erro();
    copia = f->arquivo;
    // An unverified sidecar beside it is not offered: the page is told it was refused.
    Ficha nao = *f;
    // A second name for the same bytes, different from the real copy's.
    nao.arquivo = "dados-20261215-090000-manual.sqlite";
    nao.conferida = false;
    // The bytes are identical to the verified copy, so only the sidecar's conferida flag decides
    // whether it is refused.
    fs::copy_file(pasta / "copias" / copia, pasta / "copias" / nao.arquivo);
    ASSERT_TRUE(gravar_ficha(*es_do_sistema(), (pasta / "copias").string(), nao));
  }
  std::string danificado = ler_arquivo(pasta / "dados.sqlite");
  // The first 16 bytes of a database file are SQLite's header string. The replacement is exactly
  // 16 characters, so the size and the remaining pages stay as they were.
  danificado.replace(0, 16, "nada de banco...");
  escrever_arquivo(pasta / "dados.sqlite", danificado);

  i.rodar();
  ASSERT_EQ(i.pagina(), "/previa/boas-vindas.html");
  const std::string script = i.shell.janelas().at(0).script_inicial;
  // The offered copies reach the page as JSON inside the initial script, with arquivo first and
  // motivo second.
  EXPECT_NE(script.find(R"(copias: [{"arquivo":")" + copia + R"(","motivo":"manual",)"), std::string::npos) << script;
  // The unverified one is among the refused, never among the offered.
  EXPECT_GT(script.find("dados-20261215-090000-manual.sqlite"), script.find("recusadas: [")) << script;
  // The studio that failed to open is recorded by its lower-case id.
  EXPECT_EQ(i.estado->estudio_nao_aberto, kIdMinusculo);

  ShellSemTela comandos(tabela_de_comandos(), i.estado);
  // Calls the restore command as if from the window with the given label, discarding its log
  // lines.
  auto chamar = [&](const std::string& rotulo, const std::string& id, const std::string& arquivo) {
    CapturaStderr cap;
    Resposta r = comandos.chamar(rotulo, "copias_recuperar_estudio", {{"id", id}, {"arquivo", arquivo}});
    cap.terminar();
    return r;
  };
  const std::string so = "Restaurar cópia: só para o estúdio que não abriu, na tela de acesso.";
  // The main and import windows are refused even with the right id. From the "nova" window,
  // another studio's id, a path-escaping id and an empty id are refused. Every refusal returns the
  // same message.
  struct Recusa { const char* rotulo; std::string id; } recusas[] = {
      {"principal", kIdMaiusculo}, {"importacao", kIdMaiusculo}, {"nova", "1f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b"},
      {"nova", "../" + kIdMinusculo}, {"nova", ""}};
  for (const auto& r : recusas) {
    Resposta resp = chamar(r.rotulo, r.id, copia);
    EXPECT_FALSE(resp.ok) << r.rotulo << " " << r.id;
    EXPECT_EQ(resp.valor, so) << r.rotulo << " " << r.id;
  }
  // A file name that escapes the copies folder is refused. The damaged file stays untouched and no
  // restart is requested.
  Resposta outra = chamar("nova", kIdMaiusculo, "../../workspace-ativo.json");
  EXPECT_FALSE(outra.ok);
  EXPECT_TRUE(ler_arquivo(pasta / "dados.sqlite") == danificado);
  EXPECT_EQ(comandos.reinicios(), 0);

  // Accepted: the upper-case id matches the failed studio after lower-casing, and exactly one
  // restart is asked for.
  Resposta ok = chamar("nova", kIdMaiusculo, copia);
  ASSERT_TRUE(ok.ok) << ok.valor;
  EXPECT_EQ(comandos.reinicios(), 1);
  std::vector<std::string> guardados;
  // The damaged file is kept beside the restored one under a name starting with
  // dados.sqlite.danificado-; exactly one such file exists and it holds the damaged bytes.
  for (auto& e : fs::directory_iterator(pasta))
    if (e.path().filename().string().starts_with("dados.sqlite.danificado-")) guardados.push_back(e.path().string());
  ASSERT_EQ(guardados.size(), 1u);
  EXPECT_TRUE(ler_arquivo(guardados[0]) == danificado);

  // The next start opens the studio with the copy's project.
  auto a = abrir_estudio_ativo(i.base.string(), ativo(kIdMaiusculo), i.copias.deps());
  ASSERT_TRUE(a.banco) << a.erro_banco.value_or("");
  auto g = a.banco->travar();
  auto p1 = ler_documento(g->conexao(), "casais", "p1");
  ASSERT_TRUE(p1 && p1->has_value());
  EXPECT_EQ((**p1)["nomes"], "Ana & Leo");
}

// A studio that was used, whose dados.sqlite is missing or was truncated to 0 bytes, never opens as a
// new one: the welcome page names the failure with the studio's copies, nothing is created, no copy is
// made, and the copy chosen brings the studio back. With its only copy damaged, none is offered and
// the page is told which was refused.
TEST(AberturaEstudio, BancoAusenteOuVazioNumEstudioUsadoMostraAFalhaComAsCopias) {
  // Each case builds a fresh Inicio, so each one has its own XDG folder and keychain.
  for (const char* caso : {"vazio", "ausente", "vazio e a única cópia danificada"}) {
    Inicio i;
    i.com_sessao();
    i.com_ativo();
    const fs::path pasta = i.base / "workspaces" / kIdMinusculo;
    fs::create_directories(pasta);
    std::string copia;
    {
      auto c = abrir_banco(pasta.string());
      ASSERT_TRUE(c) << c.erro();
      ASSERT_TRUE(gravar_documento(*c, "casais", "p1", json{{"nomes", "Ana & Leo"}}));
      OpcoesCopia opcoes;
      opcoes.agora = ler_rfc3339("2026-12-15T10:00:00-03:00")->instante;
      auto f = criar_copia(*es_do_sistema(), *c, pasta.string(), MotivoCopia::manual, opcoes);
      ASSERT_TRUE(f) << f.erro();
      copia = f->arquivo;
    }
    const std::string c = caso;
    // "ausente" removes the database file; the other two cases truncate it to 0 bytes.
    if (c == "ausente")
      fs::remove(pasta / "dados.sqlite");
    else
      fs::resize_file(pasta / "dados.sqlite", 0);
    if (c.ends_with("danificada")) {
      std::string b = ler_arquivo(pasta / "copias" / copia);
      // Flips the low bit of the middle byte. The size stays the same, but the SHA-256 no longer
      // matches the one in the sidecar.
      b[b.size() / 2] ^= 1;
      escrever_arquivo(pasta / "copias" / copia, b);
    }
    // Lists every path under the studio folder, recursively and relative to it. Comparing the list
    // before and after shows that the failed opening created or removed no file, such as a new
    // database, a -wal file or a copy.
    auto arquivos = [&] {
      std::set<std::string> nomes;
      for (auto& e : fs::recursive_directory_iterator(pasta)) nomes.insert(fs::relative(e.path(), pasta).string());
      return nomes;
    };
    const auto antes = arquivos();

    i.rodar();
    ASSERT_EQ(i.pagina(), "/previa/boas-vindas.html") << c;
    // A missing file and a 0-byte file both give the same failure text.
    EXPECT_EQ(i.estado->erro_banco.value_or(""), TEXTO_SEM_ARQUIVO) << c;
    EXPECT_TRUE(i.copias.chamadas.empty()) << c;
    EXPECT_EQ(arquivos(), antes) << c << ": the failed opening created or removed a file";
    if (c != "ausente") {
      EXPECT_EQ(fs::file_size(pasta / "dados.sqlite"), 0u);
    }
    const std::string script = i.shell.janelas().at(0).script_inicial;
    // The page is told that the failure is a missing file and that the studio is intact.
    EXPECT_NE(script.find(R"(tipo: "semArquivo", intacto: true)"), std::string::npos) << script;
    if (c.ends_with("danificada")) {
      EXPECT_NE(script.find(R"(copias: [], )"), std::string::npos) << script;
      EXPECT_NE(script.find(R"(recusadas: [{"arquivo":")" + copia + R"(","criado":")"), std::string::npos) << script;
      EXPECT_NE(script.find(R"(","erro":"A cópia não confere com o SHA-256 registrado.)"), std::string::npos) << script;
      // Nothing is offered in this case, so there is nothing to restore.
      continue;
    }
    EXPECT_NE(script.find(R"(copias: [{"arquivo":")" + copia + R"(",)"), std::string::npos) << script;
    // The trailing space in "recusadas: [] " ensures the refused list is empty, rather than only
    // beginning with "[".
    EXPECT_NE(script.find("recusadas: [] "), std::string::npos) << script;

    ShellSemTela comandos(tabela_de_comandos(), i.estado);
    CapturaStderr cap;
    // Restoring from the welcome page brings the studio back, and the next opening reads the
    // project from the copy.
    Resposta r = comandos.chamar("nova", "copias_recuperar_estudio", {{"id", kIdMaiusculo}, {"arquivo", copia}});
    cap.terminar();
    ASSERT_TRUE(r.ok) << r.valor;
    auto a = abrir_estudio_ativo(i.base.string(), ativo(kIdMaiusculo), i.copias.deps());
    ASSERT_TRUE(a.banco) << a.erro_banco.value_or("");
    auto g = a.banco->travar();
    auto p1 = ler_documento(g->conexao(), "casais", "p1");
    ASSERT_TRUE(p1 && p1->has_value()) << c;
  }
}

}  // namespace
}  // namespace zelt
