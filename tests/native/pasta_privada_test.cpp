// The account service's data folder: made 0700 from the start, an older one of the user tightened,
// and neither another user's folder nor a file in its place ever used.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/pasta_temp.hpp"
#include "plataforma/pasta_privada.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemp;

mode_t modo(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(PastaPrivada, FicaSoDoUsuario) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> preparar;  // the folder as it stands before
    bool aceita;
  };
  const Caso casos[] = {
      {"nova, com a mãe faltando", [](const fs::path&) {}, true},
      {"já existe 0755", [](const fs::path& p) {
         fs::create_directories(p);
         ::chmod(p.c_str(), 0755);
       }, true},
      {"já existe 0777", [](const fs::path& p) {
         fs::create_directories(p);
         ::chmod(p.c_str(), 0777);
       }, true},
      {"um arquivo no lugar", [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         teste::escrever_arquivo(p, "x");
       }, false},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    PastaTemp t;
    const fs::path pasta = t / "share" / "zelt-contas-local";
    k.preparar(pasta);
    auto r = pasta_privada(*es_do_sistema(), pasta.string());
    EXPECT_EQ(static_cast<bool>(r), k.aceita);
    if (k.aceita) EXPECT_EQ(modo(pasta), 0700u);
    else EXPECT_NE(r.erro().find(pasta.string()), std::string::npos) << r.erro();
  }
}

TEST(PastaPrivada, AdeOutroUsuarioFicaComoEstava) {
  if (::geteuid() != 0) GTEST_SKIP() << "dar a pasta a outro usuário precisa de root";
  PastaTemp t;
  const fs::path pasta = t / "zelt-contas-local";
  fs::create_directories(pasta);
  ASSERT_EQ(::chmod(pasta.c_str(), 0755), 0);
  ASSERT_EQ(::chown(pasta.c_str(), 65534, 65534), 0);
  auto r = pasta_privada(*es_do_sistema(), pasta.string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.erro().find("outro usuário"), std::string::npos) << r.erro();
  EXPECT_EQ(modo(pasta), 0755u);
}

}  // namespace
}  // namespace zelt
