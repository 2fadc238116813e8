// One program per data folder: the first process to lock the folder owns it and hears a second one
// asking for its window; the lock goes with its process, even one killed with SIGKILL, and the next
// owner replaces the socket file it left.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "apoio/filhos.hpp"
#include "apoio/pasta_temp.hpp"
#include "plataforma/instancia.hpp"

namespace zelt {
namespace {

using Situacao = InstanciaUnica::Situacao;

// Runs the default main context until `feito` or ten seconds.
bool iterar_ate(const bool& feito) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!feito && std::chrono::steady_clock::now() < fim) g_main_context_iteration(nullptr, FALSE);
  return feito;
}

TEST(Instancia, SegundaEncontraADonaEAChama) {
  teste::PastaTemp p;
  auto dona = InstanciaUnica::tomar(p.str());
  ASSERT_EQ(dona->situacao(), Situacao::dona);
  auto segunda = InstanciaUnica::tomar(p.str());
  EXPECT_EQ(segunda->situacao(), Situacao::outra_aberta);
  EXPECT_FALSE(segunda->ouvir([] {}));
  EXPECT_FALSE(segunda->chamar_dona());  // the owner does not listen yet

  int chamadas = 0;
  bool chamada = false;
  ASSERT_TRUE(dona->ouvir([&] {
    ++chamadas;
    chamada = true;
  }));
  EXPECT_TRUE(segunda->chamar_dona());
  EXPECT_TRUE(iterar_ate(chamada));
  EXPECT_EQ(chamadas, 1);

  segunda.reset();
  dona.reset();
  EXPECT_FALSE(std::filesystem::exists(p / "zelt-studio.sock"));
  EXPECT_EQ(InstanciaUnica::tomar(p.str())->situacao(), Situacao::dona);
}

// Child: owns the folder and listens, then waits to be killed.
[[maybe_unused]] bool filho = teste::registrar_filho("instancia-dona", [](const std::vector<std::string>& a) {
  auto i = InstanciaUnica::tomar(a.at(0));
  if (i->situacao() != Situacao::dona || !i->ouvir([] {})) return 3;
  std::printf("pronto\n");
  std::fflush(stdout);
  for (;;) ::pause();
});

TEST(Instancia, KillMenos9LiberaAPasta) {
  teste::PastaTemp p;
  int saida = -1;
  pid_t pid = teste::iniciar_filho("instancia-dona", {p.str()}, &saida);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(teste::linha_do_filho(saida), "pronto");

  auto segunda = InstanciaUnica::tomar(p.str());
  EXPECT_EQ(segunda->situacao(), Situacao::outra_aberta);
  EXPECT_TRUE(segunda->chamar_dona());  // the connection is taken by the owner's listening socket
  segunda.reset();

  ASSERT_TRUE(teste::matar_filho(pid, saida));
  EXPECT_TRUE(std::filesystem::exists(p / "zelt-studio.sock"));  // left by the killed owner

  auto nova = InstanciaUnica::tomar(p.str());
  ASSERT_EQ(nova->situacao(), Situacao::dona);
  bool chamada = false;
  ASSERT_TRUE(nova->ouvir([&] { chamada = true; }));
  EXPECT_TRUE(InstanciaUnica::tomar(p.str())->chamar_dona());
  EXPECT_TRUE(iterar_ate(chamada));
}

}  // namespace
}  // namespace zelt
