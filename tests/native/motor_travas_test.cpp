// The locks of the media folders a job writes in: a folder held by one job is refused to every other,
// whatever spelling a drive that folds names takes for it; a list is locked whole or not at all; a
// lock goes with its program, even one killed with SIGKILL; nothing is left in the folder of locks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apoio/filhos.hpp"
#include "apoio/motor_apoio.hpp"
#include "motor/travas.hpp"

namespace zelt::motor {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;

PastaDeMidia pasta(const fs::path& destino, const std::string& midia) { return {"d-1", "Disco", destino.string(), midia}; }

std::string em_uso(const std::string& midia) {
  return "Outro backup está gravando agora na pasta «" + midia +
         "» de «Disco», em outra janela ou programa deste computador. Espere ele terminar ou dê outro nome a esta "
         "mídia.";
}

TEST(MotorTravas, PastaEmUsoERecusadaEmQualquerGrafia) {
  PastaTemporaria p;
  const fs::path destino = p / "disco" / "Backups";
  fs::create_directories(destino);
  fs::create_directories(p / "disco2" / "Backups");
  fs::create_directory_symlink(destino, p / "atalho");
  const std::string travas = (p / "travas").string();
  TravasDoTrabalho a(es_do_sistema(), travas);
  ASSERT_TRUE(a.travar({pasta(destino, "Ana & João/Cartão A")}));

  struct Caso {
    const char* nome;
    fs::path destino;
    std::string midia;
    bool recusada;
  } casos[] = {
      {"a mesma", destino, "Ana & João/Cartão A", true},
      {"outras maiúsculas", destino, "ANA & JOÃO/cartão a", true},
      {"ponto e espaço no fim", destino, "Ana & João./Cartão A ", true},
      {"por um atalho", p / "atalho", "Ana & João/Cartão A", true},
      {"com . no caminho", p / "disco" / "." / "Backups", "Ana & João/Cartão A", true},
      {"outra mídia", destino, "Ana & João/Cartão B", false},
      {"outro projeto", destino, "Outro/Cartão A", false},
      {"outra pasta de destino", p / "disco2" / "Backups", "Ana & João/Cartão A", false},
  };
  for (auto& c : casos) {
    TravasDoTrabalho b(es_do_sistema(), travas);
    auto r = b.travar({pasta(c.destino, c.midia)});
    EXPECT_EQ(!r, c.recusada) << c.nome;
    if (!r) {
      EXPECT_EQ(r.erro(), em_uso(c.midia)) << c.nome;
    }
  }

  // A list with a held folder keeps none of the others it took; a folder that does not answer is
  // left out.
  TravasDoTrabalho b(es_do_sistema(), travas);
  EXPECT_FALSE(b.travar({pasta(destino, "Ana & João/Cartão B"), pasta(destino, "Ana & João/Cartão A")}));
  TravasDoTrabalho c(es_do_sistema(), travas);
  EXPECT_TRUE(c.travar({pasta(destino, "Ana & João/Cartão B"), pasta(p / "sumiu", "Ana & João/Cartão A")}));

  // Let go, the folder is taken at once, and held again by its new job only.
  a.soltar();
  EXPECT_TRUE(b.travar({pasta(destino, "Ana & João/Cartão A")}));
  EXPECT_FALSE(a.travar({pasta(destino, "Ana & João/Cartão A")}));
  b.soltar();
  c.soltar();
  EXPECT_TRUE(fs::is_empty(travas)) << "nenhum arquivo de trava fica para trás";
}

TEST(MotorTravas, PastaDeTravasDeOutroUsuarioOuAbertaRecusa) {
  PastaTemporaria p;
  const fs::path destino = p / "disco";
  fs::create_directories(destino);
  fs::create_directories(p / "travas");
  ::chmod((p / "travas").c_str(), 0777);
  TravasDoTrabalho t(es_do_sistema(), (p / "travas").string());
  auto r = t.travar({pasta(destino, "Projeto/Cartão")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "Não foi possível reservar as pastas deste backup neste computador: a pasta " +
                          (p / "travas").string() + " não é só deste usuário.");
}

[[maybe_unused]] const bool registrado =
    teste::registrar_filho("motor-trava-e-espera", [](const std::vector<std::string>& a) -> int {
      TravasDoTrabalho t(es_do_sistema(), a.at(0));
      if (!t.travar({pasta(a.at(1), "Projeto/Cartão")})) return 1;
      std::printf("travado\n");
      std::fflush(stdout);
      for (;;) ::pause();
    });

// Another program that holds the folder, killed with SIGKILL: its lock went with it.
TEST(MotorTravas, TravaDeProgramaMortoSoltaSozinha) {
  PastaTemporaria p;
  const fs::path destino = p / "disco";
  fs::create_directories(destino);
  const std::string travas = (p / "travas").string();
  int saida = -1;
  pid_t filho = teste::iniciar_filho("motor-trava-e-espera", {travas, destino.string()}, &saida);
  ASSERT_GT(filho, 0);
  ASSERT_EQ(teste::linha_do_filho(saida), "travado");
  TravasDoTrabalho t(es_do_sistema(), travas);
  EXPECT_FALSE(t.travar({pasta(destino, "Projeto/Cartão")}));
  ASSERT_TRUE(teste::matar_filho(filho, saida));
  EXPECT_TRUE(t.travar({pasta(destino, "Projeto/Cartão")})) << "o arquivo que ficou não prende nada";
}

}  // namespace
}  // namespace zelt::motor
