// The account service's data folder may have been open to others before the service made it private:
// whatever stands in it that is not a plain file of this user (a link to another user's file or to
// one of the user's own, another user's file, a pipe, a second name of a file, a folder) keeps the
// service from starting, with a text that names it, and nothing is written through it. Plain files of
// the user are the service's own, from an earlier run.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "apoio/contas_apoio.hpp"
#include "apoio/filhos.hpp"
#include "apoio/pasta_temp.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemp;

constexpr uid_t kNinguem = 65534;

// The text the service failed to start with; empty when it started.
std::string falha_ao_iniciar(const fs::path& pasta) {
  try {
    teste::ServicoDeTeste s(pasta);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

TEST(PastaDoServico, OQueNaoEhArquivoDoUsuarioImpedeOInicio) {
  struct Caso {
    const char* nome;
    const char* item;  // the name in the folder
    std::function<void(const fs::path& item, const fs::path& fora)> plantar;
    const char* motivo;
    bool precisa_de_root;  // to give a file to another user
  };
  auto de_outro = [](const fs::path& p) {
    teste::escrever_arquivo(p, "original");
    ASSERT_EQ(::chown(p.c_str(), kNinguem, kNinguem), 0);
  };
  const Caso casos[] = {
      {"a caixa postal como link para um arquivo de outro usuário", "caixa-postal.txt",
       [&](const fs::path& i, const fs::path& fora) {
         de_outro(fora / "alvo");
         fs::create_symlink(fora / "alvo", i);
       },
       "é um link simbólico", true},
      {"a caixa postal como link para um arquivo do usuário", "caixa-postal.txt",
       [](const fs::path& i, const fs::path& fora) { fs::create_symlink(fora / "alvo", i); }, "é um link simbólico", false},
      {"o banco como link", "contas.sqlite",
       [](const fs::path& i, const fs::path& fora) { fs::create_symlink(fora / "alvo", i); }, "é um link simbólico", false},
      {"o diário do banco como link", "contas.sqlite-wal",
       [](const fs::path& i, const fs::path& fora) { fs::create_symlink(fora / "alvo", i); }, "é um link simbólico", false},
      {"a memória do banco como link", "contas.sqlite-shm",
       [](const fs::path& i, const fs::path& fora) { fs::create_symlink(fora / "alvo", i); }, "é um link simbólico", false},
      {"um link quebrado", "outro", [](const fs::path& i, const fs::path&) { fs::create_symlink("/nada/aqui", i); },
       "é um link simbólico", false},
      {"a caixa postal de outro usuário", "caixa-postal.txt", [&](const fs::path& i, const fs::path&) { de_outro(i); },
       "pertence a outro usuário (uid 65534)", true},
      {"um arquivo qualquer de outro usuário", "notas.txt", [&](const fs::path& i, const fs::path&) { de_outro(i); },
       "pertence a outro usuário (uid 65534)", true},
      {"um pipe no lugar da caixa postal", "caixa-postal.txt",
       [](const fs::path& i, const fs::path&) { ASSERT_EQ(::mkfifo(i.c_str(), 0600), 0); }, "não é um arquivo comum", false},
      {"outro nome de um arquivo do usuário", "caixa-postal.txt",
       [](const fs::path& i, const fs::path& fora) { fs::create_hard_link(fora / "alvo", i); },
       "tem outros nomes no disco (links físicos)", false},
      {"uma pasta", "antigo", [](const fs::path& i, const fs::path&) { fs::create_directory(i); }, "é uma pasta", false},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    if (k.precisa_de_root && ::geteuid() != 0) {
      std::printf("[ pulado   ] %s: dar um arquivo a outro usuário precisa de root\n", k.nome);
      continue;
    }
    PastaTemp t;
    const fs::path pasta = t / "zelt-contas-local", fora = t / "fora";
    fs::create_directories(pasta);
    fs::create_directories(fora);
    ASSERT_EQ(::chmod(pasta.c_str(), 0777), 0);  // once open to everyone
    if (!fs::exists(fora / "alvo")) teste::escrever_arquivo(fora / "alvo", "original");
    k.plantar(pasta / k.item, fora);

    const std::string erro = falha_ao_iniciar(pasta);
    EXPECT_NE(erro.find((pasta / k.item).string()), std::string::npos) << erro;
    EXPECT_NE(erro.find(k.motivo), std::string::npos) << erro;
    EXPECT_EQ(teste::ler_arquivo(fora / "alvo"), "original");
  }
}

TEST(PastaDoServico, OsArquivosDoUsuarioServem) {
  PastaTemp t;
  const fs::path pasta = t / "zelt-contas-local";
  {
    teste::ServicoDeTeste s(pasta);
    s.criar_usuario("ana@exemplo.com", "senha1234");
  }
  teste::escrever_arquivo(pasta / "notas.txt", "do usuário");
  teste::ServicoDeTeste s(pasta);
  EXPECT_EQ(teste::ClienteDoServico{s.url()}.entrar("ana@exemplo.com", "senha1234").status, 200);
  EXPECT_NE(s.caixa_postal().find("ana@exemplo.com"), std::string::npos);
}

// A link put in the mailbox's place while the service runs (only the user, or root, can by then)
// receives nothing: the e-mail is not written anywhere.
TEST(PastaDoServico, CaixaPostalTrocadaPorUmLinkNaoRecebeNada) {
  PastaTemp t;
  const fs::path pasta = t / "zelt-contas-local", alvo = t / "alvo";
  teste::escrever_arquivo(alvo, "original");
  teste::ServicoDeTeste s(pasta);
  teste::ClienteDoServico http{s.url()};
  ASSERT_EQ(http.post("/auth/v1/signup", {{"email", "ana@exemplo.com"}, {"password", "senha1234"}}).status, 200);
  fs::remove(pasta / "caixa-postal.txt");
  fs::create_symlink(alvo, pasta / "caixa-postal.txt");
  teste::CapturaStderr erros;
  ASSERT_EQ(http.post("/auth/v1/recover", {{"email", "ana@exemplo.com"}}).status, 200);
  const std::string linhas = erros.terminar();
  EXPECT_EQ(teste::ler_arquivo(alvo), "original");
  EXPECT_NE(linhas.find((pasta / "caixa-postal.txt").string() + ": é um link simbólico"), std::string::npos) << linhas;
}

// Exchanges two names of one folder, both ways at once, as fast as it can.
void trocar(const fs::path& a, const fs::path& b) {
  ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

[[maybe_unused]] const bool registrado_trocador =
    teste::registrar_filho("contas-trocar-nomes", [](const std::vector<std::string>& a) -> int {
      if (::setgid(kNinguem) != 0 || ::setuid(kNinguem) != 0) return 3;
      std::printf("trocando\n");
      std::fflush(stdout);
      for (;;) trocar(a.at(0), a.at(1));
    });

// Another user who can write in a folder on the data folder's path swaps, in a loop, the name the
// path goes through between a link to the owner's folder and one to a folder of his, where he left a
// database anyone may write. The service never starts on his: where he can swap names it does not
// start at all, and says which folder and what to do; in a folder like /tmp, where he cannot move
// the owner's names, it always starts on the owner's.
TEST(PastaDoServico, NomesTrocadosPorOutroUsuarioNuncaLevamAPastaDele) {
  if (::geteuid() != 0) GTEST_SKIP() << "um outro usuário que troca os nomes exige root";
  for (mode_t modo_comum : {mode_t{0777}, mode_t{01777}}) {
    SCOPED_TRACE(modo_comum == 0777 ? "onde ele grava" : "num lugar como /tmp");
    PastaTemp t;
    ::chmod(t.caminho().c_str(), 0755);
    const fs::path dona = t / "dona", dele = t / "dele", comum = t / "comum";
    {
      teste::ServicoDeTeste s(dona / "zelt-contas-local");
      s.criar_usuario("ana@exemplo.com", "senha1234");
    }
    fs::create_directories(dele / "zelt-contas-local");
    teste::escrever_arquivo(dele / "zelt-contas-local" / "contas.sqlite", "o banco dele");
    for (const fs::path& p : {dele, dele / "zelt-contas-local", dele / "zelt-contas-local" / "contas.sqlite"}) {
      ASSERT_EQ(::chown(p.c_str(), kNinguem, kNinguem), 0);
      ASSERT_EQ(::chmod(p.c_str(), fs::is_directory(p) ? 0777 : 0666), 0);
    }
    fs::create_directories(comum);
    ASSERT_EQ(::chmod(comum.c_str(), modo_comum), 0);
    fs::create_directory_symlink(dona, comum / "atalho");
    fs::create_directory_symlink(dele, comum / "isca");
    ASSERT_EQ(::lchown((comum / "isca").c_str(), kNinguem, kNinguem), 0);

    int saida = -1;
    pid_t trocador = teste::iniciar_filho("contas-trocar-nomes", {(comum / "atalho").string(), (comum / "isca").string()}, &saida);
    ASSERT_GT(trocador, 0);
    ASSERT_EQ(teste::linha_do_filho(saida), "trocando");
    int iniciados = 0;
    for (int i = 0; i < 30; ++i) {
      try {
        teste::ServicoDeTeste s(comum / "atalho" / "zelt-contas-local");
        ++iniciados;
        EXPECT_EQ(teste::ClienteDoServico{s.url()}.entrar("ana@exemplo.com", "senha1234").status, 200);
      } catch (const std::runtime_error& e) {
        const std::string texto = e.what();
        EXPECT_EQ(modo_comum, 0777u) << texto;
        EXPECT_NE(texto.find("outros usuários deste computador podem gravar na pasta " + comum.string() +
                             " e trocar o que ela guarda. Tire deles essa permissão (chmod go-w " + comum.string() + ")"),
                  std::string::npos)
            << texto;
      }
    }
    EXPECT_TRUE(teste::matar_filho(trocador, saida));
    EXPECT_EQ(iniciados, modo_comum == 0777 ? 0 : 30);
    EXPECT_EQ(teste::ler_arquivo(dele / "zelt-contas-local" / "contas.sqlite"), "o banco dele");
    EXPECT_FALSE(fs::exists(dele / "zelt-contas-local" / "caixa-postal.txt"));
    EXPECT_FALSE(fs::exists(dele / "zelt-contas-local" / "contas.sqlite-wal"));
  }
}

// Whether the database in `pasta` has an account for `email`.
bool banco_tem(const fs::path& pasta, const std::string& email) {
  sqlite3* db = nullptr;
  bool tem = false;
  if (sqlite3_open_v2((pasta / "contas.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM usuarios WHERE email = ?1", -1, &q, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(q, 1, email.c_str(), -1, SQLITE_TRANSIENT);
      tem = sqlite3_step(q) == SQLITE_ROW;
    }
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return tem;
}

// The service's database, its journals and its mailbox are those of the folder it checked, through
// the open folder: with a name on the path swapped again and again while it starts (by someone the
// path lets do it: this user), each start keeps every file of one folder, never the database of one
// and the mailbox of the other.
TEST(PastaDoServico, BancoECaixaPostalSempreDaPastaConferida) {
  PastaTemp t;
  const fs::path a = t / "a", b = t / "b";
  for (const fs::path& p : {a, b}) teste::ServicoDeTeste(p / "zelt-contas-local");
  for (int i = 0; i < 40; ++i) {
    const std::string email = "pessoa" + std::to_string(i) + "@exemplo.com";
    std::atomic<bool> parar{false};
    std::thread trocador([&] {
      while (!parar) trocar(a, b);
    });
    std::optional<teste::ServicoDeTeste> s;
    try {
      s.emplace(a / "zelt-contas-local");
    } catch (...) {
      parar = true;
      trocador.join();
      throw;
    }
    parar = true;
    trocador.join();
    // Each from an address of its own, so that the e-mails stay within the limit per client.
    const teste::ClienteDoServico cliente{s->url(), teste::kChaveDeTeste, "127.0.0." + std::to_string(i + 2)};
    ASSERT_EQ(cliente.post("/auth/v1/signup", {{"email", email}, {"password", "senha1234"}}).status, 200);
    s.reset();
    int com_o_banco = 0;
    for (const fs::path& p : {a, b}) {
      const fs::path pasta = p / "zelt-contas-local";
      const bool no_banco = banco_tem(pasta, email);
      const bool na_caixa = fs::exists(pasta / "caixa-postal.txt") &&
                            teste::ler_arquivo(pasta / "caixa-postal.txt").find(email) != std::string::npos;
      EXPECT_EQ(no_banco, na_caixa) << email << " em " << p;
      com_o_banco += no_banco;
    }
    EXPECT_EQ(com_o_banco, 1) << email;
  }
}

}  // namespace
}  // namespace zelt
