// The locks of the media folders a job writes in: a folder held by one job is refused to every other,
// whatever spelling a drive that folds names takes for it; a list is locked whole or not at all; a
// lock goes with its program, even one killed with SIGKILL; nothing is left in the folder of locks.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apoio/filhos.hpp"
#include "apoio/motor_apoio.hpp"
#include "motor/travas.hpp"
#include "plataforma/sistema_de_arquivos.hpp"

namespace zelt::motor {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;

PastaDeMidia pasta(const fs::path& destino, const std::string& midia, const std::string& sistema = "") {
  return {"d-1", "Disco", destino.string(), midia, sistema};
}

std::string em_uso(const std::string& midia) {
  return "Outro backup está gravando agora na pasta «" + midia +
         "» de «Disco», em outra janela ou programa deste computador. Espere ele terminar ou dê outro nome a esta "
         "mídia.";
}

// Each spelling a drive takes for the held folder is refused, as that drive folds names: exFAT takes
// final sigma for sigma, FAT only ASCII case, ext4 nothing.
TEST(MotorTravas, PastaEmUsoERecusadaEmQualquerGrafia) {
  PastaTemporaria p;
  const fs::path destino = p / "disco" / "Backups";
  fs::create_directories(destino);
  fs::create_directories(p / "disco2" / "Backups");
  fs::create_directory_symlink(destino, p / "atalho");
  const std::string travas = (p / "travas").string();
  for (const std::string sistema : {"exfat", "vfat", "ext4"}) {
    TravasDoTrabalho a(es_do_sistema(), travas);
    ASSERT_TRUE(a.travar({pasta(destino, "Ana & João/ΚΑΦΕΣ A", sistema)}));
    const bool exfat = sistema == "exfat", fat = sistema == "vfat";
    struct Caso {
      const char* nome;
      fs::path destino;
      std::string midia;
      bool recusada;
    } casos[] = {
        {"a mesma", destino, "Ana & João/ΚΑΦΕΣ A", true},
        {"outras maiúsculas ASCII", destino, "ana & joão/ΚΑΦΕΣ a", exfat || fat},
        {"sigma final", destino, "Ana & João/καφες A", exfat},
        {"ponto e espaço no fim", destino, "Ana & João./ΚΑΦΕΣ A ", exfat || fat},
        {"por um atalho", p / "atalho", "Ana & João/ΚΑΦΕΣ A", true},
        {"com . no caminho", p / "disco" / "." / "Backups", "Ana & João/ΚΑΦΕΣ A", true},
        {"outra mídia", destino, "Ana & João/ΚΑΦΕΣ B", false},
        {"outro projeto", destino, "Outro/ΚΑΦΕΣ A", false},
        {"outra pasta de destino", p / "disco2" / "Backups", "Ana & João/ΚΑΦΕΣ A", false},
    };
    for (auto& c : casos) {
      TravasDoTrabalho b(es_do_sistema(), travas);
      auto r = b.travar({pasta(c.destino, c.midia, sistema)});
      EXPECT_EQ(!r, c.recusada) << sistema << ": " << c.nome;
      if (!r) {
        EXPECT_EQ(r.erro(), em_uso(c.midia)) << c.nome;
      }
    }
  }

  // A list with a held folder keeps none of the others it took; a folder that does not answer is
  // left out.
  TravasDoTrabalho a(es_do_sistema(), travas);
  ASSERT_TRUE(a.travar({pasta(destino, "Ana & João/Cartão A")}));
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

[[maybe_unused]] const bool registrado_outro_usuario =
    teste::registrar_filho("motor-criar-como-outro-usuario", [](const std::vector<std::string>& a) -> int {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
      if (a.at(0) == "pasta") return ::mkdir(a.at(1).c_str(), 0700) == 0 ? 0 : 1;
      return ::symlink(a.at(2).c_str(), a.at(1).c_str()) == 0 ? 0 : 1;
    });

// A folder of the locks that another user could create first, hold or swap is refused, saying what
// is wrong and what to do; one that is this user's alone is used.
TEST(MotorTravas, PastaDeTravasQueOutroUsuarioAlcancaRecusa) {
  if (::geteuid() != 0) GTEST_SKIP() << "criar como outro usuário exige root";
  const std::string sem = "Não foi possível reservar as pastas deste backup neste computador: ";
  PastaTemporaria p;
  const fs::path destino = p / "disco";
  fs::create_directories(destino);
  // A folder every user may create in, as /tmp: what another user creates there first is theirs.
  const fs::path comum = p / "comum";
  fs::create_directories(comum);
  ::chmod(comum.c_str(), 01777);
  auto como_outro = [&](const std::vector<std::string>& args) {
    int saida = -1;
    pid_t f = teste::iniciar_filho("motor-criar-como-outro-usuario", args, &saida);
    int st = 0;
    ::waitpid(f, &st, 0);
    ::close(saida);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  };
  const fs::path aberta = p / "aberta";
  fs::create_directories(aberta);
  ::chmod(aberta.c_str(), 0777);
  const fs::path larga = p / "larga" / "travas";
  fs::create_directories(larga);
  ::chmod(larga.c_str(), 0755);
  ::chmod(p.caminho().c_str(), 0755);  // the others' children may walk in
  ASSERT_TRUE(como_outro({"pasta", (comum / "travas").string()}));
  ASSERT_TRUE(como_outro({"atalho", (comum / "atalho").string(), (p / "larga").string()}));
  struct Caso {
    const char* nome;
    fs::path travas;
    std::string texto;  // empty: taken
  } casos[] = {
      {"criada antes por outro usuário", comum / "travas",
       sem + "a pasta " + (comum / "travas").string() +
           " é de outro usuário deste computador. Peça a quem administra o computador que a apague: o programa a "
           "cria de novo, só para este usuário."},
      {"um atalho de outro usuário", comum / "atalho",
       sem + (comum / "atalho").string() +
           " é um atalho de outro usuário deste computador, que pode mudar para onde ele leva. Peça a quem administra o "
           "computador que o apague e tente de novo."},
      {"numa pasta em que outros gravam", aberta / "travas",
       sem + "outros usuários deste computador podem gravar na pasta " + aberta.string() +
           " e trocar o que ela guarda. Tire deles essa permissão (chmod go-w " + aberta.string() + ") e tente de novo."},
      {"aberta a outros", larga,
       sem + "a pasta " + larga.string() + " está aberta a outros usuários deste computador. Feche-a (chmod 700 " +
           larga.string() + ") e tente de novo."},
      {"sem pasta pessoal", "", sem + "o cadastro de usuários deste computador não dá uma pasta pessoal a este usuário. "
                                      "Peça a quem administra o computador que lhe dê uma."},
      {"criada agora, só deste usuário, num lugar como /tmp", comum / "minha", ""},
  };
  for (auto& c : casos) {
    TravasDoTrabalho t(es_do_sistema(), c.travas.string());
    auto r = t.travar({pasta(destino, "Projeto/Cartão")});
    if (c.texto.empty()) {
      EXPECT_TRUE(r) << c.nome << ": " << r.erro();
    } else {
      ASSERT_FALSE(r) << c.nome;
      EXPECT_EQ(r.erro(), c.texto) << c.nome;
    }
  }
  struct stat st {};
  ASSERT_EQ(::lstat((comum / "minha").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

[[maybe_unused]] const bool registrado_lugar =
    teste::registrar_filho("motor-trava-no-lugar-do-usuario", [](const std::vector<std::string>& a) -> int {
      const std::string lugar = pasta_de_travas_do_computador();
      TravasDoTrabalho t(es_do_sistema(), lugar);
      const bool travou = t.travar({pasta(a.at(0), "Projeto/Cartão")}).ok();
      std::printf("%s\n%s\n", lugar.c_str(), travou ? "travado" : "recusado");
      std::fflush(stdout);
      for (;;) ::pause();
    });

// Programs of one user started with different environments (a desktop session's, a terminal's without
// it, another home or state folder in the variables) keep their locks in one place, the user's home as
// the user database says, so the second never writes where the first does.
TEST(MotorTravas, UmLugarParaTodosOsProgramasDoUsuario) {
  PastaTemporaria p;
  const fs::path destino = p / "disco";
  fs::create_directories(destino);
  struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string esperado = fs::canonical(pw->pw_dir).string() + "/.local/state/zelt.studio-travas";
  struct Ambiente {
    const char* nome;
    std::map<std::string, std::optional<std::string>> variaveis;
  } ambientes[] = {
      {"sessão gráfica", {{"XDG_RUNTIME_DIR", (p / "run").string()}, {"HOME", pw->pw_dir}}},
      {"terminal sem sessão", {{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", pw->pw_dir}}},
      {"outra pasta pessoal no ambiente", {{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", (p / "casa").string()}}},
      {"sem HOME, outro XDG_STATE_HOME",
       {{"HOME", std::nullopt}, {"XDG_STATE_HOME", (p / "estado").string()}, {"XDG_RUNTIME_DIR", "/tmp"}}},
  };
  std::vector<std::pair<pid_t, int>> filhos;
  for (std::size_t i = 0; i < std::size(ambientes); ++i) {
    SCOPED_TRACE(ambientes[i].nome);
    std::map<std::string, std::optional<std::string>> antes;
    for (auto& [k, v] : ambientes[i].variaveis) {
      const char* atual = std::getenv(k.c_str());
      antes[k] = atual ? std::optional<std::string>(atual) : std::nullopt;
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    int saida = -1;
    pid_t f = teste::iniciar_filho("motor-trava-no-lugar-do-usuario", {destino.string()}, &saida);
    for (auto& [k, v] : antes) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    ASSERT_GT(f, 0);
    filhos.emplace_back(f, saida);
    EXPECT_EQ(teste::linha_do_filho(saida), esperado);
    EXPECT_EQ(teste::linha_do_filho(saida), i == 0 ? "travado" : "recusado");
  }
  for (auto& [f, saida] : filhos) teste::matar_filho(f, saida);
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
