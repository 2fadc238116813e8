// A program's private folder (the account service's data, the backup's locks): made 0700 from the
// start, reached from "/" only through folders no other user can change, and what is opened is what
// was checked. A refusal names the folder at fault and says what to do, in words that work on the
// folder's file system.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "apoio/imagem_montada.hpp"
#include "apoio/pasta_temp.hpp"
#include "plataforma/pasta_privada.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemp;

constexpr uid_t kNinguem = 65534;

mode_t modo(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The folder a descriptor names is `p`.
bool mesma_pasta(int fd, const fs::path& p) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(p.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `pasta`; the descriptor (closed here) must name the folder the path leads to now. Empty, or
// the refusal's text.
std::string abrir(const fs::path& pasta, PastaAberta aberta) {
  auto fd = abrir_pasta_privada(*es_do_sistema(), pasta.string(), aberta);
  if (!fd) return fd.erro();
  EXPECT_TRUE(mesma_pasta(*fd, pasta)) << pasta;
  EXPECT_EQ(modo(fs::canonical(pasta)), 0700u) << pasta;
  ::close(*fd);
  return {};
}

TEST(PastaPrivada, FicaSoDoUsuario) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path& base, const fs::path& pasta)> preparar;  // the place as it stands before
    PastaAberta aberta;
    const char* recusa;  // a part of the text; null: opened, mode 0700
  };
  const Caso casos[] = {
      {"nova, com as mães faltando", [](const fs::path&, const fs::path&) {}, PastaAberta::fechar, nullptr},
      {"já existe 0755, fechada", [](const fs::path&, const fs::path& p) {
         fs::create_directories(p);
         ::chmod(p.c_str(), 0755);
       }, PastaAberta::fechar, nullptr},
      {"já existe 0777, fechada", [](const fs::path&, const fs::path& p) {
         fs::create_directories(p);
         ::chmod(p.c_str(), 0777);
       }, PastaAberta::fechar, nullptr},
      {"já existe 0755, recusada", [](const fs::path&, const fs::path& p) {
         fs::create_directories(p);
         ::chmod(p.c_str(), 0755);
       }, PastaAberta::recusar, "está aberta a outros usuários deste computador. Feche-a (chmod 700 "},
      {"um arquivo no lugar", [](const fs::path&, const fs::path& p) {
         fs::create_directories(p.parent_path());
         teste::escrever_arquivo(p, "x");
       }, PastaAberta::fechar, "não é uma pasta; apague ou renomeie esse arquivo"},
      {"um atalho do usuário no caminho leva à pasta dele", [](const fs::path& base, const fs::path& p) {
         fs::create_directories(base / "real");
         fs::create_directory_symlink("../real", p.parent_path());
       }, PastaAberta::fechar, nullptr},
      {"atalhos em laço", [](const fs::path& base, const fs::path& p) {
         fs::create_directory_symlink(base / "b", base / "a");
         fs::create_directory_symlink(base / "a", base / "b");
         fs::create_directory_symlink(base / "a", p.parent_path());
       }, PastaAberta::fechar, "passa por atalhos demais"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    PastaTemp t;
    const fs::path pasta = t / "share" / "pasta";
    k.preparar(t.caminho(), pasta);
    const std::string r = abrir(pasta, k.aberta);
    if (k.recusa) EXPECT_NE(r.find(k.recusa), std::string::npos) << r;
    else EXPECT_EQ(r, "");
  }
}

// Users other than this one who could create, hold or swap a name on the way: refused, with the
// folder at fault and what to do. A folder where only this user and root write (a sticky one, or one
// whose group is this user's alone) is no such way.
TEST(PastaPrivada, CaminhoQueOutroUsuarioAlcancaERecusado) {
  if (::geteuid() != 0) GTEST_SKIP() << "dar pastas a outro usuário exige root";
  PastaTemp t;
  ::chmod(t.caminho().c_str(), 0755);
  auto de_outro = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kNinguem, kNinguem), 0); };
  // Root's own group is root's alone when nobody else is in it.
  const group* g0 = ::getgrgid(0);
  bool grupo_do_root_so_dele = g0 != nullptr && (g0->gr_mem == nullptr || g0->gr_mem[0] == nullptr);
  ::setpwent();
  for (passwd* p = ::getpwent(); p != nullptr; p = ::getpwent())
    if (p->pw_gid == 0 && p->pw_uid != 0) grupo_do_root_so_dele = false;
  ::endpwent();
  struct Caso {
    const char* nome;
    mode_t modo_da_mae;
    gid_t grupo_da_mae;
    bool mae_de_outro;
    const char* recusa;  // a part of the text; null: opened
  };
  const Caso casos[] = {
      {"mãe em que todos gravam", 0777, 0, false, "podem gravar na pasta %MAE% e trocar o que ela guarda. Tire deles essa permissão (chmod go-w %MAE%)"},
      {"mãe em que um grupo de outros grava", 0775, kNinguem, false, "podem gravar na pasta %MAE%"},
      {"mãe como /tmp, em que só o dono de um nome o move", 01777, 0, false, nullptr},
      {"mãe de outro usuário", 0755, 0, true, "a pasta %MAE% é de outro usuário deste computador, que pode trocar"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const fs::path mae = t / k.nome;
    fs::create_directories(mae);
    ASSERT_EQ(::chown(mae.c_str(), k.mae_de_outro ? kNinguem : 0, k.grupo_da_mae), 0);
    ASSERT_EQ(::chmod(mae.c_str(), k.modo_da_mae), 0);
    const std::string r = abrir(mae / "pasta", PastaAberta::fechar);
    if (!k.recusa) {
      EXPECT_EQ(r, "");
      continue;
    }
    std::string esperado = k.recusa;
    for (std::size_t i; (i = esperado.find("%MAE%")) != std::string::npos;) esperado.replace(i, 5, mae.string());
    EXPECT_NE(r.find(esperado), std::string::npos) << r;
  }
  if (grupo_do_root_so_dele) {
    const fs::path mae = t / "mãe em que só o grupo do usuário grava";
    fs::create_directories(mae);
    ASSERT_EQ(::chown(mae.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(mae.c_str(), 0775), 0);
    EXPECT_EQ(abrir(mae / "pasta", PastaAberta::fechar), "");
  } else {
    std::printf("[ pulado   ] o grupo do root tem outros membros aqui\n");
  }

  // The folder itself another user's: refused and left as it was.
  const fs::path alheia = t / "alheia";
  fs::create_directories(alheia);
  ::chmod(alheia.c_str(), 0755);
  de_outro(alheia);
  std::string r = abrir(alheia, PastaAberta::fechar);
  EXPECT_NE(r.find("a pasta " + alheia.string() + " é de outro usuário deste computador. Peça a quem administra"), std::string::npos) << r;
  EXPECT_EQ(modo(alheia), 0755u);

  // In a folder like /tmp, a link of another user leads where that user wants: refused by name.
  const fs::path comum = t / "comum";
  fs::create_directories(comum / "minha");
  ::chmod(comum.c_str(), 01777);
  fs::create_directory_symlink(comum / "minha", comum / "atalho");
  de_outro(comum / "atalho");
  r = abrir(comum / "atalho", PastaAberta::fechar);
  EXPECT_NE(r.find((comum / "atalho").string() + " é um atalho de outro usuário deste computador"), std::string::npos) << r;
}

// On a file system whose owners and modes come from its mount (exFAT, mounted as its driver does by
// default: everything 0777), no text asks for a chmod that changes nothing: it says what works there.
TEST(PastaPrivada, NumDiscoSemPermissoesOTextoDizOQueFunciona) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar um disco exige root";
  PastaTemp t;
  teste::ImagemMontada disco(t.caminho(), "exfat", 64);
  if (!disco.montada()) GTEST_SKIP() << disco.motivo();
  const fs::path casa = disco.ponto() / "casa";
  fs::create_directories(casa);
  auto fd = abrir_pasta_privada(*es_do_sistema(), (casa / ".local" / "zelt").string(), PastaAberta::fechar);
  ASSERT_FALSE(fd) << "os modos deste disco abrem a pasta a todos";
  EXPECT_NE(fd.erro().find("podem gravar na pasta " + disco.ponto().string() + " e trocar o que ela guarda."), std::string::npos)
      << fd.erro();
  EXPECT_EQ(fd.erro().find("(chmod"), std::string::npos) << fd.erro();
  EXPECT_NE(fd.erro().find("não guarda dono nem permissões"), std::string::npos) << fd.erro();
  EXPECT_NE(fd.erro().find("umask=077"), std::string::npos) << fd.erro();
}

}  // namespace
}  // namespace zelt
