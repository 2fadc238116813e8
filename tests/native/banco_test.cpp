// The studio database: opening and checking dados.sqlite, its schema and counter, the shared handle
// and its poisoned lock, and writes under injected I/O failures.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apoio/disco_pequeno.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "banco/estado.hpp"
#include "comum/sha256.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

class BancoTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "zelt-banco-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta = modelo;
  }
  void TearDown() override { fs::remove_all(pasta); }

  std::string arquivo() const { return pasta + "/dados.sqlite"; }

  std::string bytes_do_banco() const {
    std::ifstream f(arquivo(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void escrever_banco(const std::string& bytes) const {
    std::ofstream f(arquivo(), std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::set<std::string> arquivos_na_pasta() const {
    std::set<std::string> nomes;
    for (auto& e : fs::directory_iterator(pasta)) nomes.insert(e.path().filename().string());
    return nomes;
  }

  // Every file under the folder (side folders included) with the SHA-256 of its bytes.
  std::map<std::string, std::string> marcas() const {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(pasta))
      if (e.is_regular_file()) {
        std::ifstream f(e.path(), std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(f)), {});
        m[fs::relative(e.path(), pasta).string()] = hex_minusculo(sha256(b));
      }
    return m;
  }

  // Three documents, the last change only in the -wal (the first page left alone, so a log holding
  // it cannot mend a spoiled header), the files as a kill -9 at that instant leaves them: the -wal
  // and, with `com_shm`, the -shm beside the database.
  void estudio_morto(bool com_shm) {
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    auto c = abrir_banco(pasta);
    ASSERT_TRUE(c.ok()) << c.erro();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(gravar_documento(*c, "casais", "p" + std::to_string(i), json{{"i", i}}).ok());
    ASSERT_TRUE(c->executar("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0;").ok());
    ASSERT_TRUE(gravar_documento(*c, "casais", "p1", json{{"i", 7}}).ok());
    const std::string morto = pasta + "-morto";
    fs::create_directories(morto);
    for (const char* n : {"dados.sqlite", "dados.sqlite-wal", "dados.sqlite-shm"})
      if (com_shm || std::string_view(n) != "dados.sqlite-shm")
        fs::copy_file(pasta + "/" + n, morto + "/" + n, fs::copy_options::overwrite_existing);
    c->fechar();
    fs::remove_all(pasta);
    fs::rename(morto, pasta);
    ASSERT_GT(fs::file_size(pasta + "/dados.sqlite-wal"), 0u);
  }

  // A database made without our opening, in the given journal mode.
  sqlite::Conexao criar_cru(const char* modo) {
    auto c = sqlite::Conexao::abrir(arquivo(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(c.ok());
    auto m = c->consultar_texto(std::string("PRAGMA journal_mode=") + modo);
    EXPECT_TRUE(m.ok());
    return std::move(c).valor();
  }

  std::string pasta;
};

std::string texto(sqlite::Conexao& c, const char* sql) {
  auto r = c.consultar_texto(sql);
  EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.erro());
  return r.ok() ? *r : "";
}

std::int64_t inteiro(sqlite::Conexao& c, const char* sql) {
  auto r = c.consultar_inteiro(sql);
  EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.erro());
  return r.ok() ? *r : -1;
}

std::string contador(sqlite::Conexao& c) { return ler_estado(c, CHAVE_CONTADOR_ALTERACOES).value_or("(ausente)"); }

TEST_F(BancoTeste, PastaVaziaCriaEsquemaUmComTabelasGatilhosEPragmas) {
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  auto& c = *r;
  EXPECT_EQ(inteiro(c, "PRAGMA user_version"), 1);
  EXPECT_EQ(texto(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(inteiro(c, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(inteiro(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(inteiro(c, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(contador(c), "0");
  EXPECT_EQ(texto(c, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)"),
            "arquivos,copias_banco,documentos,estado");
  EXPECT_EQ(texto(c, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name)"),
            "arquivos_del,arquivos_ins,arquivos_upd,documentos_del,documentos_ins,documentos_upd");
  // No indexes besides the primary keys' own.
  EXPECT_EQ(inteiro(c, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 0);
  EXPECT_EQ(inteiro(c, "SELECT count(*) FROM estado"), 1);
  // documentos is clustered on its key and refuses text that is not JSON.
  EXPECT_NE(texto(c, "SELECT sql FROM sqlite_master WHERE name = 'documentos'").find("WITHOUT ROWID"), std::string::npos);
  EXPECT_FALSE(c.executar("INSERT INTO documentos VALUES ('c', 'i', 'x{', 1, 't', 't')").ok());
  EXPECT_EQ(contador(c), "0");
}

TEST_F(BancoTeste, ArquivoDeZeroBytesRecebeOEsquema) {
  escrever_banco("");
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  EXPECT_EQ(inteiro(*r, "PRAGMA user_version"), 1);
  EXPECT_EQ(contador(*r), "0");
}

TEST_F(BancoTeste, BytesAleatoriosSaoRecusadosSemMexerNoArquivo) {
  std::mt19937 gerador(7);
  std::string lixo(8192, '\0');
  for (auto& b : lixo) b = static_cast<char>(gerador());
  escrever_banco(lixo);
  auto r = abrir_banco(pasta);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro(), "Erro no banco: file is not a database");
  EXPECT_EQ(bytes_do_banco(), lixo);
  EXPECT_EQ(arquivos_na_pasta(), std::set<std::string>{"dados.sqlite"});
}

TEST_F(BancoTeste, EsquemaMaisNovoERecusadoEOArquivoFicaIntacto) {
  // In WAL, as a later version of the program leaves it, and in rollback-journal mode, whose header
  // a WAL switch would rewrite.
  for (const char* modo : {"WAL", "DELETE"}) {
    std::filesystem::remove(pasta + "/dados.sqlite");
    {
      auto c = criar_cru(modo);
      ASSERT_TRUE(c.executar("CREATE TABLE futura (x); INSERT INTO futura VALUES (1); PRAGMA user_version = 2;").ok());
    }
    const std::string antes = bytes_do_banco();
    auto r = abrir_banco(pasta);
    ASSERT_FALSE(r.ok()) << modo;
    EXPECT_EQ(r.erro(), "Este banco é de uma versão mais nova do app (esquema 2; este app conhece até 1).");
    EXPECT_EQ(bytes_do_banco(), antes) << modo;
    EXPECT_EQ(arquivos_na_pasta(), std::set<std::string>{"dados.sqlite"}) << modo;
  }
}

TEST_F(BancoTeste, PaginaDanificadaDaConferenciaDeIntegridadeSemLigarWal) {
  {
    auto c = criar_cru("DELETE");
    ASSERT_TRUE(c.executar("PRAGMA page_size = 4096; CREATE TABLE t (x TEXT);").ok());
    ASSERT_TRUE(c.executar("BEGIN").ok());
    auto ins = c.preparar("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(ins.ok());
    for (int i = 0; i < 300; ++i) {
      ins->ligar(1, std::string(100, 'x') + std::to_string(i));
      ASSERT_TRUE(ins->executar().ok());
      ins->reiniciar();
    }
    ASSERT_TRUE(c.executar("COMMIT").ok());
  }
  // Swap the first two cell pointers of a leaf page: the rowids come out of order.
  std::string bytes = bytes_do_banco();
  const std::size_t pagina = 4096;
  std::size_t inicio = 0;
  for (std::size_t p = 1; p * pagina < bytes.size(); ++p)
    if (static_cast<unsigned char>(bytes[p * pagina]) == 0x0D) { inicio = p * pagina; break; }
  ASSERT_NE(inicio, 0u);
  std::swap_ranges(bytes.begin() + inicio + 8, bytes.begin() + inicio + 10, bytes.begin() + inicio + 10);
  escrever_banco(bytes);

  auto r = abrir_banco(pasta);
  ASSERT_FALSE(r.ok());
  const std::string esperado_inicio = "O banco local falhou na conferência de integridade (*** in database main ***\n";
  EXPECT_EQ(r.erro().substr(0, esperado_inicio.size()), esperado_inicio) << r.erro();
  EXPECT_TRUE(r.erro().ends_with("). Nada foi alterado. Restaure uma cópia de segurança.")) << r.erro();
  EXPECT_NE(r.erro().find("out of order"), std::string::npos) << r.erro();
  // Untouched: still in rollback-journal mode (header bytes 18 and 19 are 1), no WAL file.
  EXPECT_EQ(bytes_do_banco(), bytes);
  EXPECT_EQ(bytes[18], 1);
  EXPECT_EQ(bytes[19], 1);
  EXPECT_EQ(arquivos_na_pasta(), std::set<std::string>{"dados.sqlite"});
}

// A studio left by a kill -9: committed pages still in the -wal, with its -shm beside it or without.
// The check reads the log without a copy and without writing (read-only with the index rebuilt from
// the log, or exclusive locking with the index in memory) and closes without a checkpoint: a refusal
// leaves every file byte for byte and adds none; a sound one opens with the log's rows in it.
TEST_F(BancoTeste, AberturaComRegistroNaoMexeNosArquivosQuandoRecusa) {
  for (bool com_shm : {true, false})
    for (bool cabecalho_estragado : {true, false}) {
      SCOPED_TRACE(std::string(com_shm ? "com -shm" : "sem -shm") + (cabecalho_estragado ? ", cabeçalho estragado" : ""));
      estudio_morto(com_shm);
      if (cabecalho_estragado) {
        std::string b = bytes_do_banco();
        b.replace(0, 100, std::string(100, '\x5a'));
        escrever_banco(b);
      }
      const auto antes = marcas();
      ASSERT_EQ(antes.size(), com_shm ? 3u : 2u);
      auto r = abrir_banco(pasta, BancoNovo::recusado);
      if (cabecalho_estragado) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erro(), "Erro no banco: file is not a database");
        EXPECT_EQ(tipo_da_falha(r.erro()), "");
        EXPECT_EQ(marcas(), antes) << "a refused opening changed the studio's files";
      } else {
        ASSERT_TRUE(r.ok()) << r.erro();
        EXPECT_EQ(inteiro(*r, "SELECT count(*) FROM documentos WHERE colecao = 'casais'"), 3);
        EXPECT_EQ(texto(*r, "SELECT dados FROM documentos WHERE colecao = 'casais' AND id = 'p1'"), R"({"i":7})");
        for (const auto& n : arquivos_na_pasta()) EXPECT_TRUE(n.starts_with("dados.sqlite")) << n;
      }
    }
}

// The caller's own check runs on the checking connection, before anything is written: its refusal
// leaves the files as they were, the -wal unmoved, and no connection open.
TEST_F(BancoTeste, ConferenciaDoChamadorRecusaAntesDeGravar) {
  estudio_morto(false);
  const auto antes = marcas();
  std::int64_t vistos = -1;
  auto r = abrir_banco(pasta, BancoNovo::recusado, [&](sqlite::Conexao& c) -> Status {
    vistos = inteiro(c, "SELECT count(*) FROM documentos");
    return falha("outro estúdio");
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro(), "outro estúdio");
  EXPECT_EQ(vistos, 3);
  EXPECT_EQ(marcas(), antes);
  // After the opening gave the connection: closed without a checkpoint, the log stays as it is.
  auto aberta = abrir_banco(pasta, BancoNovo::recusado);
  ASSERT_TRUE(aberta.ok()) << aberta.erro();
  const auto wal = fs::file_size(pasta + "/dados.sqlite-wal");
  fechar_sem_checkpoint(*aberta);
  EXPECT_EQ(fs::file_size(pasta + "/dados.sqlite-wal"), wal);
}

// The end of the program closes the database: the log is moved into the file and removed, so the
// next start finds none. The wait for an operation under way is bounded: past it the database stays
// open and usable; a closed one refuses every later use.
TEST_F(BancoTeste, FecharAoTerminarEsvaziaORegistroComEsperaLimitada) {
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  BancoZuduvaz banco(std::move(r).valor());
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(banco.com_conexao([&](sqlite::Conexao& c) { return gravar_documento(c, "casais", std::to_string(i), json{{"i", i}}); }).ok());
  ASSERT_GT(fs::file_size(pasta + "/dados.sqlite-wal"), 0u);

  std::promise<void> tomada, soltar;
  std::thread dona([&] {
    auto g = banco.travar();
    tomada.set_value();
    soltar.get_future().wait();
  });
  tomada.get_future().wait();
  EXPECT_FALSE(banco.fechar(std::chrono::milliseconds(50)));  // still held: left open
  soltar.set_value();
  dona.join();
  EXPECT_TRUE(banco.com_conexao([](sqlite::Conexao& c) { return gravar_documento(c, "casais", "x", json::object()); }).ok());

  EXPECT_TRUE(banco.fechar_ao_terminar());
  EXPECT_FALSE(fs::exists(pasta + "/dados.sqlite-wal"));
  auto g = banco.travar();
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.erro(), sqlite::Banco::kTextoFechado);
  // Everything is in the file itself.
  auto c = sqlite::Conexao::abrir(sqlite::uri_do_arquivo(arquivo(), "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(inteiro(*c, "SELECT count(*) FROM documentos"), 6);
}

// A permission the system refuses (the folder, the database, or writing in the folder) is named as
// such, never as damage, and changes nothing. Run as another user in a child process, since root
// passes every permission check.
TEST_F(BancoTeste, PermissaoRecusadaENomeada) {
  if (::geteuid() != 0) GTEST_SKIP() << "precisa de root para trocar de usuário";
  estudio_morto(true);
  struct Caso {
    const char* descricao;
    fs::perms pasta_, banco;
  };
  const fs::perms rx = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
  const fs::perms r_todos = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
  const Caso casos[] = {
      {"pasta fechada", fs::perms::owner_all, r_todos},
      {"banco ilegível", rx, fs::perms::owner_read | fs::perms::owner_write},
      {"pasta sem gravação", rx, r_todos},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    for (auto& e : fs::directory_iterator(pasta)) fs::permissions(e.path(), caso.banco);
    fs::permissions(pasta, caso.pasta_);
    const auto antes = marcas();
    int canal[2];
    ASSERT_EQ(::pipe(canal), 0);
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      ::close(canal[0]);
      std::string t = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? "" : "setuid";
      if (t.empty()) {
        auto r = abrir_banco(pasta, BancoNovo::recusado);
        t = r.ok() ? "abriu" : r.erro();
      }
      [[maybe_unused]] auto n = ::write(canal[1], t.data(), t.size());
      ::_exit(0);
    }
    ::close(canal[1]);
    std::string erro;
    char buf[512];
    for (ssize_t n; (n = ::read(canal[0], buf, sizeof buf)) > 0;) erro.append(buf, static_cast<std::size_t>(n));
    ::close(canal[0]);
    ::waitpid(filho, nullptr, 0);
    EXPECT_EQ(tipo_da_falha(erro), "permissao") << erro;
    EXPECT_TRUE(erro.starts_with("O sistema recusou a permissão de acesso aos arquivos do estúdio. Nada foi alterado. "
                                 "Texto técnico: ")) << erro;
    EXPECT_EQ(marcas(), antes);
  }
  fs::permissions(pasta, fs::perms::owner_all);
}

// A studio that was used (its copies, journal, attachments, a kept damaged file) whose dados.sqlite is
// missing or empty is never made a new one; a folder with no sign of use is.
TEST_F(BancoTeste, BancoAusenteOuVazioNumaPastaUsadaNaoViraEstudioNovo) {
  struct Caso {
    const char* descricao;
    std::vector<std::pair<std::string, std::string>> arquivos;  // relative name, content
    bool sem_uso;
  } casos[] = {
      {"empty folder", {}, true},
      {"empty database, empty log files, empty sub-folders", {{"dados.sqlite", ""}, {"dados.sqlite-wal", ""}, {"dados.sqlite-shm", ""}, {"copias/", ""}, {"arquivos/", ""}}, true},
      {"a safety copy", {{"copias/dados-20261216-090000-manual.sqlite", "x"}, {"copias/dados-20261216-090000-manual.sqlite.json", "{}"}}, false},
      {"an attachment", {{"arquivos/" + std::string(64, 'a'), "recibo"}}, false},
      {"the backup journal", {{"jornal-backup.sqlite", "x"}}, false},
      {"a kept damaged database", {{"dados.sqlite.danificado-20261216-090000", "x"}}, false},
      {"a log with content", {{"dados.sqlite-wal", "x"}}, false},
      {"an empty file of another name", {{"outro", ""}}, false},
  };
  for (const auto& c : casos) {
    for (bool com_banco_vazio : {false, true}) {
      fs::remove_all(pasta);
      fs::create_directories(pasta);
      for (const auto& [nome, conteudo] : c.arquivos) {
        fs::create_directories(fs::path(pasta + "/" + nome).parent_path());
        if (!nome.ends_with("/")) std::ofstream(pasta + "/" + nome, std::ios::binary) << conteudo;
      }
      if (com_banco_vazio) escrever_banco("");
      EXPECT_EQ(pasta_sem_uso(pasta), c.sem_uso) << c.descricao;
      std::set<std::string> antes;
      for (auto& e : fs::recursive_directory_iterator(pasta)) antes.insert(e.path().string());
      auto r = abrir_banco(pasta, c.sem_uso ? BancoNovo::permitido : BancoNovo::recusado);
      if (c.sem_uso) {
        ASSERT_TRUE(r.ok()) << c.descricao << ": " << r.erro();
        EXPECT_EQ(inteiro(*r, "PRAGMA user_version"), 1);
        continue;
      }
      ASSERT_FALSE(r.ok()) << c.descricao;
      EXPECT_EQ(r.erro(), TEXTO_SEM_ARQUIVO);
      std::set<std::string> depois;
      for (auto& e : fs::recursive_directory_iterator(pasta)) depois.insert(e.path().string());
      EXPECT_EQ(depois, antes) << c.descricao << ": the refusal created or removed a file";
      if (com_banco_vazio) {
        EXPECT_EQ(fs::file_size(arquivo()), 0u);
      }
    }
  }
  EXPECT_TRUE(pasta_sem_uso(pasta + "/nao-existe"));
}

TEST_F(BancoTeste, PastaInexistenteNaoAbre) {
  auto r = abrir_banco(pasta + "/nao-existe");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro(), "Não foi possível abrir o banco: unable to open database file");
}

TEST_F(BancoTeste, FalhaAoCriarOEsquemaDesfazTudo) {
  {
    // Version 0 but a table of the schema's name already there: the batch fails halfway.
    auto c = criar_cru("DELETE");
    ASSERT_TRUE(c.executar("CREATE TABLE estado (x)").ok());
  }
  auto r = abrir_banco(pasta);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro(), "Erro no banco: table estado already exists");
  auto c = sqlite::Conexao::abrir(arquivo(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(inteiro(*c, "SELECT count(*) FROM sqlite_master"), 1);
  EXPECT_EQ(inteiro(*c, "PRAGMA user_version"), 0);
}

TEST_F(BancoTeste, ReabrirMantemEsquemaEContador) {
  {
    auto r = abrir_banco(pasta);
    ASSERT_TRUE(r.ok()) << r.erro();
    ASSERT_TRUE(gravar_documento(*r, "c", "a", json{{"v", 1}}).ok());
    ASSERT_TRUE(gravar_documento(*r, "c", "a", json{{"v", 2}}).ok());
  }
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  EXPECT_EQ(contador(*r), "2");
  EXPECT_EQ(inteiro(*r, "PRAGMA user_version"), 1);
  EXPECT_EQ(inteiro(*r, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 6);
  auto d = ler_documento(*r, "c", "a");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(**d, (json{{"v", 2}}));
}

TEST_F(BancoTeste, ContadorSobePorLinhaEmDocumentosEArquivos) {
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  auto& c = *r;
  ASSERT_TRUE(gravar_documento(c, "c", "a", json::object()).ok());
  EXPECT_EQ(contador(c), "1");
  ASSERT_TRUE(gravar_documento(c, "c", "a", json{{"x", 1}}).ok());  // an upsert that updates: one
  EXPECT_EQ(contador(c), "2");
  ASSERT_TRUE(apagar_documento(c, "c", "a").ok());
  EXPECT_EQ(contador(c), "3");
  ASSERT_TRUE(apagar_documento(c, "c", "a").ok());  // nothing there: no change
  EXPECT_EQ(contador(c), "3");

  ASSERT_TRUE(c.executar("INSERT INTO arquivos VALUES ('ab', 'n.pdf', NULL, 3, 'ab', 'arquivos/ab', 't')").ok());
  ASSERT_TRUE(c.executar("UPDATE arquivos SET nome = 'm.pdf'").ok());
  ASSERT_TRUE(c.executar("DELETE FROM arquivos").ok());
  EXPECT_EQ(contador(c), "6");
  // Rows of the other tables are not counted.
  ASSERT_TRUE(c.executar("INSERT INTO copias_banco VALUES (NULL, 'a', 'p', 'm', 't', 1, 's', 6, 0, 1)").ok());
  EXPECT_EQ(contador(c), "6");
}

TEST_F(BancoTeste, LerEstadoDevolveNadaQuandoFaltaOuFalha) {
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  EXPECT_EQ(ler_estado(*r, CHAVE_ULTIMA_FALHA_COPIA), std::nullopt);
  ASSERT_TRUE(r->executar("INSERT INTO estado VALUES ('ultima_falha_copia', 'x')").ok());
  EXPECT_EQ(ler_estado(*r, CHAVE_ULTIMA_FALHA_COPIA), "x");
  ASSERT_TRUE(r->executar("DROP TABLE estado").ok());
  EXPECT_EQ(ler_estado(*r, CHAVE_ULTIMA_FALHA_COPIA), std::nullopt);
}

TEST_F(BancoTeste, TravaEnvenenadaPorExcecaoRecusaTodoUsoSeguinte) {
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  BancoZuduvaz banco(std::move(r).valor());

  // A holder that finishes normally, or fails with a returned text, leaves the lock usable.
  Status s = banco.com_conexao([](sqlite::Conexao& c) { return gravar_documento(c, "c", "a", json::array()); });
  EXPECT_EQ(s.erro(), "O documento precisa ser um objeto JSON.");
  EXPECT_TRUE(banco.travar().ok());

  EXPECT_THROW(banco.com_conexao([](sqlite::Conexao&) -> Status { throw std::runtime_error("falha"); }),
               std::runtime_error);
  EXPECT_TRUE(banco.envenenado());
  auto g = banco.travar();
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.erro(), "Banco travado por um erro anterior.");
  // From any thread, for good.
  std::string em_outra;
  std::thread([&] { em_outra = banco.com_conexao([](sqlite::Conexao&) -> Status { return {}; }).erro(); }).join();
  EXPECT_EQ(em_outra, "Banco travado por um erro anterior.");
}

TEST_F(BancoTeste, GuardaCriadaDuranteUmaExcecaoNaoEnvenenaSemOutra) {
  auto r = abrir_banco(pasta);
  ASSERT_TRUE(r.ok()) << r.erro();
  BancoZuduvaz banco(std::move(r).valor());
  // A guard taken inside a destructor that runs during unwinding belongs to a holder that did not fail.
  struct Limpeza {
    BancoZuduvaz& b;
    ~Limpeza() { auto g = b.travar(); }
  };
  try {
    Limpeza l{banco};
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(banco.envenenado());
}

// --- I/O faults: a file-system layer over the default one that fails the Nth write, sync or
// truncation of any file of the database.

struct ArquivoFalho {
  sqlite3_file base;
  sqlite3_file* real;
};

struct Injecao {
  sqlite3_vfs* original = nullptr;
  sqlite3_vfs vfs{};
  sqlite3_io_methods metodos{};
  int restantes = -1;  // counted calls before the failing one; -1: never fail
  int falhas = 0;
};
Injecao injecao;

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ArquivoFalho*>(f)->real; }

bool deve_falhar() {
  if (injecao.restantes < 0) return false;
  if (injecao.restantes-- == 0) {
    ++injecao.falhas;
    return true;
  }
  return false;
}

int f_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int f_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int f_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (deve_falhar()) return SQLITE_IOERR_WRITE;
  return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int f_truncate(sqlite3_file* f, sqlite3_int64 n) {
  if (deve_falhar()) return SQLITE_IOERR_TRUNCATE;
  return real(f)->pMethods->xTruncate(real(f), n);
}
int f_sync(sqlite3_file* f, int flags) {
  if (deve_falhar()) return SQLITE_IOERR_FSYNC;
  return real(f)->pMethods->xSync(real(f), flags);
}
int f_size(sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); }
int f_lock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int f_unlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int f_reserved(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
int f_control(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
int f_sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int f_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int f_shm_map(sqlite3_file* f, int i, int n, int e, void volatile** p) { return real(f)->pMethods->xShmMap(real(f), i, n, e, p); }
int f_shm_lock(sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); }
void f_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int f_shm_unmap(sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); }

int v_open(sqlite3_vfs* v, const char* nome, sqlite3_file* f, int flags, int* saida) {
  auto* a = reinterpret_cast<ArquivoFalho*>(f);
  a->base.pMethods = nullptr;
  a->real = reinterpret_cast<sqlite3_file*>(a + 1);
  auto* o = static_cast<sqlite3_vfs*>(v->pAppData);
  int rc = o->xOpen(o, nome, a->real, flags, saida);
  if (rc == SQLITE_OK && a->real->pMethods != nullptr) a->base.pMethods = &injecao.metodos;
  return rc;
}

void instalar_injecao() {
  injecao.original = sqlite3_vfs_find(nullptr);
  auto& m = injecao.metodos;
  m.iVersion = 2;  // no memory-mapped reads: every page goes through f_read
  m.xClose = f_close; m.xRead = f_read; m.xWrite = f_write; m.xTruncate = f_truncate; m.xSync = f_sync;
  m.xFileSize = f_size; m.xLock = f_lock; m.xUnlock = f_unlock; m.xCheckReservedLock = f_reserved;
  m.xFileControl = f_control; m.xSectorSize = f_sector; m.xDeviceCharacteristics = f_device;
  m.xShmMap = f_shm_map; m.xShmLock = f_shm_lock; m.xShmBarrier = f_shm_barrier; m.xShmUnmap = f_shm_unmap;
  injecao.vfs = *injecao.original;
  injecao.vfs.zName = "zelt-falhas";
  injecao.vfs.pNext = nullptr;
  injecao.vfs.szOsFile = static_cast<int>(sizeof(ArquivoFalho)) + injecao.original->szOsFile;
  injecao.vfs.pAppData = injecao.original;
  injecao.vfs.xOpen = v_open;
  sqlite3_vfs_register(&injecao.vfs, 1);
}

void remover_injecao() {
  sqlite3_vfs_unregister(&injecao.vfs);
  sqlite3_vfs_register(injecao.original, 1);
  injecao.restantes = -1;
}

struct Situacao {
  std::optional<json> dados;
  std::int64_t versao = 0;
  std::string contador;
  bool operator==(const Situacao&) const = default;
};

Situacao situacao(sqlite::Conexao& c) {
  Situacao s;
  auto d = ler_documento(c, "c", "a");
  EXPECT_TRUE(d.ok()) << d.erro();
  if (d.ok()) s.dados = *d;
  auto v = c.consultar_inteiro("SELECT versao FROM documentos WHERE colecao = 'c' AND id = 'a'");
  s.versao = v.ok() ? *v : 0;
  s.contador = contador(c);
  return s;
}

TEST_F(BancoTeste, GravacaoComFalhaDeEntradaESaidaNaoDeixaNadaPelaMetade) {
  instalar_injecao();
  struct Remover { ~Remover() { remover_injecao(); } } remover;

  const json novo{{"texto", std::string(6000, 'n')}};  // spans more than one page
  int falharam = 0;
  for (int n = 0; n < 200; ++n) {
    Situacao antes, depois;
    Status s;
    {
      auto r = abrir_banco(pasta);
      ASSERT_TRUE(r.ok()) << r.erro();
      ASSERT_TRUE(gravar_documento(*r, "c", "a", json{{"texto", std::string(6000, 'v')}}).ok());
      antes = situacao(*r);
      injecao.restantes = n;
      s = gravar_documento(*r, "c", "a", novo);
      injecao.restantes = -1;
      depois = situacao(*r);
      if (s.ok()) {
        EXPECT_EQ(*depois.dados, novo);
        EXPECT_EQ(depois.versao, antes.versao + 1);
      } else {
        ++falharam;
        EXPECT_TRUE(s.erro().starts_with("Erro no banco: ")) << s.erro();
        EXPECT_EQ(depois, antes) << "falha na chamada " << n;
      }
    }
    // After closing, the file opens, passes the integrity check, and holds one whole state.
    auto r = abrir_banco(pasta);
    ASSERT_TRUE(r.ok()) << "falha na chamada " << n << ": " << r.erro();
    Situacao reaberta = situacao(*r);
    if (s.ok()) {
      EXPECT_EQ(reaberta, depois);
      break;
    }
    EXPECT_TRUE(reaberta == antes || (reaberta.dados == novo && reaberta.versao == antes.versao + 1 &&
                                      reaberta.contador == std::to_string(std::stoll(antes.contador) + 1)))
        << "falha na chamada " << n;
  }
  EXPECT_GT(falharam, 0);
}

// --- On a real small file system: a tmpfs of a few megabytes mounted for each test (root only), filled
// to the last byte or remounted read-only, as the kernel answers with ENOSPC and EROFS.

class BancoReais : public BancoTeste {
 protected:
  void SetUp() override {
    BancoTeste::SetUp();
    ponto = pasta + "/disco";
    disco.emplace(ponto);
    if (!disco->montado()) GTEST_SKIP() << disco->motivo();
    montado = true;
    pasta_do_disco = pasta;
    pasta = ponto + "/estudio";
    fs::create_directories(pasta);
  }
  void TearDown() override {
    disco.reset();
    pasta = pasta_do_disco.empty() ? pasta : pasta_do_disco;
    BancoTeste::TearDown();
  }

  // Fills the file system until the kernel answers ENOSPC.
  void encher() { disco->encher(); }

  void somente_leitura() { ASSERT_EQ(::mount(nullptr, ponto.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno); }

  std::optional<teste::DiscoPequeno> disco;
  std::string ponto, pasta_do_disco;
  bool montado = false;
};

// A sound studio left with a log of content (with or without its -shm) opens on a disk without a free
// byte, its rows all there; a save then has no room and says so, storing nothing; the studio is whole
// at the next opening.
TEST_F(BancoReais, EstudioSaoAbreComDiscoCheioEGravarDizQueFaltaEspaco) {
  for (bool com_shm : {true, false}) {
    SCOPED_TRACE(com_shm ? "com -shm" : "sem -shm");
    fs::remove(ponto + "/enchimento");
    fs::remove(ponto + "/resto");
    estudio_morto(com_shm);
    encher();
    {
      auto r = abrir_banco(pasta, BancoNovo::recusado);
      ASSERT_TRUE(r.ok()) << r.erro();
      EXPECT_EQ(inteiro(*r, "SELECT count(*) FROM documentos WHERE colecao = 'casais'"), 3);
      EXPECT_EQ(texto(*r, "SELECT dados FROM documentos WHERE colecao = 'casais' AND id = 'p1'"), R"({"i":7})");
      std::string grande(200 * 1000, 'a');
      auto g = gravar_documento(*r, "casais", "novo", json{{"notas", grande}});
      ASSERT_FALSE(g.ok());
      EXPECT_EQ(g.erro(), std::string(TEXTO_SEM_ESPACO_PARA_GRAVAR) + " Texto técnico: database or disk is full");
      EXPECT_EQ(tipo_da_falha(g.erro()), "discoCheio");
    }
    fs::remove(ponto + "/enchimento");
    auto r = abrir_banco(pasta, BancoNovo::recusado);
    ASSERT_TRUE(r.ok()) << r.erro();
    EXPECT_EQ(inteiro(*r, "SELECT count(*) FROM documentos"), 3);
    EXPECT_EQ(texto(*r, "PRAGMA integrity_check"), "ok");
  }
}

// A new studio needs room for its first writes: on a full disk the opening says how much, and is not
// called damage.
TEST_F(BancoReais, EstudioNovoEmDiscoCheioDizQuantoPrecisa) {
  encher();
  auto r = abrir_banco(pasta, BancoNovo::permitido);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(tipo_da_falha(r.erro()), "discoCheio") << r.erro();
  EXPECT_TRUE(r.erro().starts_with("O disco está cheio: para abrir o estúdio, o zelt.studio precisa de pelo menos 1,0 MB "
                                   "livre no disco da pasta do estúdio, e há 0 B livres. Nada foi alterado. Texto técnico: "))
      << r.erro();
}

// A studio on a disk remounted read-only (closed normally, or left with a log, with or without its
// -shm) is named as such and every file stays as it was.
TEST_F(BancoReais, DiscoSomenteLeituraENomeadoSemMudarNada) {
  for (int forma = 0; forma < 3; ++forma) {
    SCOPED_TRACE(forma);
    if (montado) ::mount(nullptr, ponto.c_str(), nullptr, MS_REMOUNT, nullptr);
    if (forma == 0) {
      fs::remove_all(pasta);
      fs::create_directories(pasta);
      auto c = abrir_banco(pasta);
      ASSERT_TRUE(c.ok()) << c.erro();
      ASSERT_TRUE(gravar_documento(*c, "casais", "a", json{{"i", 1}}).ok());
    } else {
      estudio_morto(forma == 1);
    }
    somente_leitura();
    const auto antes = marcas();
    auto r = abrir_banco(pasta, BancoNovo::recusado);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(tipo_da_falha(r.erro()), "somenteLeitura") << r.erro();
    EXPECT_TRUE(r.erro().starts_with("A pasta do estúdio está num disco somente leitura: o zelt.studio não pode gravar "
                                     "nela. Nada foi alterado. Texto técnico: ")) << r.erro();
    EXPECT_EQ(marcas(), antes);
  }
}

}  // namespace
}  // namespace zelt
