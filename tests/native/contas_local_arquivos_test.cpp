// The account service's data folder may have been open to others before the service made it private:
// whatever stands in it that is not a plain file of this user (a link to another user's file or to
// one of the user's own, another user's file, a pipe, a second name of a file, a folder) keeps the
// service from starting, with a text that names it, and nothing is written through it. Plain files of
// the user are the service's own, from an earlier run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "apoio/contas_apoio.hpp"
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

}  // namespace
}  // namespace zelt
