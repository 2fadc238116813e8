/*
 * Tests job creation: how job and media ids are built, the exact rows criar_trabalho writes, and
 * that a refusal, an injected failure or a SIGKILL leaves either the whole job or nothing. Each
 * case pins local time with FusoFixo and a fixed instant, so ids and timestamps can be compared as
 * text. It then builds a medium tree in a temporary folder, opens a journal on a file, creates the
 * job and reads the tables back with SQL helpers. contagens reduces the six tables to one string
 * of counts, which is the all-or-nothing check. Two cases run registered child processes: one runs
 * as an unprivileged user, the other is killed in the middle of the transaction.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "apoio/filhos.hpp"
#include "apoio/motor_apoio.hpp"
#include "unidades/nomes.hpp"
#include "motor/andamento.hpp"
#include "motor/criacao.hpp"

namespace zelt::motor {
namespace {

using teste::escrever;
using teste::linhas;
using teste::PastaTemporaria;
using teste::sql;
using teste::valor;
namespace fs = std::filesystem;

// Local time fixed at UTC−3 while a test runs.
class FusoFixo {
 public:
  // Records whether TZ was set and its value, so the destructor can restore the environment
  // exactly. tzset makes the C library reread TZ; without it, local-time conversions keep the zone
  // they had cached.
  FusoFixo() {
    const char* tz = std::getenv("TZ");
    tinha_ = tz != nullptr;
    if (tz) antes_ = tz;
    setenv("TZ", "<-03>3", 1);
    tzset();
  }
  ~FusoFixo() {
    // An unset TZ is removed again rather than left at the fixed zone. tzset then runs again, so
    // later tests see the restored zone.
    if (tinha_) setenv("TZ", antes_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  bool tinha_ = false;
  std::string antes_;
};

// 2026-12-13 21:30:28 at UTC−3, plus some microseconds.
Instante em(long long micros) {
  // The microseconds are added to the whole second, so em(123456) produces the .123456 fraction
  // seen in the expected timestamps.
  return Instante(std::chrono::seconds(1797208228)) + std::chrono::microseconds(micros);
}

// The predicate handed to creation as do_sistema: for each name, and whether it sits at the
// medium's root, nome_ignorado decides whether it is a system item to leave out.
EhItemDoSistema regra() { return [](std::string_view n, bool raiz) { return nome_ignorado(n, raiz); }; }

// Turns an open failure into an exception, so a test stops instead of going on with an empty
// pointer.
DiarioPtr abrir(const fs::path& arquivo) {
  auto r = abrir_diario_no_arquivo(arquivo.string());
  if (!r) throw std::runtime_error(r.erro());
  return r.valor();
}

// Options shared by most cases: only the system-item rule is set, and antes_do_comando stays
// empty.
OpcoesDeCriacao opcoes() {
  OpcoesDeCriacao o;
  o.do_sistema = regra();
  return o;
}

// The creation instant of the cases that fix none.
const Instante CRIADO = em(123456);

// The order of the counts that contagens returns; expectations such as "1 1 2 1 2 4" are read in
// this order.
const char* TABELAS[] = {"trabalhos", "midias", "destinos", "pastas", "arquivos", "copias"};

// Joins the COUNT(*) of each table with single spaces, so an empty journal gives "0 0 0 0 0 0".
std::string contagens(Diario& d) {
  std::string r;
  for (const char* t : TABELAS) r += (r.empty() ? "" : " ") + valor(d, std::string("SELECT COUNT(*) FROM ") + t);
  return r;
}

MidiaDaCriacao midia(const fs::path& raiz, const std::string& id = "v-3F2A91C4-0000", const std::string& uuid = "3F2A91C4-0000",
                     const std::string& nome = "CARTAO") {
  return {id, uuid, raiz.string(), nome, ""};
}

// Two destinations in a fixed order, with the larger id given first. The second path holds a raw
// byte, and the destinos expectation requires it to come back unchanged.
std::vector<DestinoDaCriacao> dois_destinos() {
  return {{"d-2-aaaa", "v-HD2", "HD 2", "/media/hd2/Backups", "Backups"},
          {"d-1-bbbb", "v-HD1", "HD 1", "/media/HD\xff/Backups", "Backups"}};
}

// The last field of the job id matches the low four hex digits of the microseconds: 123456 is
// 0x1E240, giving e240, and 999999 is 0xF423F, giving 423f. The date and time are local, hence
// FusoFixo.
TEST(MotorCriacao, IdsDoTrabalhoEDaMidia) {
  FusoFixo fuso;
  EXPECT_EQ(id_do_trabalho(em(123456)), "T-20261213-213028-e240");
  EXPECT_EQ(id_do_trabalho(em(5)), "T-20261213-213028-0005");
  EXPECT_EQ(id_do_trabalho(em(999999)), "T-20261213-213028-423f");
  EXPECT_EQ(id_do_trabalho(em(0)), "T-20261213-213028-0000");
  // The label comes from the uuid when it is non-empty, otherwise from the whole id including its
  // prefix letter. Only ASCII letters and digits are kept, uppercased, up to four. So "f-0a1b2c3d"
  // gives F0A1, "--" gives an empty label without falling back to the id, and "é1a" gives 1A.
  struct Caso {
    const char* uuid;
    const char* id;
    const char* etiqueta;
  } casos[] = {
      {"3F2A91C4-1111-2222", "v-3F2A91C4", "3F2A"},
      {"", "f-0a1b2c3d", "F0A1"},
      {"", "r-12", "R12"},
      {"ab-c", "v-xyz", "ABC"},
      {"--", "f-1234", ""},
      {"é1a", "x", "1A"},
  };
  for (auto& c : casos) EXPECT_EQ(etiqueta_da_midia(c.uuid, c.id), c.etiqueta) << c.uuid << " " << c.id;
  // A media id is C-, the local date, the day's sequence number padded to two digits (9 gives 09,
  // 100 stays 100), then the label.
  EXPECT_EQ(id_da_midia(em(0), 1, "3F2A91C4", "v-x"), "C-20261213-01-3F2A");
  EXPECT_EQ(id_da_midia(em(0), 9, "", "f-0a1b2c"), "C-20261213-09-F0A1");
  EXPECT_EQ(id_da_midia(em(0), 100, "", "r-ab"), "C-20261213-100-RAB");
}

TEST(MotorCriacao, EscreveOTrabalhoInteiroComNomesExatos) {
  FusoFixo fuso;
  PastaTemporaria p;
  auto raiz = p / "cartao";
  // Names of the ._ kind, .DS_Store, a .Trashes at the root and the -part file must stay out of
  // the journal. A .Trashes below DCIM is an ordinary folder and is kept.
  escrever(raiz / "._IMG_0001.JPG", "x");
  escrever(raiz / ".DS_Store", "x");
  escrever(raiz / ".Trashes" / "apagado.jpg", "x");
  escrever(raiz / "DCIM" / "100CANON" / "IMG_0001.JPG", "abc");
  escrever(raiz / "DCIM" / "100CANON" / "._IMG_0001.JPG", "x");
  escrever(raiz / "DCIM" / "100CANON" / ".DS_Store", "x");
  escrever(raiz / "DCIM" / "100CANON" / "IMG_0002.JPG.raruziv-part", "x");
  escrever(raiz / "DCIM" / ".Trashes" / "lixo.jpg", "12");
  escrever(raiz / "a\\b.jpg", "1234");
  // A name made of two dots and a backslash must stay a file name; it is not treated as a
  // reference to the parent folder.
  escrever(raiz / "..\\", "12345");
  escrever(raiz / "x\xff.jpg", "1");
  escrever(raiz / "x\xfe.jpg", "22");  // the same display form as the one above
  // An empty folder still gets a pastas row. The directory symlink gets no row of its own, and
  // nothing under it is listed.
  fs::create_directories(raiz / "vazia");
  fs::create_directory_symlink(raiz / "DCIM", raiz / "atalho");
  // Leaves atime alone and sets mtime to 1700000000 s plus 987654321 ns. The journal keeps it
  // truncated to milliseconds, as 1700000000987.
  struct timespec tempos[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (raiz / "DCIM" / "100CANON" / "IMG_0001.JPG").c_str(), tempos, 0), 0);

  auto d = abrir(p / NOME_DO_DIARIO);
  EntradaDeCriacao e{"proj-1", "Ana e João", {midia(raiz)}, dois_destinos()};
  e.midias[0].apelido = "Câmera A";
  auto r = criar_trabalho(*es_do_sistema(), *d, e, CRIADO, opcoes());
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(*r, "T-20261213-213028-e240");
  // The creation time is local ISO text with microseconds and the −03:00 offset. It fills both
  // time columns of the job, the media row and every copy's atualizado, and a new job starts as
  // interrompido.
  std::string criado = "2026-12-13T21:30:28.123456-03:00";
  EXPECT_EQ(linhas(*d, "SELECT * FROM trabalhos"),
            std::vector<std::string>{*r + "|" + criado + "|" + criado + "|interrompido|Ana e João|proj-1"});
  EXPECT_EQ(linhas(*d, "SELECT * FROM midias"),
            std::vector<std::string>{*r + "|v-3F2A91C4-0000|CARTAO|Câmera A|C-20261213-01-3F2A|" + criado});
  EXPECT_EQ(linhas(*d, "SELECT * FROM destinos ORDER BY rowid"),
            (std::vector<std::string>{*r + "|d-2-aaaa|v-HD2|HD 2|/media/hd2/Backups|Backups",
                                      *r + "|d-1-bbbb|v-HD1|HD 1|/media/HD\xff/Backups|Backups"}));
  // Folders are sorted by bytes, so "DCIM/.Trashes" ('.') comes before "DCIM/100CANON" ('1').
  // Files follow the same order further down.
  EXPECT_EQ(linhas(*d, "SELECT rel FROM pastas ORDER BY rowid"),
            (std::vector<std::string>{"DCIM", "DCIM/.Trashes", "DCIM/100CANON", "vazia"}));
  // Names keep their exact bytes: a backslash stays a character, and two names that look alike on
  // screen stay two files.
  EXPECT_EQ(linhas(*d, "SELECT rel||'|'||bytes FROM arquivos ORDER BY rowid"),
            (std::vector<std::string>{"..\\|5", "DCIM/.Trashes/lixo.jpg|2", "DCIM/100CANON/IMG_0001.JPG|3",
                                      "a\\b.jpg|4", "x\xfe.jpg|2", "x\xff.jpg|1"}));
  // Only IMG_0001.JPG has a fixed mtime, so the other rows are checked by prefix only. sha stays
  // NULL because creation reads no contents.
  auto arquivos = linhas(*d, "SELECT rel||'|'||bytes||'|'||mtime_ms||'|'||COALESCE(sha,'NULL') FROM arquivos ORDER BY rowid");
  ASSERT_EQ(arquivos.size(), 6u);
  EXPECT_TRUE(arquivos[0].starts_with("..\\|5|"));
  EXPECT_EQ(arquivos[2], "DCIM/100CANON/IMG_0001.JPG|3|1700000000987|NULL");
  EXPECT_TRUE(arquivos[3].starts_with("a\\b.jpg|4|"));
  EXPECT_TRUE(arquivos[4].starts_with("x\xfe.jpg|2|"));
  EXPECT_TRUE(arquivos[5].starts_with("x\xff.jpg|1|"));
  // One pending copy per file and destination, destinations in the order given.
  EXPECT_EQ(valor(*d, "SELECT COUNT(*) FROM copias"), "12");
  EXPECT_EQ(valor(*d, "SELECT COUNT(*) FROM copias WHERE estado='pendente' AND erro='' AND sha IS NULL AND "
                      "tentativas=0 AND atualizado='" + criado + "'"),
            "12");
  EXPECT_EQ(linhas(*d, "SELECT destino_id FROM copias WHERE rel='a\\b.jpg' ORDER BY rowid"),
            (std::vector<std::string>{"d-2-aaaa", "d-1-bbbb"}));
  // The state of the new job, counted with what creation left for it, matches the rows.
  AndamentoBackup andamento;
  auto estado = estado_do_trabalho(*d, *r, andamento, [] { return std::chrono::steady_clock::now(); });
  ASSERT_TRUE(estado) << estado.erro();
  EXPECT_EQ(estado->estado, "interrompido");
  ASSERT_EQ(estado->destinos.size(), 2u);
  // Destinations come back ordered by id, unlike the rowid order in which they were written.
  EXPECT_EQ(estado->destinos[0].destino_id, "d-1-bbbb");
  for (auto& de : estado->destinos) {
    EXPECT_EQ(de.arquivos, 6);
    // Each destination counts all 6 files and 5+2+3+4+2+1 = 17 bytes. The medium's 34 is those
    // bytes once per destination, and its 12 copies are 6 files × 2 destinations.
    EXPECT_EQ(de.bytes, 17);
    EXPECT_EQ(de.pendentes, 6);
  }
  ASSERT_EQ(estado->midias.size(), 1u);
  EXPECT_EQ(estado->midias[0].arquivos, 6);
  EXPECT_EQ(estado->midias[0].bytes_total, 34);
  EXPECT_EQ(estado->midias[0].copias, 12);
  EXPECT_EQ(estado->arquivos, 12);
}

TEST(MotorCriacao, SequenciaDoDiaEEtiquetasDeVariasMidias) {
  FusoFixo fuso;
  PastaTemporaria p;
  auto d = abrir(p / NOME_DO_DIARIO);
  // Three existing media rows fall on 2026-12-13 local time, including one at 23:59:59, while C-4
  // is from the 12th. The two new media therefore take sequence numbers 04 and 05.
  sql(*d, "INSERT INTO midias VALUES('T-a','v-1','A','','C-1','2026-12-13T08:00:00-03:00'),"
          "('T-a','v-2','B','','C-2','2026-12-13T09:00:00-03:00'),"
          "('T-b','v-1','A','','C-3','2026-12-13T23:59:59-03:00'),"
          "('T-c','v-1','A','','C-4','2026-12-12T10:00:00-03:00')");
  fs::create_directories(p / "c1");
  escrever(p / "c2" / "a.jpg", "1");
  // Both media have empty uuids, so their labels come from the ids; c1 is an empty folder.
  EntradaDeCriacao e{"proj-1", "Pasta", {midia(p / "c1", "f-0a1b2c3d4e5f6071", ""), midia(p / "c2", "r-9f8e", "")},
                     {dois_destinos()[0]}};
  auto o = opcoes();
  const Instante criado = em(5);
  o.do_sistema = nullptr;  // the default rule: system items are left out
  // Written after the options were built, yet still left out: r-9f8e gets one copy, for a.jpg
  // only.
  escrever(p / "c2" / ".DS_Store", "x");
  auto r = criar_trabalho(*es_do_sistema(), *d, e, criado, o);
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(*r, "T-20261213-213028-0005");
  EXPECT_EQ(linhas(*d, "SELECT origem_id||' '||id_midia FROM midias WHERE trabalho='" + *r + "' ORDER BY rowid"),
            (std::vector<std::string>{"f-0a1b2c3d4e5f6071 C-20261213-04-F0A1", "r-9f8e C-20261213-05-R9F8"}));
  // A medium without files has its rows and no copies.
  EXPECT_EQ(valor(*d, "SELECT COUNT(*) FROM copias WHERE origem_id='f-0a1b2c3d4e5f6071'"), "0");
  EXPECT_EQ(valor(*d, "SELECT COUNT(*) FROM copias WHERE origem_id='r-9f8e'"), "1");
}

TEST(MotorCriacao, RecusasNaoEscrevemNada) {
  FusoFixo fuso;
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / "a.jpg", "1");
  auto fundo = p / "fundo";
  fs::path c = fundo;
  std::string rel65;
  // Builds 66 nested "p" folders. rel65 is the relative path of the first 65 levels, which the
  // error quotes with its maximum-depth note.
  for (int nivel = 1; nivel <= 66; ++nivel) {
    c /= "p";
    if (nivel <= 65) rel65 += nivel > 1 ? "/p" : "p";
  }
  fs::create_directories(c);
  // fundo also holds a readable file, so only the deep folder counts as unreadable, which gives 1
  // item.
  escrever(fundo / "a.jpg", "1");
  auto d = abrir(p / NOME_DO_DIARIO);
  // A missing root counts as one unreadable item with an empty example path, and an empty medium
  // name is shown as «unidade sem nome». The same medium twice is refused inside the journal and
  // matched by prefix only.
  struct Caso {
    const char* nome;
    EntradaDeCriacao entrada;
    std::string erro;  // a text ending with "…" is a prefix
  } casos[] = {
      {"sem mídia", {"p", "P", {}, dois_destinos()}, TEXTO_SEM_MIDIA_OU_DESTINO},
      {"sem destino", {"p", "P", {midia(raiz)}, {}}, TEXTO_SEM_MIDIA_OU_DESTINO},
      {"pasta funda demais",
       {"p", "P", {midia(raiz, "v-1", "1"), midia(fundo, "v-2", "2", "FUNDO")}, dois_destinos()},
       "«FUNDO» tem 1 item(ns) que o app não consegue ler (ex.: " + rel65 +
           " (profundidade máxima)). O backup não começa incompleto."},
      {"raiz ausente, sem nome",
       {"p", "P", {midia(p / "sumiu", "v-1", "1", "")}, dois_destinos()},
       "«unidade sem nome» tem 1 item(ns) que o app não consegue ler (ex.: ). O backup não começa incompleto."},
      {"a mesma unidade duas vezes",
       {"p", "P", {midia(raiz), midia(raiz)}, dois_destinos()},
       "Erro no diário da cópia: …"},
  };
  // Every case uses the same journal, so each refusal must leave all six tables empty or the next
  // case would see its rows.
  for (auto& c : casos) {
    auto r = criar_trabalho(*es_do_sistema(), *d, c.entrada, CRIADO, opcoes());
    ASSERT_FALSE(r) << c.nome;
    // An expected text ending in the ellipsis is compared as a prefix. The ellipsis is cut off by
    // its byte length because it takes more than one byte in UTF-8.
    if (c.erro.ends_with("…"))
      EXPECT_TRUE(r.erro().starts_with(c.erro.substr(0, c.erro.size() - std::string("…").size()))) << r.erro();
    else
      EXPECT_EQ(r.erro(), c.erro) << c.nome;
    EXPECT_EQ(contagens(*d), "0 0 0 0 0 0") << c.nome;
  }
}

TEST(MotorCriacao, FalhaInjetadaEmCadaComandoDesfazTudo) {
  FusoFixo fuso;
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / "DCIM" / "a.jpg", "1");
  escrever(raiz / "DCIM" / "b.jpg", "22");
  auto d = abrir(p / NOME_DO_DIARIO);
  EntradaDeCriacao e{"p", "P", {midia(raiz)}, dois_destinos()};
  // trabalho, 2 destinos, mídia, pasta, 2 × (arquivo + 2 cópias), commit
  const int comandos = 1 + 2 + 1 + 1 + 2 * 3 + 1;
  // Fails command n for each n from 1 to 12, the last being the commit. Every failure must roll
  // back to empty tables and return the journal's error prefix.
  for (int n = 1; n <= comandos; ++n) {
    auto o = opcoes();
    // antes_do_comando receives a 1-based command index before each statement; returning a failure
    // stops creation at that point.
    o.antes_do_comando = [n](int k) -> Status {
      if (k == n) return falha("falha injetada");
      return {};
    };
    auto r = criar_trabalho(*es_do_sistema(), *d, e, CRIADO, o);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.erro(), "Erro no diário da cópia: falha injetada");
    EXPECT_EQ(contagens(*d), "0 0 0 0 0 0") << n;
  }
  // A hook that only counts calls shows that the 12 above is the whole transaction. The counts are
  // 1 job, 1 medium, 2 destinations, 1 folder (DCIM), 2 files and 4 copies.
  int vistos = 0;
  auto o = opcoes();
  o.antes_do_comando = [&](int) -> Status {
    ++vistos;
    return {};
  };
  ASSERT_TRUE(criar_trabalho(*es_do_sistema(), *d, e, CRIADO, o));
  EXPECT_EQ(vistos, comandos);
  EXPECT_EQ(contagens(*d), "1 1 2 1 2 4");
  // The connection is usable after every rollback.
  EXPECT_FALSE(d->envenenado());
}

// Job creation by a user that permissions bind, on a medium with a file nobody may read.
const teste::CorpoComum corpo_ilegivel = [](const std::vector<std::string>& a) {
  // Runs in the child. a[0] is the journal path and a[1] the medium root; it returns the id or the
  // error text, plus the six counts, for the parent to compare.
  auto d = abrir(a.at(0));
  EntradaDeCriacao e{"p", "P", {midia(a.at(1))}, dois_destinos()};
  auto r = criar_trabalho(*es_do_sistema(), *d, e, CRIADO, opcoes());
  return std::vector<std::string>{r ? "criado " + *r : r.erro(), contagens(*d)};
};
// Initialized at namespace scope, so the body is registered under its name before any test runs.
[[maybe_unused]] bool filho_ilegivel = teste::registrar_corpo_comum("motor-criacao-ilegivel", corpo_ilegivel);

TEST(MotorCriacao, ArquivoSemPermissaoDeLeituraImpedeOInicio) {
  PastaTemporaria p;
  ::chmod(p.caminho().c_str(), 0755);
  auto raiz = p / "cartao";
  escrever(raiz / "DCIM" / "ok.jpg", "1");
  escrever(raiz / "DCIM" / "fechado.jpg", "1");
  ::chmod((raiz / "DCIM" / "fechado.jpg").c_str(), 0);
  auto pasta_diario = p / "diario";
  fs::create_directories(pasta_diario);
  // When running as root, the journal folder is handed to uid and gid 65534 so the child, no
  // longer root, can create the journal in it.
  if (geteuid() == 0) {
    ASSERT_EQ(::chown(pasta_diario.c_str(), 65534, 65534), 0);
  }
  auto saida = teste::rodar_como_usuario_comum("motor-criacao-ilegivel", corpo_ilegivel,
                                               {(pasta_diario / NOME_DO_DIARIO).string(), raiz.string()});
  // An empty result means privileges were not dropped. The file would then still be readable and
  // the case could not hold, so it is skipped.
  if (!saida) GTEST_SKIP() << "root não conseguiu largar os privilégios: um arquivo sem permissão continua legível";
  EXPECT_EQ(*saida, (std::vector<std::string>{
                       "«CARTAO» tem 1 item(ns) que o app não consegue ler (ex.: DCIM/fechado.jpg). O backup não "
                       "começa incompleto.",
                       "0 0 0 0 0 0"}));
}

// Child: creates a job and stops at command `n` of its transaction (0: after the commit), saying so.
[[maybe_unused]] bool filho_criacao = teste::registrar_filho("motor-criacao-kill", [](const std::vector<std::string>& a) -> int {
  // a[2] is the command at which to stop. 0 never matches because indices start at 1, so that
  // child runs through the commit and prints "feito".
  auto d = abrir(a.at(0));
  int n = std::stoi(a.at(2));
  auto o = opcoes();
  o.antes_do_comando = [n](int k) -> Status {
    // Printing "meio" and flushing tells the parent the transaction is open at command n. pause
    // then blocks forever, so only SIGKILL ends the child.
    if (k == n) {
      std::printf("meio\n");
      std::fflush(stdout);
      for (;;) pause();
    }
    return {};
  };
  EntradaDeCriacao e{"p", "P", {midia(a.at(1))}, dois_destinos()};
  auto r = criar_trabalho(*es_do_sistema(), *d, e, CRIADO, o);
  // After creation the child prints "feito" or the error text, then waits to be killed in the same
  // way.
  std::printf("%s\n", r ? "feito" : r.erro().c_str());
  std::fflush(stdout);
  for (;;) pause();
});

TEST(MotorCriacao, KillMenos9DuranteACriacaoDeixaTudoOuNada) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  // Creates 40 files of 0 to 39 bytes, including one that is empty.
  for (int i = 0; i < 40; ++i) escrever(raiz / "DCIM" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(i, 'x'));
  // The command count is 1 job, 2 destinations, 1 medium, 1 folder, 40 × (file + 2 copies) and the
  // commit, which comes to 126.
  const int comandos = 1 + 2 + 1 + 1 + 40 * 3 + 1;
  struct Caso {
    int parar_em;
    const char* linha;
    const char* contagens;
  } casos[] = {
      {1, "meio", "0 0 0 0 0 0"},
      {60, "meio", "0 0 0 0 0 0"},
      {comandos, "meio", "0 0 0 0 0 0"},  // every row written, before the commit
      {0, "feito", "1 1 2 1 40 80"},
  };
  for (auto& c : casos) {
    // Each case gets its own journal file, so rows from a finished case never reach the next one.
    PastaTemporaria q;
    std::string arquivo = (q / NOME_DO_DIARIO).string();
    // The returned DiarioPtr is dropped at once, closing the journal and leaving only the file
    // with its schema.
    abrir(arquivo);  // the schema exists before the child starts
    int saida = -1;
    pid_t pid = teste::iniciar_filho("motor-criacao-kill", {arquivo, raiz.string(), std::to_string(c.parar_em)}, &saida);
    ASSERT_GT(pid, 0);
    // Waiting for the line ensures the kill lands at the chosen command and not before the child
    // gets there.
    EXPECT_EQ(teste::ler_linha(saida), c.linha) << c.parar_em;
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    close(saida);
    // After the kill, a stop before the commit must leave no rows and a stop after it must leave
    // every row, with the database passing its integrity check.
    auto d = abrir(arquivo);
    EXPECT_EQ(contagens(*d), c.contagens) << c.parar_em;
    EXPECT_EQ(valor(*d, "PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
}  // namespace zelt::motor
