// The move that never replaces a file, where the file system has neither a no-replace rename nor
// links: the reservation of the final name. Through the fault seam standing for such a file system: a
// mover killed at every step leaves nothing that the next move to that name takes for another file,
// and loses nothing; a mover at work is waited for; a file that is not a reservation is never
// replaced. On the FUSE drivers of FAT32 and exFAT (loop-mounted images; skipped where the machine
// cannot mount them), many threads and a second program moving into one folder at once: every file
// lands whole under a name of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoio/es_falhas.hpp"
#include "apoio/filhos.hpp"
#include "apoio/imagem_montada.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/unidades_apoio.hpp"
#include "plataforma/es.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

std::shared_ptr<EsComFalhas> sem_exclusivo() {
  auto es = std::make_shared<EsComFalhas>();
  es->sem_mover_exclusivo();
  return es;
}

// What the program leaves of the reservations in a folder: marks and empty files.
std::vector<std::string> restos(const fs::path& pasta) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(pasta)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(SUFIXO_DA_RESERVA) || (e.is_regular_file() && e.file_size() == 0)) v.push_back(n);
  }
  return v;
}

TEST(MoverSemSubstituir, PorReservaNuncaSubstituiNadaQueNaoSejaReserva) {
  PastaTemp p;
  auto es = sem_exclusivo();
  escrever_arquivo(p / "novo", "NOVO");
  escrever_arquivo(p / "cheio", "ALHEIO");
  escrever_arquivo(p / "vazio", "");
  // An empty file that a mark names, but that is not a reservation: another file is marked.
  escrever_arquivo(p / ".0000.reserva.raruziv-part", "outro");
  struct Caso {
    const char* para;
    bool movido;
    std::string fica;  // what the name holds afterwards
  } casos[] = {
      {"cheio", false, "ALHEIO"},
      {"vazio", false, ""},
      {"livre", true, "NOVO"},
  };
  for (auto& c : casos) {
    auto r = es->mover_sem_substituir((p / "novo").string(), (p / c.para).string());
    ASSERT_TRUE(r) << c.para << ": " << r.erro().texto;
    EXPECT_EQ(*r == Movimento::movido, c.movido) << c.para;
    EXPECT_EQ(ler_arquivo(p / c.para), c.fica) << c.para;
  }
  EXPECT_FALSE(fs::exists(p / "novo"));
  // Nothing to move: an error, and the name is left free.
  EXPECT_FALSE(es->mover_sem_substituir((p / "sumiu").string(), (p / "outro").string()));
  EXPECT_FALSE(fs::exists(p / "outro"));
  std::set<std::string> ficaram;
  for (auto& n : restos(p.caminho())) ficaram.insert(n);
  EXPECT_EQ(ficaram, (std::set<std::string>{"vazio", ".0000.reserva.raruziv-part"}));
}

// A mover that stands still between its reservation and its rename: another move to that name waits
// for it and then finds the first one's file there, never the empty reservation.
TEST(MoverSemSubstituir, MoverEmCursoEEsperado) {
  PastaTemp p;
  auto es = sem_exclusivo();
  escrever_arquivo(p / "a.tmp", "PRIMEIRO");
  escrever_arquivo(p / "b.tmp", "SEGUNDO");
  std::mutex m;
  std::condition_variable cv;
  bool parado = false, solto = false;
  es->falhar({OpEs::renomear, "IMG.JPG", 1, 0, false, [&] {
                std::unique_lock<std::mutex> l(m);
                parado = true;
                cv.notify_all();
                cv.wait(l, [&] { return solto; });
              }});
  std::thread primeiro([&] {
    auto r = es->mover_sem_substituir((p / "a.tmp").string(), (p / "IMG.JPG").string());
    EXPECT_TRUE(r && *r == Movimento::movido);
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return parado; });
  }
  EXPECT_EQ(ler_arquivo(p / "IMG.JPG"), "") << "a reserva está no lugar";
  std::atomic<bool> respondeu{false};
  std::string visto;
  std::thread segundo([&] {
    auto r = es->mover_sem_substituir((p / "b.tmp").string(), (p / "IMG.JPG").string());
    EXPECT_TRUE(r && *r == Movimento::ja_existe);
    visto = ler_arquivo(p / "IMG.JPG");
    respondeu = true;
  });
  usleep(200000);
  EXPECT_FALSE(respondeu.load()) << "o segundo espera o primeiro";
  {
    std::lock_guard<std::mutex> l(m);
    solto = true;
    cv.notify_all();
  }
  primeiro.join();
  segundo.join();
  EXPECT_EQ(visto, "PRIMEIRO");
  EXPECT_EQ(ler_arquivo(p / "b.tmp"), "SEGUNDO");
  EXPECT_TRUE(restos(p.caminho()).empty());
}

[[maybe_unused]] const bool registrado_morrer =
    teste::registrar_filho("mover-e-morrer", [](const std::vector<std::string>& a) -> int {
      auto es = sem_exclusivo();
      // Killed just before the seam's n-th call.
      es->falhar({OpEs::qualquer, "", std::stoi(a.at(2)), 0, false, [] { ::raise(SIGKILL); }});
      auto r = es->mover_sem_substituir(a.at(0), a.at(1));
      std::printf("%s\n", r ? (*r == Movimento::movido ? "movido" : "ja_existe") : "erro");
      std::fflush(stdout);
      return 0;
    });

// Killed at every step of the move: the name holds nothing, or the whole file, or a reservation that
// the next move of the file takes over; the file is never lost, and what stood at another name beside
// it (an empty file of someone else's) stays.
TEST(MoverSemSubstituir, MortoEmCadaPassoNadaSePerdeNemFicaReserva) {
  const std::string dados(5000, 'd');
  bool terminou = false;
  for (int n = 1; n <= 60 && !terminou; ++n) {
    SCOPED_TRACE("morto antes da chamada " + std::to_string(n));
    PastaTemp p;
    escrever_arquivo(p / "IMG.JPG.tmp", dados);
    escrever_arquivo(p / "ALHEIO.JPG", "");
    int saida = -1;
    pid_t filho = teste::iniciar_filho(
        "mover-e-morrer", {(p / "IMG.JPG.tmp").string(), (p / "IMG.JPG").string(), std::to_string(n)}, &saida);
    ASSERT_GT(filho, 0);
    const std::string disse = teste::linha_do_filho(saida);
    teste::matar_filho(filho, saida);
    terminou = disse == "movido";
    ASSERT_TRUE(disse.empty() || terminou) << disse;

    // Nothing lost: the file is at its name or still at its temporary one.
    const bool no_lugar = fs::exists(p / "IMG.JPG") && ler_arquivo(p / "IMG.JPG") == dados;
    if (!no_lugar) {
      ASSERT_EQ(ler_arquivo(p / "IMG.JPG.tmp"), dados);
    }
    EXPECT_TRUE(no_lugar || !terminou);

    // The next attempt (a copy of the same file under another temporary name) ends with the file there.
    escrever_arquivo(p / "de-novo.tmp", dados);
    auto es = sem_exclusivo();
    auto r = es->mover_sem_substituir((p / "de-novo.tmp").string(), (p / "IMG.JPG").string());
    ASSERT_TRUE(r) << r.erro().texto;
    EXPECT_EQ(*r == Movimento::ja_existe, no_lugar);
    EXPECT_EQ(ler_arquivo(p / "IMG.JPG"), dados);
    auto alheio = es->mover_sem_substituir((p / "IMG.JPG.tmp").string(), (p / "ALHEIO.JPG").string());
    if (!no_lugar) {
      ASSERT_TRUE(alheio);
      EXPECT_EQ(*alheio, Movimento::ja_existe);
    }
    EXPECT_EQ(ler_arquivo(p / "ALHEIO.JPG"), "");
    // No reservation is left standing; a mark may be (a hidden file the program's readings leave out).
    for (auto& resto : restos(p.caminho()))
      EXPECT_TRUE(resto == "ALHEIO.JPG" || resto.ends_with(SUFIXO_DA_RESERVA)) << resto;
  }
  EXPECT_TRUE(terminou) << "o movimento acabou antes da 60ª chamada";
}

// Movers of one folder, each with files of its own, all asking for the names of a small set, as the
// Drive downloads do: a name taken, the next number. What each file got is "<name>\t<content>" lines.
struct Movedor {
  fs::path pasta;
  std::string quem;
  int arquivos = 0;
  std::vector<std::pair<std::string, std::string>> colocados;

  void executar(Es& es) {
    for (int i = 0; i < arquivos; ++i) {
      const std::string conteudo = quem + "-" + std::to_string(i) + std::string(3000 + i, 'x');
      const fs::path tmp = pasta / ("." + quem + "-" + std::to_string(i) + ".part");
      escrever_arquivo(tmp, conteudo);
      for (int n = 1;; ++n) {
        const std::string nome = "x_" + std::to_string(i % 3) + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".bin";
        auto r = es.mover_sem_substituir(tmp.string(), (pasta / nome).string());
        ASSERT_TRUE(r) << r.erro().texto;
        if (*r == Movimento::movido) {
          colocados.emplace_back(nome, conteudo);
          break;
        }
        ASSERT_LT(n, 500);
      }
    }
  }
};

[[maybe_unused]] const bool registrado_fila =
    teste::registrar_filho("mover-em-fila", [](const std::vector<std::string>& a) -> int {
      Movedor m{a.at(0), a.at(1), std::stoi(a.at(2)), {}};
      if (teste::linha_do_filho(0) != "vai") return 2;  // all start together
      m.executar(*es_do_sistema());
      for (auto& [nome, conteudo] : m.colocados) std::printf("%s\t%s\n", nome.c_str(), conteudo.c_str());
      std::printf("fim\n");
      std::fflush(stdout);
      return 0;
    });

TEST(MoverSemSubstituir, MuitosAoMesmoTempoEmFat32EExfatPorFuse) {
  PastaTemp p;
  for (const std::string tipo : {"vfat", "exfat"}) {
    SCOPED_TRACE(tipo);
    teste::ImagemMontada disco(p.caminho(), tipo, 64);
    if (!disco.montada()) GTEST_SKIP() << disco.motivo();
    const fs::path pasta = disco.ponto() / "Drive";
    fs::create_directories(pasta);
    // This file system refuses both, or the reservation is not what is tried here.
    escrever_arquivo(pasta / "prova", "p");
    ASSERT_NE(::link((pasta / "prova").c_str(), (pasta / "prova2").c_str()), 0);
    fs::remove(pasta / "prova");

    // A second program, waiting for the word to start.
    int entrada[2];
    ASSERT_EQ(::pipe(entrada), 0);
    int saida = -1;
    int guardado = ::dup(0);
    ::dup2(entrada[0], 0);
    pid_t filho = teste::iniciar_filho("mover-em-fila", {pasta.string(), "outro", "24"}, &saida);
    ::dup2(guardado, 0);
    ::close(guardado);
    ::close(entrada[0]);
    ASSERT_GT(filho, 0);

    std::vector<Movedor> movedores;
    for (int t = 0; t < 4; ++t) movedores.push_back({pasta, "t" + std::to_string(t), 24, {}});
    std::vector<std::thread> threads;
    ASSERT_EQ(::write(entrada[1], "vai\n", 4), 4);
    for (auto& m : movedores) threads.emplace_back([&m] { m.executar(*es_do_sistema()); });
    for (auto& t : threads) t.join();
    std::vector<std::pair<std::string, std::string>> todos;
    for (std::string l; (l = teste::linha_do_filho(saida)) != "fim";) {
      ASSERT_FALSE(l.empty()) << "o outro programa parou";
      const auto tab = l.find('\t');
      todos.emplace_back(l.substr(0, tab), l.substr(tab + 1));
    }
    teste::matar_filho(filho, saida);
    ::close(entrada[1]);
    for (auto& m : movedores) todos.insert(todos.end(), m.colocados.begin(), m.colocados.end());

    // Every file under the name it was given, each name given once, nothing else in the folder.
    ASSERT_EQ(todos.size(), 5u * 24u);
    std::set<std::string> nomes;
    for (auto& [nome, conteudo] : todos) {
      EXPECT_TRUE(nomes.insert(nome).second) << nome << " dado duas vezes";
      EXPECT_EQ(ler_arquivo(pasta / nome), conteudo) << nome;
    }
    std::set<std::string> na_pasta;
    for (auto& e : fs::directory_iterator(pasta)) na_pasta.insert(e.path().filename().string());
    EXPECT_EQ(na_pasta, nomes);
  }
}

}  // namespace
}  // namespace zelt
