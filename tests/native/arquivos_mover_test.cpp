// The move that never replaces a file, where the file system has neither a no-replace rename nor
// links: the reservation of the final name. Through the fault seam standing for such a file system: a
// mover killed at every step leaves nothing that the next move to that name takes for another file,
// and loses nothing; a mover at work is waited for; a file that is not a reservation is never
// replaced. On real drives (FAT32 and exFAT through their FUSE drivers, ext4 and tmpfs; skipped where
// the machine cannot mount them): a program killed at any call of its move leaves nothing that keeps
// the next move (or the folder's sweep) from the name, for names with and without a spelling of their
// own for the reservation; a user's empty file at the name is never taken; a mover stopped inside its
// move is waited for; many threads and a second program moving into one folder at once: every file
// lands whole under a name of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The names of a folder as its listing gives them (the spelling the drive keeps). A FUSE driver keeps a
// file removed while still open (a killed mover's mark, a lock let go) under a ".fuse_hidden…" name
// until it handles the close, which it does after the caller's close has returned: the listing is
// taken once those names are gone (or after 10 s, with them, for the comparison to show).
std::set<std::string> nomes_listados(const fs::path& pasta) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::set<std::string> s;
    bool escondido = false;
    for (auto& e : fs::directory_iterator(pasta)) {
      s.insert(e.path().filename().string());
      escondido = escondido || e.path().filename().string().starts_with(".fuse_hidden");
    }
    if (!escondido || std::chrono::steady_clock::now() > limite) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The sweep of an open folder, as the program runs it on the folders it works in.
void varrer(Es& es, const fs::path& pasta) {
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto l = es.listar_pasta_aberta(fd);
  ASSERT_TRUE(l);
  remover_marcas_abandonadas(es, fd, l->nomes);
  ::close(fd);
}

// The takeover of a name a killed mover had marked, for each state of its mark and of the file at the
// name: only the empty file proven to be the mark's reservation is taken; every other file stays and
// the name counts as taken. This version's mark proves the empty file at its name, or, where it
// recorded a spelling (a drive that takes every case of a name as one), the empty file the listing
// shows under that spelling; an earlier version's mark proves the one bearing the identity it
// recorded, or standing under its spelling. Either by the next move, or by the folder's sweep first
// (which removes the proven reservation and leaves the name free); the marks go with the sweep either
// way. `dobra`: the drive takes every case of a name as one.
void marcas_e_arquivos_no_nome(Es& es, const fs::path& raiz, bool dobra) {
  constexpr std::int64_t kIdentidade = 600000000;  // 1989: a reservation's time
  const std::int64_t agora = ::time(nullptr);
  const std::string kGrafia = "ImG.jPg";  // the spelling a mark of "IMG.JPG" recorded
  struct Marca {
    std::string id;
    std::optional<std::int64_t> identidade;  // an earlier version's mark
    std::string grafia = "";
    bool intencao = false;  // this version's mark
  };
  const Marca kDestaVersao{"a", std::nullopt, "", true}, kDestaVersaoGrafada{"a", std::nullopt, kGrafia, true};
  struct Caso {
    const char* nome;
    std::vector<Marca> marcas;
    std::optional<std::int64_t> vazio;  // an empty file at `onde`, with these times
    const char* cheio;                  // or a file with this content
    bool tomado;                        // on a drive that folds cases; on one that does not, when
    bool tomado_sem_dobra;              // `onde` is another spelling, the name is simply free
    std::string onde = "IMG.JPG";
  } casos[] = {
      {"reserva do movedor morto", {{"a", kIdentidade}}, kIdentidade, nullptr, true, true},
      {"reserva arredondada pelo disco", {{"a", kIdentidade}}, kIdentidade + 1, nullptr, true, true},
      {"vazio criado depois pelo usuário", {{"a", kIdentidade}}, agora, nullptr, false, false},
      {"vazio antigo com outra data", {{"a", kIdentidade}}, kIdentidade + 10, nullptr, false, false},
      {"marca que não diz a identidade", {{"a", std::nullopt}}, kIdentidade, nullptr, false, false},
      {"arquivo com conteúdo", {{"a", kIdentidade}}, std::nullopt, "ALHEIO", false, false},
      {"vazio sem marca", {}, kIdentidade, nullptr, false, false},
      {"marca sem arquivo", {{"a", kIdentidade}}, std::nullopt, nullptr, true, true},
      {"a segunda de duas marcas", {{"a", kIdentidade + 100}, {"b", kIdentidade}}, kIdentidade, nullptr, true, true},
      // Killed between creating the reservation under its spelling and giving it its time.
      {"reserva na grafia da marca, sem a data", {{"a", kIdentidade, kGrafia}}, agora, nullptr, true, true, kGrafia},
      {"reserva na grafia da marca e com a data", {{"a", kIdentidade, kGrafia}}, kIdentidade, nullptr, true, true, kGrafia},
      {"vazio do usuário no nome como dado", {{"a", kIdentidade, kGrafia}}, agora, nullptr, false, false},
      {"vazio do usuário em outra grafia", {{"a", kIdentidade, kGrafia}}, agora, nullptr, false, true, "img.jpg"},
      {"grafia da marca com conteúdo", {{"a", kIdentidade, kGrafia}}, std::nullopt, "ALHEIO", false, true, kGrafia},
      {"grafia de outra marca", {{"a", kIdentidade, "IMg.jpG"}}, agora, nullptr, false, true, kGrafia},
      // This version's marks, made before the name was taken.
      {"reserva desta versão", {kDestaVersao}, agora, nullptr, true, true},
      {"reserva desta versão na grafia da marca", {kDestaVersaoGrafada}, agora, nullptr, true, true, kGrafia},
      {"desta versão: vazio do usuário no nome como dado", {kDestaVersaoGrafada}, agora, nullptr, false, false},
      {"desta versão: vazio do usuário em outra grafia", {kDestaVersaoGrafada}, agora, nullptr, false, true, "img.jpg"},
      {"desta versão: arquivo com conteúdo", {kDestaVersao}, std::nullopt, "ALHEIO", false, false},
      {"desta versão: marca sem arquivo", {kDestaVersao}, std::nullopt, nullptr, true, true},
      {"marca antiga que não prova e uma desta versão", {{"b", kIdentidade + 100}, kDestaVersao}, kIdentidade, nullptr,
       true, true},
  };
  int n = 0;
  for (const bool varrida_antes : {false, true}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.nome) + (varrida_antes ? ", pasta varrida antes" : ""));
      const fs::path pasta = raiz / ("caso" + std::to_string(++n));
      fs::create_directories(pasta);
      for (const Marca& m : c.marcas) {
        if (m.intencao) deixar_marca_de_intencao(pasta.string(), m.id, "IMG.JPG", m.grafia, false);
        else deixar_marca(pasta.string(), m.id, "IMG.JPG", m.identidade, false, m.grafia);
      }
      if (c.vazio) {
        escrever_arquivo(pasta / c.onde, "");
        const timespec t[2] = {{static_cast<time_t>(*c.vazio), 0}, {static_cast<time_t>(*c.vazio), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (pasta / c.onde).c_str(), t, 0), 0);
      }
      if (c.cheio) escrever_arquivo(pasta / c.onde, c.cheio);
      escrever_arquivo(pasta / "novo.tmp", "NOVO");
      const bool tomado = dobra ? c.tomado : c.tomado_sem_dobra;
      // What stood at `onde` stays, unless it was the reservation (the same name on this drive).
      const bool no_nome = dobra || c.onde == "IMG.JPG";
      const bool fica = (c.vazio || c.cheio) && !(tomado && no_nome);

      if (varrida_antes) {
        varrer(es, pasta);
        std::set<std::string> esperados{"novo.tmp"};
        if (fica) esperados.insert(c.onde);
        EXPECT_EQ(nomes_listados(pasta), esperados);
      }
      auto r = es.mover_sem_substituir((pasta / "novo.tmp").string(), (pasta / "IMG.JPG").string());
      ASSERT_TRUE(r) << r.erro().texto;
      EXPECT_EQ(*r, tomado ? Movimento::movido : Movimento::ja_existe);
      EXPECT_EQ(ler_arquivo(pasta / "IMG.JPG"), tomado ? "NOVO" : c.cheio ? c.cheio : "");
      if (!varrida_antes) varrer(es, pasta);
      // The name in its own spelling when the file is the one moved; what stood there as it was.
      std::set<std::string> esperados{tomado ? "IMG.JPG" : "novo.tmp"};
      if (fica) esperados.insert(c.onde);
      EXPECT_EQ(nomes_listados(pasta), esperados);
      if (fica && !no_nome) {
        EXPECT_EQ(ler_arquivo(pasta / c.onde), c.cheio ? c.cheio : "");
      }
    }
  }
}

TEST(MoverSemSubstituir, SoAReservaQueAMarcaIdentificaEhTomada) {
  PastaTemp p;
  marcas_e_arquivos_no_nome(*sem_exclusivo(), p.caminho(), false);
}

// The same on real drives, with the system's calls: FAT32 and exFAT through their FUSE drivers (the
// reservation's own path, on drives that take every case of a name as one) and ext4 (the no-replace
// rename finds the name taken).
TEST(MoverSemSubstituirReais, SoAReservaQueAMarcaIdentificaEhTomada) {
  PastaTemp p;
  std::string motivos;
  for (const std::string tipo : {"vfat", "exfat", "ext4"}) {
    SCOPED_TRACE(tipo);
    teste::ImagemMontada disco(p.caminho(), tipo, 16);
    if (!disco.montada()) {
      motivos += disco.motivo() + "; ";
      continue;
    }
    marcas_e_arquivos_no_nome(*es_do_sistema(), disco.ponto() / "DCIM", tipo != "ext4");
  }
  if (!motivos.empty()) GTEST_SKIP() << motivos;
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
      // With a fourth argument "sistema", the system's calls (a real drive's own); else as a drive that
      // has neither a no-replace rename nor links.
      auto es = a.size() > 3 && a[3] == "sistema" ? std::make_shared<EsComFalhas>() : sem_exclusivo();
      // Killed just before the seam's n-th call.
      es->falhar({OpEs::qualquer, "", std::stoi(a.at(2)), 0, false, [] { ::raise(SIGKILL); }});
      auto r = es->mover_sem_substituir(a.at(0), a.at(1));
      std::printf("%s\n", r ? (*r == Movimento::movido ? "movido" : "ja_existe") : "erro");
      std::fflush(stdout);
      return 0;
    });

// Runs the child above on `de` -> `para` killed before call `n` and says what it printed: empty when
// killed, else "movido", "ja_existe" or "erro" ("sem filho" when it could not start).
std::string mover_e_morrer(const fs::path& de, const fs::path& para, int n, bool sistema) {
  std::vector<std::string> args{de.string(), para.string(), std::to_string(n)};
  if (sistema) args.push_back("sistema");
  int saida = -1;
  pid_t filho = teste::iniciar_filho("mover-e-morrer", args, &saida);
  if (filho <= 0) return "sem filho";
  const std::string disse = teste::linha_do_filho(saida);
  teste::matar_filho(filho, saida);
  return disse;
}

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
    const std::string disse = mover_e_morrer(p / "IMG.JPG.tmp", p / "IMG.JPG", n, false);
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
    // No reservation is left standing; a mark or the folder's lock may be (hidden files the program's
    // readings leave out), and the sweep of the folder takes them, while a mark held by a mover at work
    // stays.
    for (auto& resto : restos(p.caminho()))
      EXPECT_TRUE(resto == "ALHEIO.JPG" || (resto.starts_with(".") && resto.ends_with(".raruziv-part"))) << resto;
    const std::string viva = std::string(".vivo") + SUFIXO_DA_RESERVA;
    escrever_arquivo(p / viva, "OUTRO.JPG");
    const int segura = ::open((p / viva).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(segura, LOCK_EX), 0);
    const int fd = ::open(p.caminho().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto l = es->listar_pasta_aberta(fd);
    ASSERT_TRUE(l);
    remover_marcas_abandonadas(*es, fd, l->nomes);
    ::close(fd);
    ::close(segura);
    const auto ficou = restos(p.caminho());
    EXPECT_EQ(std::set<std::string>(ficou.begin(), ficou.end()), (std::set<std::string>{"ALHEIO.JPG", viva}));
  }
  EXPECT_TRUE(terminou) << "o movimento acabou antes da 60ª chamada";
}

// Names moved to on real drives: one with a spelling of its own for the reservation on a drive that
// takes every case of a name as one, and names without ("1.2", "12": no letters; "ÉÉ", "ÇÃ.9": none in
// ASCII; "aB.1": every other spelling of it is one a person or a program might give).
const char* const kNomesReais[] = {"IMG.JPG", "1.2", "12", "aB.1", "ÉÉ", "ÇÃ.9"};

// Killed before each call of the move in turn, on real drives with the system's calls: FAT32 and
// exFAT through their FUSE drivers (the reservation) and ext4 (the no-replace rename), for every name
// above. The next run takes the name, whether its move comes first (the takeover of a killed mover's
// reservation) or the sweep of the folder does (which removes that reservation): the name holds the
// file, spelled as given, and nothing of the moves is left; a user's empty file beside it stays.
TEST(MoverSemSubstituirReais, MortoEmCadaChamadaOProximoFicaComONome) {
  PastaTemp p;
  const std::string dados(5000, 'd');
  std::string motivos;
  for (const std::string tipo : {"vfat", "exfat", "ext4"}) {
    SCOPED_TRACE(tipo);
    teste::ImagemMontada disco(p.caminho(), tipo, 16);
    if (!disco.montada()) {
      motivos += disco.motivo() + "; ";
      continue;
    }
    int rodadas = 0;
    for (const std::string nome : kNomesReais) {
      SCOPED_TRACE(nome);
      if (!teste::aceita_o_nome(disco.ponto(), nome)) continue;
      for (const bool varrida_antes : {false, true}) {
        bool terminou = false;
        for (int n = 1; n <= 60 && !terminou; ++n) {
          SCOPED_TRACE(std::string(varrida_antes ? "varrida antes, " : "") + "morto antes da chamada " + std::to_string(n));
          const fs::path pasta = disco.ponto() / ("r" + std::to_string(++rodadas));
          fs::create_directories(pasta);
          escrever_arquivo(pasta / "movido.tmp", dados);
          escrever_arquivo(pasta / "ALHEIO.JPG", "");
          const std::string disse = mover_e_morrer(pasta / "movido.tmp", pasta / nome, n, true);
          terminou = disse == "movido";
          ASSERT_TRUE(disse.empty() || terminou) << disse;

          Es& es = *es_do_sistema();
          if (varrida_antes) varrer(es, pasta);
          escrever_arquivo(pasta / "de-novo.tmp", dados);
          auto r = es.mover_sem_substituir((pasta / "de-novo.tmp").string(), (pasta / nome).string());
          ASSERT_TRUE(r) << r.erro().texto;
          if (!varrida_antes) varrer(es, pasta);
          EXPECT_EQ(ler_arquivo(pasta / nome), dados);
          EXPECT_EQ(ler_arquivo(pasta / "ALHEIO.JPG"), "");
          // The file moved by one of the two; the other's temporary file is still the caller's.
          std::set<std::string> esperados{nome, "ALHEIO.JPG"};
          esperados.insert(*r == Movimento::movido ? "movido.tmp" : "de-novo.tmp");
          EXPECT_EQ(nomes_listados(pasta), esperados);
          fs::remove_all(pasta);
        }
        EXPECT_TRUE(terminou) << "o movimento acabou antes da 60ª chamada";
      }
    }
  }
  if (!motivos.empty()) GTEST_SKIP() << motivos;
}

// A user's empty file at the name, in the spelling given or (on a drive that takes every case of a
// name as one) in another, is never taken, whatever call of the move a kill cuts: the next move and
// the sweep find the name taken, and the file stands as it was, spelled as it was.
TEST(MoverSemSubstituirReais, VazioDoUsuarioNoNomeNuncaEhTomado) {
  PastaTemp p;
  std::string motivos;
  for (const std::string tipo : {"vfat", "exfat", "ext4"}) {
    SCOPED_TRACE(tipo);
    teste::ImagemMontada disco(p.caminho(), tipo, 16);
    if (!disco.montada()) {
      motivos += disco.motivo() + "; ";
      continue;
    }
    int rodadas = 0;
    for (const std::string nome : kNomesReais) {
      if (!teste::aceita_o_nome(disco.ponto(), nome)) continue;
      std::vector<std::string> do_usuario{nome};
      if (tipo != "ext4" && nome == "IMG.JPG") do_usuario.push_back("img.jpg");
      for (const std::string& usuario : do_usuario) {
        SCOPED_TRACE(nome + " sobre " + usuario);
        bool terminou = false;
        for (int n = 1; n <= 30 && !terminou; ++n) {
          SCOPED_TRACE("morto antes da chamada " + std::to_string(n));
          const fs::path pasta = disco.ponto() / ("u" + std::to_string(++rodadas));
          fs::create_directories(pasta);
          escrever_arquivo(pasta / usuario, "");
          escrever_arquivo(pasta / "movido.tmp", "NOVO");
          const std::string disse = mover_e_morrer(pasta / "movido.tmp", pasta / nome, n, true);
          terminou = disse == "ja_existe";
          ASSERT_TRUE(disse.empty() || terminou) << disse;

          Es& es = *es_do_sistema();
          varrer(es, pasta);
          auto r = es.mover_sem_substituir((pasta / "movido.tmp").string(), (pasta / nome).string());
          ASSERT_TRUE(r) << r.erro().texto;
          EXPECT_EQ(*r, Movimento::ja_existe);
          varrer(es, pasta);
          EXPECT_EQ(nomes_listados(pasta), (std::set<std::string>{usuario, "movido.tmp"}));
          EXPECT_EQ(ler_arquivo(pasta / usuario), "");
          EXPECT_EQ(ler_arquivo(pasta / "movido.tmp"), "NOVO");
          fs::remove_all(pasta);
        }
        EXPECT_TRUE(terminou) << "o movimento acabou antes da 30ª chamada";
      }
    }
  }
  if (!motivos.empty()) GTEST_SKIP() << motivos;
}

// A program moving `de` to `para` that stops inside its final move: the name reserved, the file not yet
// renamed onto it. args: de, para, "morrer" (killed there) or "parar" (stopped there until SIGCONT),
// and "sistema" (the system's calls) or "reserva" (as on a drive with neither a no-replace rename nor
// links, for the drives that have them: a reservation such a drive left, then mounted by a driver
// that has them).
[[maybe_unused]] const bool registrado_parar_no_fim =
    teste::registrar_filho("mover-e-parar-no-fim", [](const std::vector<std::string>& a) -> int {
      auto es = std::make_shared<EsComFalhas>();
      if (a.at(3) == "reserva") es->sem_mover_exclusivo();
      const std::string para = a.at(1);
      const bool morrer = a.at(2) == "morrer";
      es->falhar({OpEs::renomear, para, 1, 0, false, [&para, morrer] {
                    struct stat st {};
                    const bool reservado = ::lstat(para.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
                    std::printf("%s\n", reservado ? "reservado" : "sem reserva");
                    std::fflush(stdout);
                    ::raise(morrer ? SIGKILL : SIGSTOP);
                  }});
      auto r = es->mover_sem_substituir(a.at(0), para);
      std::printf("%s\n", r ? (*r == Movimento::movido ? "movido" : "ja_existe") : r.erro().texto.c_str());
      std::fflush(stdout);
      return 0;
    });

// A tmpfs mounted for the test (root only).
struct TmpfsMontado {
  fs::path ponto;
  bool montado = false;
  explicit TmpfsMontado(const fs::path& p) : ponto(p) {
    fs::create_directories(ponto);
    montado = ::geteuid() == 0 && teste::rodar_comando("mount -t tmpfs -o size=16m tmpfs '" + ponto.string() + "'");
  }
  ~TmpfsMontado() {
    if (montado) teste::rodar_comando("umount '" + ponto.string() + "'");
  }
};

// A program killed inside its final move, on real drives: the empty reservation and its mark are what it
// leaves, and the next move of that name (the system's calls, no seam) takes the name over and lands the
// file there, leaving neither; a foreign empty file beside it is never taken. A program stopped inside
// its final move is waited for, and its file is what the name then holds.
TEST(MoverSemSubstituir, ReservaDeUmMovedorMortoEmDiscosReais) {
  PastaTemp p;
  struct Disco {
    std::string tipo;
    std::string modo;  // how the child moves: the system's calls, or as a FUSE FAT/exFAT driver allows
  };
  const std::vector<Disco> discos = {{"vfat", "sistema"}, {"exfat", "sistema"}, {"ext4", "reserva"}, {"tmpfs", "reserva"}};
  std::string motivos;
  for (const Disco& d : discos) {
    SCOPED_TRACE(d.tipo);
    std::unique_ptr<teste::ImagemMontada> imagem;
    std::unique_ptr<TmpfsMontado> tmpfs;
    fs::path raiz;
    if (d.tipo == "tmpfs") {
      tmpfs = std::make_unique<TmpfsMontado>(p / "tmpfs");
      if (!tmpfs->montado) {
        motivos += "tmpfs não montado; ";
        continue;
      }
      raiz = tmpfs->ponto;
    } else {
      imagem = std::make_unique<teste::ImagemMontada>(p.caminho(), d.tipo, 64);
      if (!imagem->montada()) {
        motivos += imagem->motivo() + "; ";
        continue;
      }
      raiz = imagem->ponto();
    }
    const fs::path pasta = raiz / "DCIM";
    fs::create_directories(pasta);
    if (d.modo == "sistema") {
      // This driver has neither call: the reservation is the system's own path here.
      escrever_arquivo(pasta / "prova", "p");
      ASSERT_NE(::link((pasta / "prova").c_str(), (pasta / "prova2").c_str()), 0);
      fs::remove(pasta / "prova");
    }
    const std::string dados(70000, 'd');
    escrever_arquivo(pasta / "IMG.JPG.tmp", dados);
    escrever_arquivo(pasta / "ALHEIO.JPG", "");

    int saida = -1;
    pid_t filho = teste::iniciar_filho(
        "mover-e-parar-no-fim", {(pasta / "IMG.JPG.tmp").string(), (pasta / "IMG.JPG").string(), "morrer", d.modo},
        &saida);
    ASSERT_GT(filho, 0);
    EXPECT_EQ(teste::linha_do_filho(saida), "reservado");
    EXPECT_TRUE(teste::matar_filho(filho, saida));
    // What the kill leaves: the empty reservation, its mark, the file still at its temporary name.
    EXPECT_EQ(fs::file_size(pasta / "IMG.JPG"), 0u);
    auto sobras = restos(pasta);
    EXPECT_EQ(std::count_if(sobras.begin(), sobras.end(), [](auto& n) { return n.ends_with(SUFIXO_DA_RESERVA); }), 1);
    EXPECT_EQ(ler_arquivo(pasta / "IMG.JPG.tmp"), dados);

    // The next move of the same file (another temporary name) takes the name over.
    Es& es = *es_do_sistema();
    escrever_arquivo(pasta / "de-novo.tmp", dados);
    auto r = es.mover_sem_substituir((pasta / "de-novo.tmp").string(), (pasta / "IMG.JPG").string());
    ASSERT_TRUE(r) << r.erro().texto;
    EXPECT_EQ(*r, Movimento::movido);
    EXPECT_EQ(ler_arquivo(pasta / "IMG.JPG"), dados);
    EXPECT_EQ(restos(pasta), std::vector<std::string>{"ALHEIO.JPG"});
    // Now the name holds a file: the old temporary file is refused, as anything at a foreign empty name.
    auto de_novo = es.mover_sem_substituir((pasta / "IMG.JPG.tmp").string(), (pasta / "IMG.JPG").string());
    ASSERT_TRUE(de_novo);
    EXPECT_EQ(*de_novo, Movimento::ja_existe);
    auto alheio = es.mover_sem_substituir((pasta / "IMG.JPG.tmp").string(), (pasta / "ALHEIO.JPG").string());
    ASSERT_TRUE(alheio);
    EXPECT_EQ(*alheio, Movimento::ja_existe);
    EXPECT_EQ(ler_arquivo(pasta / "ALHEIO.JPG"), "");
    EXPECT_EQ(ler_arquivo(pasta / "IMG.JPG"), dados);

    // A mover stopped inside its final move still holds its mark: another move to that name (in the
    // folder form, as the backup's) waits for it and then finds its file, never the reservation.
    escrever_arquivo(pasta / "a.tmp", "PRIMEIRO");
    escrever_arquivo(pasta / "b.tmp", "SEGUNDO");
    filho = teste::iniciar_filho("mover-e-parar-no-fim",
                                 {(pasta / "a.tmp").string(), (pasta / "VIVO.JPG").string(), "parar", d.modo}, &saida);
    ASSERT_GT(filho, 0);
    EXPECT_EQ(teste::linha_do_filho(saida), "reservado");
    int st = 0;
    ASSERT_EQ(::waitpid(filho, &st, WUNTRACED), filho);
    ASSERT_TRUE(WIFSTOPPED(st));
    std::atomic<bool> respondeu{false};
    ResultadoEs<Movimento> segundo = falha_es(EIO);
    std::thread t([&] {
      const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      segundo = es.mover_sem_substituir_em(fd, "b.tmp", "VIVO.JPG");
      ::close(fd);
      respondeu = true;
    });
    usleep(300000);
    EXPECT_FALSE(respondeu.load()) << "o segundo espera o primeiro";
    ::kill(filho, SIGCONT);
    EXPECT_EQ(teste::linha_do_filho(saida), "movido");
    t.join();
    teste::matar_filho(filho, saida);
    ASSERT_TRUE(segundo) << segundo.erro().texto;
    EXPECT_EQ(*segundo, Movimento::ja_existe);
    EXPECT_EQ(ler_arquivo(pasta / "VIVO.JPG"), "PRIMEIRO");
    EXPECT_EQ(ler_arquivo(pasta / "b.tmp"), "SEGUNDO");
    EXPECT_EQ(restos(pasta), std::vector<std::string>{"ALHEIO.JPG"});
  }
  if (!motivos.empty()) GTEST_SKIP() << motivos;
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
    // Movers killed before their creation left marks naming the first names: none of them may be taken
    // for the proof of a reservation a mover at work holds.
    for (int i = 0; i < 3; ++i)
      deixar_marca_de_intencao(pasta.string(), "morto" + std::to_string(i), "x_" + std::to_string(i) + ".bin", "", false);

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

    // Every file under the name it was given, each name given once, nothing else in the folder once it
    // is swept.
    ASSERT_EQ(todos.size(), 5u * 24u);
    std::set<std::string> nomes;
    for (auto& [nome, conteudo] : todos) {
      EXPECT_TRUE(nomes.insert(nome).second) << nome << " dado duas vezes";
      EXPECT_EQ(ler_arquivo(pasta / nome), conteudo) << nome;
    }
    // The dead movers' marks go with the folder's sweep.
    varrer(*es_do_sistema(), pasta);
    EXPECT_EQ(nomes_listados(pasta), nomes);
  }
}

}  // namespace
}  // namespace zelt
