/*
 * Exercises the check that runs before a backup copy. For each chosen folder it expects a state,
 * one of pronto, avisos, bloqueado, incompleto or indisponivel. It also expects a list of items,
 * each with a topic key, a level and Portuguese text, and for the whole set a ready flag and a
 * summary. Most tests start from the real system environment and replace one hook to pin a single
 * behaviour: free space, name folding, name limit, clock, write-test cache or the callbacks around
 * the write test. The write-test cases hold a test mid-way with threads, a mutex and condition
 * variables, to show that a stalled drive holds up only checks of that drive. The last tests mount
 * real vfat, exfat and ext4 images, are skipped when the image is not mounted, and compare the
 * check with what the driver itself does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "apoio/es_falhas.hpp"
#include "apoio/imagem_montada.hpp"
#include "apoio/motor_apoio.hpp"
#include "apoio/relogio_de_teste.hpp"
#include "comum/bytes.hpp"
#include "motor/conferencia.hpp"
#include "motor/criacao.hpp"
#include "motor/diario.hpp"
#include "motor/travas.hpp"
#include "plataforma/sistema_de_arquivos.hpp"
#include "unidades/operacoes.hpp"

namespace zelt::motor {
namespace {

using teste::escrever;
using teste::PastaTemporaria;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Decimal gigabyte, matching the byte texts: 1000 bytes already print as 1,0 KB, so 61 * GB prints
// as 61 GB.
constexpr std::uint64_t GB = 1000000000ull;

// A connected destination drive whose path and mount point are both raiz, so a folder below raiz
// is found on it. Capacity is fixed at 1000 GB, and the almost-full warning tested below depends
// on that figure.
Unidade disco(const fs::path& raiz, const std::string& id = "v-DESTINO", const std::string& sistema = "ext4") {
  Unidade u;
  u.id = id;
  u.caminho = raiz.string();
  u.montagem = raiz.string();
  u.nome_volume = "Arquivo";
  u.sistema_arquivos = sistema;
  u.capacidade = 1000 * GB;
  u.conectada = true;
  return u;
}

DestinoBackup destino(const std::string& id, const std::string& unidade_id, const std::string& caminho) {
  DestinoBackup d;
  d.id = id;
  d.unidade_id = unidade_id;
  d.caminho = caminho;
  return d;
}

// A source medium known only through its reading. Its path does not exist on disk, so the tests
// describe the card through leitura.bytes and whatever counts they set on leitura.
OrigemConferida cartao(std::uint64_t bytes, const std::string& id = "v-CARTAO", const std::string& nome = "Cartão") {
  OrigemConferida o;
  o.unidade.id = id;
  o.unidade.caminho = "/nao/existe/" + id;
  o.unidade.nome_volume = nome;
  o.unidade.conectada = true;
  o.leitura.bytes = bytes;
  return o;
}

// Shared by the tests of this file: one real clock, one registry of drive operations (read back by
// TesteDeGravacaoMarcaAUnidadeOcupada) and one write-test cache for every environment that keeps
// the default testes.
RelogioDoSistema relogio_real;
OperacoesEmUnidades operacoes_do_teste(relogio_real);
TestesDeGravacao testes_do_teste;

// The checks over the system's seam and clock, nothing replaced; one cache of write tests for the tests
// that do not bring their own.
AmbienteConferencia ambiente_real() {
  return AmbienteConferencia(es_do_sistema(), relogio_real, operacoes_do_teste, testes_do_teste);
}

// Real environment with free space pinned: every path reports livre bytes and this block size, so
// space results depend only on the arguments.
AmbienteConferencia ambiente(std::uint64_t livre, std::uint64_t bloco = 4096) {
  AmbienteConferencia a = ambiente_real();
  a.espaco_livre = [=](const std::string&) { return std::optional<EspacoLivre>(EspacoLivre{livre, bloco}); };
  return a;
}

// Renders each item under one key as "<level> <text>" in item order, so one comparison checks
// levels, texts, order and count; detail lines are left out.
std::vector<std::string> textos(const ConferenciaDestino& c, const std::string& chave) {
  std::vector<std::string> r;
  for (const auto& i : c.itens)
    if (i.chave == chave) r.push_back(std::string(texto_do_nivel(i.nivel)) + " " + i.texto);
  return r;
}

// First item with this key and level, or nullptr. The pointer points into c.itens, so it is valid
// only while c lives.
const ItemConferencia* item(const ConferenciaDestino& c, const std::string& chave, Nivel n) {
  for (const auto& i : c.itens)
    if (i.chave == chave && i.nivel == n) return &i;
  return nullptr;
}

// Units step by 1000 with a comma decimal. Below 10 of a unit one decimal is kept, rounded to
// nearest: 4294967296 is 4,29… and prints 4,3 GB, while 9949999999 is 9,949… and prints 9,9 GB,
// not 10. From 10 on whole numbers are printed. TB is the top unit, so 5000000 GB reads 5000 TB.
TEST(BackupConferencia, TextoDeBytes) {
  struct Caso {
    std::uint64_t bytes;
    const char* texto;
  } casos[] = {{0, "0 B"},
               {999, "999 B"},
               {1000, "1,0 KB"},
               {1500000000ull, "1,5 GB"},
               {61 * GB, "61 GB"},
               {4294967296ull, "4,3 GB"},
               {9949999999ull, "9,9 GB"},
               {999 * GB, "999 GB"},
               {1000 * GB, "1,0 TB"},
               {5000000 * GB, "5000 TB"}};
  for (const auto& c : casos) EXPECT_EQ(texto_de_bytes(c.bytes), c.texto) << c.bytes;
}

// Need is bytes plus one block per file and folder plus a margin, the margin being the larger of 1
// GB and 1 %. At 50 GB, 1 % is 0,5 GB, so 1 GB wins; at 500 GB, 1 % is 5 GB.
TEST(BackupConferencia, MargemDecimalEBlocoMinimo) {
  EXPECT_EQ(necessidade({cartao(50 * GB)}, 4096), 51 * GB);    // 1 GB, not 1 %
  EXPECT_EQ(necessidade({cartao(500 * GB)}, 4096), 505 * GB);  // 1 % above 100 GB
  // An empty card with 8 files and 2 folders makes 10 items, each charged a block on top of the 1
  // GB margin. A block size of 0 falls back to 512 bytes; 32768 is charged as given.
  auto o = cartao(0);
  o.leitura.arquivos = 8;
  o.leitura.pastas = 2;
  EXPECT_EQ(necessidade({o}, 0), 10 * 512 + GB);  // at least 512 bytes per item
  EXPECT_EQ(necessidade({o}, 32768), 10 * 32768 + GB);
}

TEST(BackupConferencia, DoisDestinosNoMesmoDiscoSomados) {
  PastaTemporaria p;
  fs::create_directories(p / "a");
  fs::create_directories(p / "b");
  std::vector<DestinoBackup> destinos = {destino("d-1-0", "v-DESTINO", (p / "a").string()),
                                         destino("d-2-0", "v-DESTINO", (p / "b").string())};
  // 59 GB of files, no items: 60 GB each with the margin; 100 GB free.
  auto r = conferir_destinos(destinos, {disco(p.caminho())}, {cartao(59 * GB)}, std::nullopt, false, ambiente(100 * GB));
  // Both folders are on drive v-DESTINO, so their needs are judged together against one free-space
  // figure.
  ASSERT_EQ(r.destinos.size(), 2u);
  for (const auto& c : r.destinos) {
    EXPECT_EQ(c.necessario, 60 * GB);
    // necessario_no_disco sums every destination on the same drive, 2 × 60 GB. The shortfall in
    // the text is that sum minus free space: 120 − 100 = 20 GB.
    EXPECT_EQ(c.necessario_no_disco, 120 * GB);
    EXPECT_EQ(c.estado, "bloqueado");
    auto* i = item(c, "espaco", Nivel::bloqueio);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->texto, "Não cabe: os destinos neste disco somados precisam de 120 GB e há 100 GB livres (faltam 20 GB).");
    EXPECT_EQ(i->detalhe, std::vector<std::string>{"Os arquivos nunca são divididos entre destinos."});
  }
  EXPECT_FALSE(r.pronto);
  // The summary counts the destinations that carry a block.
  EXPECT_EQ(r.resumo, "2 destino(s) com bloqueio. Resolva antes de copiar.");

  // One of them alone: the plain form.
  auto s = conferir_destinos({destinos[0]}, {disco(p.caminho())}, {cartao(59 * GB)}, std::nullopt, false, ambiente(50 * GB));
  // With a single destination the message names only its own need: 60 GB against 50 GB free, short
  // by 10 GB.
  EXPECT_EQ(item(s.destinos[0], "espaco", Nivel::bloqueio)->texto,
            "Não cabe: precisa de 60 GB (com margem) e há 50 GB livres (faltam 10 GB).");
}

TEST(BackupConferencia, EspacoExatoCabeEAvisaDiscoCheio) {
  PastaTemporaria p;
  DestinoBackup d = destino("d-1-0", "v-DESTINO", p.caminho().string());
  // 60 GB free for a 60 GB need: an equal amount counts as fitting. The item is ok and a warning
  // follows that 0 B will remain; state avisos still leaves the set pronto.
  auto r = conferir_destinos({d}, {disco(p.caminho())}, {cartao(59 * GB)}, std::nullopt, false, ambiente(60 * GB));
  const auto& c = r.destinos[0];
  EXPECT_EQ(textos(c, "espaco"), (std::vector<std::string>{"ok Cabe: precisa de 60 GB (com margem), há 60 GB livres",
                                                           "aviso Depois da cópia o disco ficará quase cheio (0 B livres)."}));
  EXPECT_EQ(c.estado, "avisos");
  EXPECT_EQ(c.livre, 60 * GB);
  EXPECT_TRUE(r.pronto);
  EXPECT_EQ(r.resumo, "1 destino(s) prontos para receber a cópia completa.");

  // 50 GB (capacity / 20) left over is no longer "almost full".
  auto folga = conferir_destinos({d}, {disco(p.caminho())}, {cartao(59 * GB)}, std::nullopt, false, ambiente(110 * GB));
  // With 110 GB free, 50 GB remain after the copy, only the ok line is left, and the state is
  // pronto.
  EXPECT_EQ(folga.destinos[0].estado, "pronto");
  EXPECT_EQ(textos(folga.destinos[0], "espaco").size(), 1u);
}

// Each case fails one of the first checks, and the check stops there instead of going on to space
// and writing.
TEST(BackupConferencia, ParadasAntecipadas) {
  PastaTemporaria p;
  // A regular file used as the destination folder; the test expects it to be reported as a folder
  // the app cannot open.
  escrever(p / "arquivo", "x");
  fs::create_directories(p / "pasta");
  // A link whose target p/apagada is never created, so it dangles.
  fs::create_directory_symlink(p / "apagada", p / "atalho");
  auto u = disco(p.caminho());
  // Same path as u with another id; only the last case lengthens its mount point.
  auto outra = disco(p.caminho(), "v-OUTRA");
  struct Caso {
    DestinoBackup destino;
    std::vector<Unidade> unidades;
    const char* estado;
    const char* chave;
    const char* texto;
    // com_detalhe says whether the final item carries detail lines.
    bool com_detalhe;
  } casos[] = {
      {destino("d", "v-DESTINO", (p / "pasta").string()), {}, "indisponivel", "conexao",
       "Unidade desconectada — destino indisponível. Reconecte o disco.", false},
      {destino("d", "v-DESTINO", (p / "sumiu").string()), {u}, "bloqueado", "pasta", "A pasta escolhida não existe mais. Escolha outra.", true},
      // A link to a folder that was deleted: the folder is gone.
      {destino("d", "v-DESTINO", (p / "atalho").string()), {u}, "bloqueado", "pasta", "A pasta escolhida não existe mais. Escolha outra.", true},
      {destino("d", "v-DESTINO", (p / "arquivo").string()), {u}, "bloqueado", "pasta",
       "A pasta existe, mas o app não consegue abri-la (permissão).", true},
      // The folder's device now belongs to another drive with a longer mount point.
      {destino("d", "v-DESTINO", (p / "pasta").string()), {u, [&] { auto o = outra; o.montagem += "/pasta"; return o; }()},
       "bloqueado", "unidade", "A pasta não está mais na unidade escolhida. Escolha a pasta de novo.", false},
  };
  for (const auto& c : casos) {
    auto r = conferir_destino(c.destino, c.unidades, {cartao(GB)}, std::nullopt, false, std::nullopt, ambiente(100 * GB));
    EXPECT_EQ(r.estado, c.estado) << c.texto;
    // The failing item is the last one, livre was never filled and no need was computed: this is
    // how the early stop shows.
    ASSERT_FALSE(r.itens.empty());
    EXPECT_EQ(r.itens.back().chave, c.chave);
    EXPECT_EQ(r.itens.back().texto, c.texto);
    EXPECT_EQ(r.itens.back().detalhe.empty(), !c.com_detalhe);
    EXPECT_FALSE(r.livre.has_value());
    EXPECT_EQ(r.necessario, 0u);
  }
}

TEST(BackupConferencia, DestinoNaMidiaDeOrigemSegueConferindo) {
  PastaTemporaria p;
  auto u = disco(p.caminho(), "v-CARTAO");
  DestinoBackup d = destino("d", "v-CARTAO", p.caminho().string());
  auto origem = cartao(GB, "v-CARTAO", "");
  // The destination drive has the card's id. It is blocked for that, yet writing, space and file
  // system are still checked, unlike the early stops above. The card's empty volume name is shown
  // as «unidade sem nome».
  auto c = conferir_destino(d, {u}, {origem}, std::nullopt, false, std::nullopt, ambiente(100 * GB));
  EXPECT_EQ(textos(c, "origem"),
            std::vector<std::string>{
                "bloqueio Este disco também é uma mídia de origem («unidade sem nome»). O destino precisa ser outro disco."});
  EXPECT_FALSE(textos(c, "escrita").empty());
  EXPECT_FALSE(textos(c, "espaco").empty());
  EXPECT_FALSE(textos(c, "sistema").empty());
  EXPECT_EQ(c.estado, "bloqueado");
}

TEST(BackupConferencia, SemOrigens) {
  PastaTemporaria p;
  auto rede = disco(p.caminho(), "r-0123456789abcdef", "nfs");
  DestinoBackup d = destino("d", rede.id, p.caminho().string());
  auto r = conferir_destinos({d}, {rede}, {}, std::nullopt, false, ambiente(7 * GB));
  const auto& c = r.destinos[0];
  // With no sources, space cannot be judged. necessario stays 0 while livre is still reported, the
  // state is incompleto and the set is not pronto.
  EXPECT_EQ(c.estado, "incompleto");
  EXPECT_EQ(c.livre, 7 * GB);
  EXPECT_EQ(c.necessario, 0u);
  EXPECT_EQ(textos(c, "espaco"), std::vector<std::string>{"pendente Selecione as mídias de origem para conferir o espaço."});
  // This network drive (nfs) earns a warning of its own beside the pending space item.
  EXPECT_EQ(textos(c, "sistema"), std::vector<std::string>{"aviso Unidade de rede: a cópia é mais lenta e depende da conexão."});
  EXPECT_FALSE(r.pronto);
  EXPECT_EQ(r.resumo, "Selecione as mídias de origem para validar o espaço.");

  // An empty destination list gets a summary of its own and is not pronto.
  auto vazio = conferir_destinos({}, {rede}, {cartao(GB)}, std::nullopt, false, ambiente(7 * GB));
  EXPECT_EQ(vazio.resumo, "Escolha ao menos um destino.");
  EXPECT_FALSE(vazio.pronto);
}

TEST(BackupConferencia, SistemaDeArquivos) {
  PastaTemporaria p;
  auto fat = disco(p.caminho(), "v-FAT", "vfat");
  // One byte below 4294967296, so a file of exactly 4294967296 bytes, listed as 4,3 GB, is over
  // the limit.
  fat.limite_arquivo = 4294967295ull;
  DestinoBackup d = destino("d", "v-FAT", p.caminho().string());
  auto a = cartao(GB, "v-A", "CANON");
  // Two sources with large files give 3 + 1 = 4 in the blocking count. The detail lists only the
  // examples each source carries, prefixed by its volume name or «unidade sem nome».
  a.leitura.arquivos_grandes = 3;
  a.leitura.exemplos_grandes = {{"DCIM/clipe.mov", 4294967296ull}};
  a.leitura.nomes_proibidos = 2;
  a.leitura.exemplos_nomes = {"DCIM/a:b.jpg"};
  // Pair counts are kept per folding rule. The hook below says the disk folds like FAT, so the fat
  // count (1) is reported, not the exfat count (2).
  a.leitura.pares[DobraDeNomes::fat] = {1, {"DCIM/A.JPG ↔ DCIM/a.jpg"}};
  a.leitura.pares[DobraDeNomes::exfat] = {2, {"DCIM/A.JPG ↔ DCIM/a.jpg", "ΚΑΦΕΣ.MOV ↔ καφες.MOV"}};
  a.leitura.maior_nome = 300;
  a.leitura.maior_caminho = 990;
  auto b = cartao(GB, "v-B", "");
  b.leitura.arquivos_grandes = 1;
  b.leitura.exemplos_grandes = {{"x.mp4", 5 * GB}};
  auto amb = ambiente(100 * GB);
  amb.dobra_de_nomes = [](const std::string&, const std::string&) { return DobraDeNomes::fat; };
  auto c = conferir_destino(d, {fat}, {a, b}, std::nullopt, false, std::nullopt, amb);
  auto s = textos(c, "sistema");
  // Expected path length: the destination folder's length, plus the constants 2 and 80, plus the
  // longest source path, 990.
  std::string estimativa = std::to_string(p.caminho().string().size() + 2 + 80 + 990);
  EXPECT_EQ(s, (std::vector<std::string>{
                   "bloqueio VFAT: não aceita arquivos acima de 4 GB, e 4 arquivo(s) das origens passam disso.",
                   "bloqueio vfat: 2 nome(s) de arquivo das origens têm caracteres que este disco não aceita (\\ / : * ? \" < > "
                   "|, espaço ou ponto no fim).",
                   "bloqueio Este disco não distingue maiúsculas de minúsculas, e 1 par(es) de nomes das origens só diferem nisso.",
                   "bloqueio Há nomes de arquivo com 300 caracteres; o limite é 255.",
                   "aviso Alguns caminhos completos ficarão com cerca de " + estimativa +
                       " caracteres (o Linux aceita até 4096). Prefira uma pasta-pai mais curta."}));
  EXPECT_EQ(item(c, "sistema", Nivel::bloqueio)->detalhe,
            (std::vector<std::string>{"CANON · DCIM/clipe.mov (4,3 GB)", "unidade sem nome · x.mp4 (5,0 GB)"}));
  // Counting from the end: the case-pair item is third from last, followed by the name-length
  // block and the path warning.
  EXPECT_EQ(c.itens[c.itens.size() - 3].detalhe, std::vector<std::string>{"CANON · DCIM/A.JPG ↔ DCIM/a.jpg"});

  // ext4 with the same sources: no limit, names and case pairs allowed.
  auto ext = disco(p.caminho(), "v-FAT", "ext4");
  auto limpo = a;
  limpo.leitura.maior_nome = 20;
  limpo.leitura.maior_caminho = 40;
  // The FAT folding hook is removed, so the case pairs are not judged under FAT rules.
  amb.dobra_de_nomes = {};
  auto e = conferir_destino(d, {ext}, {limpo}, std::nullopt, false, std::nullopt, amb);
  EXPECT_EQ(textos(e, "sistema"), std::vector<std::string>{"ok ext4: sem limites para estes arquivos"});

  // Name limits: FAT-like disks count UTF-16 units, the others bytes up to their own limit (a FAT
  // card's name of 200 accented letters is 400 bytes).
  struct Caso {
    std::string sistema;
    // unidades is the longest name in UTF-16 units, bytes is the same name in bytes, and limite is
    // what the limite_de_nome hook reports for the disk.
    std::uint64_t unidades, bytes, limite;
    std::string esperado;
  } casos[] = {
      {"ext4", 200, 400, 255, "bloqueio Há nomes de arquivo com 400 bytes; o limite deste disco é 255 bytes."},
      {"ext4", 255, 255, 255, "ok ext4: sem limites para estes arquivos"},
      {"ecryptfs", 150, 150, 143, "bloqueio Há nomes de arquivo com 150 bytes; o limite deste disco é 143 bytes."},
      {"exfat", 200, 400, 255, "ok exfat: sem limites para estes arquivos"},
      {"exfat", 256, 256, 255, "bloqueio Há nomes de arquivo com 256 caracteres; o limite é 255."},
  };
  // Traced cases. ext4 counts bytes, so 400 > 255 blocks while 255 = 255 passes. ecryptfs reports
  // 143, so 150 bytes block. exfat counts units, so 200 units pass despite 400 bytes, and 256
  // units block.
  for (auto& k : casos) {
    auto u = disco(p.caminho(), "v-FAT", k.sistema);
    auto o = limpo;
    o.leitura.nomes_proibidos = 0;
    o.leitura.pares.clear();
    o.leitura.maior_nome = k.unidades;
    o.leitura.maior_nome_bytes = k.bytes;
    // Captures k by reference; the hook is replaced on each pass before the call, so each call
    // sees the current case.
    amb.limite_de_nome = [&](const std::string&) { return k.limite; };
    auto r = conferir_destino(d, {u}, {o}, std::nullopt, false, std::nullopt, amb);
    EXPECT_EQ(textos(r, "sistema"), std::vector<std::string>{k.esperado}) << k.sistema << " " << k.bytes;
  }
  // The folder's own file system says how long a name may be.
  EXPECT_EQ(limite_de_nome(p.caminho().string()), 255u);
}

// One-shot gate: esperar blocks until soltar has run. The predicate lets a soltar that came first
// open later waits at once, and the gate stays open afterwards, so later hooks pass straight
// through.
struct Bloqueio {
  std::mutex m;
  std::condition_variable cv;
  bool solto = false;
  void esperar() {
    std::unique_lock<std::mutex> t(m);
    cv.wait(t, [&] { return solto; });
  }
  void soltar() {
    std::lock_guard<std::mutex> t(m);
    solto = true;
    cv.notify_all();
  }
};

TEST(BackupConferencia, TesteDeGravacaoEmCacheEForcar) {
  PastaTemporaria p;
  auto agora = std::chrono::steady_clock::now();
  std::atomic<int> testes{0};
  std::vector<std::string> ocupada;
  AmbienteConferencia amb = ambiente(100 * GB);
  RelogioDeTeste relogio;
  // The test owns monotonic time: agora moves only when the test adds to it, so the cache window
  // is checked to the millisecond.
  relogio.monotonico = [&] { return agora; };
  amb.relogio = &relogio;
  amb.antes_do_teste = [&](const std::string&) { ++testes; };
  // Records each occupy and its release. The release captures ocupada by reference, and the final
  // comparison shows every release ran within the test.
  amb.ocupar = [&](const std::string& id) {
    ocupada.push_back("+" + id);
    return std::function<void()>([&ocupada, id] { ocupada.push_back("-" + id); });
  };
  DestinoBackup d = destino("d", "v-DESTINO", p.caminho().string());
  auto conferir = [&](bool forcar) {
    auto c = conferir_destino(d, {disco(p.caminho())}, {cartao(GB)}, std::nullopt, forcar, std::nullopt, amb);
    return textos(c, "escrita").at(0);
  };
  EXPECT_EQ(conferir(false), "ok Gravação testada (arquivo temporário criado e apagado)");
  EXPECT_EQ(testes, 1);
  // 119.999 s after a real test the result is still reused. A forced check ignores the cache and
  // tests again, and that forced test restarts the window, so 120 s later a new test runs.
  agora += 119s + 999ms;
  EXPECT_EQ(conferir(false), "ok Gravação testada há pouco");
  EXPECT_EQ(testes, 1);
  EXPECT_EQ(conferir(true), "ok Gravação testada (arquivo temporário criado e apagado)");
  EXPECT_EQ(testes, 2);
  agora += 120s;
  EXPECT_EQ(conferir(false), "ok Gravação testada (arquivo temporário criado e apagado)");
  EXPECT_EQ(testes, 3);
  EXPECT_TRUE(fs::is_empty(p.caminho()));  // no test file stays behind
  // Four checks give four occupy/release pairs, the reused one included: the drive is marked busy
  // for each check, not only for each real test.
  EXPECT_EQ(ocupada, (std::vector<std::string>{"+v-DESTINO", "-v-DESTINO", "+v-DESTINO", "-v-DESTINO", "+v-DESTINO",
                                               "-v-DESTINO", "+v-DESTINO", "-v-DESTINO"}));
}

// Waits (in real time, at most 30 s) until `pronto` holds under `m`.
bool esperar_ate(std::mutex& m, std::condition_variable& cv, const std::function<bool()>& pronto) {
  std::unique_lock<std::mutex> t(m);
  // Returns the predicate's value, which is false after 30 s without it holding, so a stuck thread
  // fails the ASSERT instead of hanging the run.
  return cv.wait_for(t, 30s, pronto);
}

TEST(BackupConferencia, TesteDeGravacaoPresoTerminaPeloLimiteEFalhaFicaEmCache) {
  PastaTemporaria p;
  PastaTemporaria q;
  // Held through shared_ptr copies in the hook. The check returns after the 1 s limit while the
  // hook is still blocked, so the hook must own what it touches.
  auto bloqueio = std::make_shared<Bloqueio>();
  auto testes_feitos = std::make_shared<std::atomic<int>>(0);
  TestesDeGravacao testes;
  AmbienteConferencia amb = ambiente(100 * GB);
  amb.testes = &testes;
  // The limit that turns the blocked test into the error text «não terminou em 1 s», which is then
  // cached like any result.
  amb.limite_do_teste = 1s;
  amb.antes_do_teste = [bloqueio, testes_feitos](const std::string&) {
    ++*testes_feitos;
    bloqueio->esperar();
  };
  DestinoBackup d = destino("d", "v-DESTINO", p.caminho().string());
  auto c = conferir_destino(d, {disco(p.caminho())}, {cartao(GB)}, std::nullopt, false, std::nullopt, amb);
  auto* i = item(c, "escrita", Nivel::bloqueio);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->texto, "O app não consegue gravar nesta pasta.");
  EXPECT_EQ(i->detalhe, std::vector<std::string>{"o teste de gravação não terminou em 1 s"});

  // Another drive is tested at once, and the failure is reused for the first folder.
  AmbienteConferencia livre = ambiente(100 * GB);
  livre.testes = &testes;
  EXPECT_FALSE(testar_gravacao(q.caminho().string(), "v-OUTRA", true, livre).erro.has_value());
  // Unforced, so the cached failure comes back with reaproveitado set and no new test runs.
  auto de_novo = testar_gravacao(p.caminho().string(), "v-DESTINO", false, livre);
  EXPECT_TRUE(de_novo.reaproveitado);
  EXPECT_EQ(de_novo.erro, "o teste de gravação não terminou em 1 s");
  // A forced test of the hung drive waits for the hung test, up to the limit, and starts no second one.
  auto forcado = testar_gravacao(p.caminho().string(), "v-DESTINO", true, amb);
  EXPECT_FALSE(forcado.reaproveitado);
  EXPECT_EQ(forcado.erro, "o teste de gravação não terminou em 1 s");
  // Still 1: the forced call did not enter the hook again while the first test was in flight.
  EXPECT_EQ(*testes_feitos, 1);
  // Once the hung test ends, the drive is tested again.
  bloqueio->soltar();
  // The gate stays open, so this new test's hook returns at once and the write succeeds; the count
  // reaches 2.
  EXPECT_FALSE(testar_gravacao(p.caminho().string(), "v-DESTINO", true, amb).erro.has_value());
  EXPECT_EQ(*testes_feitos, 2);
}

// A write test that stalls holds up neither the checks of other drives nor those of another studio;
// two checks of one drive at once make one test (or, forced, two in turn).
TEST(BackupConferencia, TesteParadoSoSeguraAPropriaUnidade) {
  struct Caso {
    const char* nome;
    bool forcar_o_segundo;
    int testes;
  };
  // Each case runs twice in spirit: an unforced second check should take the stalled test's result
  // (1 test), and a forced one should wait and then run its own (2 tests).
  for (const Caso caso : {Caso{"o segundo reaproveita", false, 1}, Caso{"o segundo, forçado, testa depois", true, 2}}) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria parada;
    PastaTemporaria outra;
    // entradas counts hook entries for the stalled folder, dentro those in flight and no_maximo
    // the most seen at once. a_espera counts calls of ao_esperar_teste and terminados counts
    // finished threads. solto releases every held hook.
    struct Sinais {
      std::mutex m;
      std::condition_variable cv;
      bool solto = false;
      int entradas = 0, dentro = 0, no_maximo = 0, a_espera = 0, terminados = 0;
    };
    auto s = std::make_shared<Sinais>();
    // Changes Sinais under its mutex and wakes every waiter, so esperar_ate re-reads its
    // predicate.
    auto avisar = [s](const std::function<void(Sinais&)>& f) {
      std::lock_guard<std::mutex> t(s->m);
      f(*s);
      s->cv.notify_all();
    };
    TestesDeGravacao testes;
    AmbienteConferencia amb = ambiente(100 * GB);
    amb.testes = &testes;
    // Long enough that a check held behind the stalled test would come back after it.
    amb.limite_do_teste = 60s;
    // Only the stalled folder's test is held; tests of other folders go straight through the hook.
    amb.antes_do_teste = [s, pasta = parada.caminho().string()](const std::string& p) {
      if (p != pasta) return;
      std::unique_lock<std::mutex> t(s->m);
      ++s->entradas;
      s->no_maximo = std::max(s->no_maximo, ++s->dentro);
      s->cv.notify_all();
      s->cv.wait(t, [&] { return s->solto; });
      --s->dentro;
    };
    amb.ao_esperar_teste = [avisar](const std::string&) { avisar([](Sinais& x) { ++x.a_espera; }); };

    const std::string pasta = parada.caminho().string();
    TesteDeGravacao primeiro, segundo;
    std::thread t1([&] {
      primeiro = testar_gravacao(pasta, "v-PARADA", false, amb);
      avisar([](Sinais& x) { ++x.terminados; });
    });
    // t1 is inside the hook before the other checks start, so they run while it is stuck.
    ASSERT_TRUE(esperar_ate(s->m, s->cv, [&] { return s->entradas == 1; }));

    // Another drive, in this studio and in another one, is tested while the first is stuck.
    EXPECT_FALSE(testar_gravacao(outra.caminho().string(), "v-OUTRA", true, amb).erro.has_value());
    TestesDeGravacao de_outro_estudio;
    AmbienteConferencia outro = ambiente(100 * GB);
    outro.testes = &de_outro_estudio;
    PastaTemporaria livre;
    // Same drive id as the stuck one, but another cache and another folder. The hook lets this
    // folder through, and this cache does not wait on the stuck entry.
    EXPECT_FALSE(testar_gravacao(livre.caminho().string(), "v-PARADA", true, outro).erro.has_value());
    {
      std::lock_guard<std::mutex> t(s->m);
      EXPECT_EQ(s->terminados, 0);  // still stuck: nothing waited for it
    }

    // A second check of the stuck drive waits for the test under way instead of starting its own.
    std::thread t2([&] {
      segundo = testar_gravacao(pasta, "v-PARADA", caso.forcar_o_segundo, amb);
      avisar([](Sinais& x) { ++x.terminados; });
    });
    // The second check has reported that it is waiting, so releasing only now shows it waited
    // rather than finished first.
    ASSERT_TRUE(esperar_ate(s->m, s->cv, [&] { return s->a_espera == 1; }));
    avisar([](Sinais& x) { x.solto = true; });
    t1.join();
    t2.join();
    EXPECT_FALSE(primeiro.erro.has_value());
    EXPECT_FALSE(segundo.erro.has_value());
    EXPECT_EQ(segundo.reaproveitado, !caso.forcar_o_segundo);
    EXPECT_EQ(s->entradas, caso.testes);
    EXPECT_EQ(s->no_maximo, 1);  // never two tests of the drive at once
    EXPECT_TRUE(fs::is_empty(parada.caminho()));
  }
}

// Each studio keeps its own results: what one tested is tested anew by the other.
TEST(BackupConferencia, TestesDeGravacaoDeCadaEstudio) {
  PastaTemporaria p;
  // Two caches on one folder and drive: each first call tests, each second call reuses, and b's
  // first call is not served from a's result.
  TestesDeGravacao a, b;
  AmbienteConferencia amb_a = ambiente(100 * GB), amb_b = ambiente(100 * GB);
  amb_a.testes = &a;
  amb_b.testes = &b;
  const std::string pasta = p.caminho().string();
  EXPECT_FALSE(testar_gravacao(pasta, "v-D", false, amb_a).reaproveitado);
  EXPECT_TRUE(testar_gravacao(pasta, "v-D", false, amb_a).reaproveitado);
  EXPECT_FALSE(testar_gravacao(pasta, "v-D", false, amb_b).reaproveitado);
  EXPECT_TRUE(testar_gravacao(pasta, "v-D", false, amb_b).reaproveitado);
}

TEST(BackupConferencia, PastasDoProjetoEColisoes) {
  PastaTemporaria p;
  auto projeto = p / "Ana e Joao";
  escrever(projeto / "Com manifesto" / "DCIM" / "a.jpg", "a");
  escrever(projeto / "Outra midia" / "b.jpg", "b");
  escrever(projeto / "Interrompida" / "c.jpg", "c");
  fs::create_directories(projeto / "Vazia");
  escrever(projeto / "Arquivo", "x");
  // Manifests in the hidden folder pair a media folder with the source id that filled it. m1
  // matches plan entry v-A; m2 names v-X for a folder the plan gives to v-B.
  escrever(projeto / ".raruziv-backup" / "m1.json", R"({"pasta_da_midia":"Com manifesto","origem_id":"v-A"})");
  escrever(projeto / ".raruziv-backup" / "m2.json", R"({"pasta_da_midia":"Outra midia","origem_id":"v-X"})");
  // Neither the malformed lixo.json nor m3.txt counts as a manifest: with the journal hook
  // answering no, «Interrompida» is blocked further down.
  escrever(projeto / ".raruziv-backup" / "lixo.json", "{não é json");
  escrever(projeto / ".raruziv-backup" / "m3.txt", R"({"pasta_da_midia":"Interrompida","origem_id":"v-C"})");
  PlanoDePastas plano{"Ana e Joao",
                      {{"v-A", "Com manifesto"},
                       {"v-B", "Outra midia"},
                       {"v-C", "Interrompida"},
                       {"v-D", "Vazia"},
                       {"v-E", "Arquivo"},
                       {"v-F", "Nova"},
                       {"v-G", "nova"},
                       {"v-H", "ΚΑΦΕΣ"},
                       {"v-I", "καφες"}}};
  auto amb = ambiente(100 * GB);
  // Exfat folding makes «Nova»/«nova» and the Greek pair one name each.
  amb.dobra_de_nomes = [](const std::string&, const std::string&) { return DobraDeNomes::exfat; };
  // Answers yes only for v-C, which turns «Interrompida» from a block into a same-medium warning.
  amb.pasta_da_mesma_midia = [](const std::string& origem, const std::string&) { return origem == "v-C"; };
  DestinoBackup d = destino("d", "v-DESTINO", p.caminho().string());
  auto c = conferir_destino(d, {disco(p.caminho())}, {cartao(GB)}, plano, false, std::nullopt, amb);
  // The project folder already exists, so it gets a warning, not a block.
  EXPECT_EQ(textos(c, "projeto"),
            std::vector<std::string>{"aviso A pasta «Ana e Joao» já existe: o backup entra nela, sem sobrescrever nada."});
  // «Vazia» exists but is empty and gets no item. Items follow plan order, and the case clashes
  // come after the folders.
  EXPECT_EQ(textos(c, "colisao"),
            (std::vector<std::string>{
                "aviso A pasta «Com manifesto» já tem uma cópia desta mesma mídia: o backup completa o que faltar, sem "
                "sobrescrever nada.",
                "bloqueio Já existe uma pasta «Outra midia» com o conteúdo de outra mídia neste projeto. Dê outro nome a esta "
                "mídia.",
                "aviso A pasta «Interrompida» já tem uma cópia desta mesma mídia: o backup completa o que faltar, sem "
                "sobrescrever nada.",
                "bloqueio Já existe um ARQUIVO chamado «Arquivo» na pasta do projeto.",
                "bloqueio Duas mídias selecionadas têm os nomes «Nova» e «nova», que este disco toma por um só. Dê um "
                "nome diferente a cada uma.",
                "bloqueio Duas mídias selecionadas têm os nomes «ΚΑΦΕΣ» e «καφες», que este disco toma por um só. Dê "
                "um nome diferente a cada uma."}));
  // The first blocking colisao item is «Outra midia»; its detail is the full path of the clashing
  // folder.
  EXPECT_EQ(item(c, "colisao", Nivel::bloqueio)->detalhe, std::vector<std::string>{(projeto / "Outra midia").string()});
  // A disk that tells them apart (ext4) keeps each in its folder.
  amb.dobra_de_nomes = [](const std::string&, const std::string&) { return DobraDeNomes::nenhuma; };
  auto ext4 = conferir_destino(d, {disco(p.caminho())}, {cartao(GB)}, plano, false, std::nullopt, amb);
  // Without folding the two case clashes drop out and four items remain.
  EXPECT_EQ(textos(ext4, "colisao").size(), 4u);

  // Without the journal's word, a folder with content and no manifest belongs to another medium.
  amb.pasta_da_mesma_midia = [](const std::string&, const std::string&) { return false; };
  auto sem = conferir_destino(d, {disco(p.caminho())}, {cartao(GB)}, PlanoDePastas{"Ana e Joao", {{"v-C", "Interrompida"}}},
                              false, std::nullopt, amb);
  EXPECT_EQ(textos(sem, "colisao"),
            std::vector<std::string>{"bloqueio Já existe uma pasta «Interrompida» com o conteúdo de outra mídia neste projeto. Dê "
                                     "outro nome a esta mídia."});

  // A file where the project folder goes; no project folder at all.
  auto r1 = conferir_destino(d, {disco(p.caminho())}, {}, PlanoDePastas{"Ana e Joao/Arquivo", {}}, false, std::nullopt, amb);
  // The project name may hold a slash. Here it lands on a file, which blocks the whole
  // destination.
  EXPECT_EQ(textos(r1, "projeto"),
            std::vector<std::string>{"bloqueio Já existe um ARQUIVO chamado «Ana e Joao/Arquivo» nesta pasta."});
  EXPECT_EQ(r1.estado, "bloqueado");
  auto r2 = conferir_destino(d, {disco(p.caminho())}, {}, PlanoDePastas{"Novo", {}}, false, std::nullopt, amb);
  EXPECT_EQ(textos(r2, "projeto"), std::vector<std::string>{"ok Pasta «Novo» será criada quando a cópia começar"});

  // A link where the project folder or a media folder goes (the copy never writes through one).
  fs::create_directories(p / "Outro lugar");
  fs::create_directory_symlink(p / "Outro lugar", p / "Atalho");
  fs::create_directory_symlink(p / "Outro lugar", projeto / "Midia atalho");
  auto r3 = conferir_destino(d, {disco(p.caminho())}, {}, PlanoDePastas{"Atalho", {{"v-A", "Cartao"}}}, false,
                             std::nullopt, amb);
  // A linked project folder blocks, and the media folders are then not judged, so there is no
  // colisao item.
  EXPECT_EQ(textos(r3, "projeto"), std::vector<std::string>{"bloqueio A pasta «Atalho» no destino é um atalho para outro "
                                                            "lugar; escolha outra pasta."});
  EXPECT_TRUE(textos(r3, "colisao").empty());
  EXPECT_EQ(r3.estado, "bloqueado");
  auto r4 = conferir_destino(d, {disco(p.caminho())}, {}, PlanoDePastas{"Ana e Joao", {{"v-A", "Midia atalho"}}}, false,
                             std::nullopt, amb);
  EXPECT_EQ(textos(r4, "colisao"), std::vector<std::string>{"bloqueio A pasta «Midia atalho» no destino é um atalho "
                                                            "para outro lugar; escolha outra pasta."});
}

// The same spelling twice is named once.
TEST(BackupConferencia, ColisaoDoMesmoNomeNomeiaUmaVez) {
  PastaTemporaria p;
  auto c = conferir_destino(destino("d", "v-DESTINO", p.caminho().string()), {disco(p.caminho())}, {cartao(GB)},
                            PlanoDePastas{"Ana e Joao", {{"v-A", "Cartao"}, {"v-B", "Cartao"}}}, false, std::nullopt,
                            ambiente(100 * GB));
  // Two sources with the identical name «Cartao» get the one-name wording instead of the two-name
  // form used for case-only clashes.
  EXPECT_EQ(textos(c, "colisao"),
            std::vector<std::string>{"bloqueio Duas mídias selecionadas têm o nome «Cartao». Dê um nome diferente a cada uma."});
}

// The names a backup would create that a drive may refuse (the project's and media folders not there
// yet, whatever their names; the card's own names beyond ASCII) are tried in a hidden test folder: those the drive refuses block the start, naming
// them; the folder is gone afterwards. Names already on the destination are not tried.
TEST(BackupConferencia, NomesQueODiscoRecusaAoCriar) {
  PastaTemporaria p;
  // Folder creation for each listed name is made to fail with EPERM.
  auto es = std::make_shared<EsComFalhas>();
  for (const char* recusado : {"/Ana & João", "/ÉTÉ", "/été.jpg", "/Férias"})
    es->falhar({OpEs::criar_pastas, recusado, 1, EPERM, true});
  AmbienteConferencia amb = ambiente(100 * GB);
  amb.es = es;
  OrigemConferida o = cartao(GB);
  // Each entry pairs a name with its path in the source, and the detail shows the path, so
  // «été.jpg» appears as Férias/été.jpg. «ação.jpg» is not refused and is not reported.
  o.leitura.nomes_fora_do_ascii = {{"Férias", "Férias"}, {"été.jpg", "Férias/été.jpg"}, {"ação.jpg", "ação.jpg"}};
  DestinoBackup d = destino("d", "v-DESTINO", p.caminho().string());
  // «Cartão» is not in the refused list, so among the media only «ÉTÉ» is blocked.
  const PlanoDePastas plano{"Ana & João", {{"v-A", "ÉTÉ"}, {"v-B", "Cartão"}}};
  auto c = conferir_destino(d, {disco(p.caminho())}, {o}, plano, false, std::nullopt, amb);
  EXPECT_EQ(textos(c, "projeto"),
            std::vector<std::string>{"bloqueio Este disco não aceita «Ana & João» como nome de pasta (o sistema de "
                                     "arquivos dele recusou criá-la num teste). Mude o nome do projeto ou use um destino "
                                     "formatado em ext4, por exemplo."});
  EXPECT_EQ(textos(c, "colisao"),
            std::vector<std::string>{"bloqueio Este disco não aceita «ÉTÉ» como nome de pasta (o sistema de arquivos "
                                     "dele recusou criá-la num teste). Dê outro nome a esta mídia ou use um destino "
                                     "formatado em ext4, por exemplo."});
  auto* nomes = item(c, "sistema", Nivel::bloqueio);
  ASSERT_NE(nomes, nullptr);
  EXPECT_EQ(nomes->texto, "2 nome(s) das origens não são aceitos por este disco (o sistema de arquivos dele recusou "
                          "criá-los num teste). Use um destino formatado em ext4, por exemplo.");
  EXPECT_EQ(nomes->detalhe, (std::vector<std::string>{"Cartão · Férias", "Cartão · Férias/été.jpg"}));
  EXPECT_EQ(textos(c, "sistema").size(), 1u);  // no "sem limites" beside it
  EXPECT_EQ(c.estado, "bloqueado");
  EXPECT_TRUE(fs::is_empty(p.caminho())) << "a pasta de teste ficou";

  // Folders already there are not tried; a disk that takes every name has nothing to say.
  fs::create_directories(p / "Ana & João" / "ÉTÉ");
  o.leitura.nomes_fora_do_ascii.clear();
  // Project and media folders already exist and no source names remain, so no name is tried and
  // nothing blocks.
  auto existentes = conferir_destino(d, {disco(p.caminho())}, {o}, plano, false, std::nullopt, amb);
  EXPECT_EQ(existentes.estado, "avisos") << textos(existentes, "colisao").size();
  es->limpar();
  fs::remove_all(p / "Ana & João");
  // With the refusals cleared and the folders gone, the destination is pronto.
  EXPECT_EQ(conferir_destino(d, {disco(p.caminho())}, {o}, plano, false, std::nullopt, amb).estado, "pronto");
}

// The computer's folder of locks refused (here below a folder every user may write in): every
// destination that could take the backup is blocked with the refusal, which says what to do; one
// that is not connected stays "indisponivel".
TEST(BackupConferencia, PastaDeTravasRecusadaBloqueiaOsDestinos) {
  PastaTemporaria p;
  fs::create_directories(p / "a");
  fs::create_directories(p / "aberta");
  // Every user may write in «aberta», and conferir_pasta_de_travas refuses that.
  fs::permissions(p / "aberta", fs::perms::all);
  AmbienteConferencia amb = ambiente(100 * GB);
  // The hook checks a locks folder inside «aberta» through the real system.
  amb.pasta_de_travas = [&] { return conferir_pasta_de_travas(*es_do_sistema(), (p / "aberta" / "travas").string()); };
  auto r = conferir_destinos({destino("d-1", "v-DESTINO", (p / "a").string()), destino("d-2", "v-LONGE", "/nao/existe")},
                             {disco(p.caminho())}, {cartao(GB)}, std::nullopt, false, amb);
  ASSERT_EQ(r.destinos.size(), 2u);
  const std::string recusa = "Não foi possível reservar as pastas deste backup neste computador: outros usuários "
                             "deste computador podem gravar na pasta " + (p / "aberta").string() +
                             " e trocar o que ela guarda. Tire deles essa permissão (chmod go-w " +
                             (p / "aberta").string() + ") e tente de novo.";
  EXPECT_EQ(textos(r.destinos[0], "travas"), std::vector<std::string>{"bloqueio " + recusa});
  EXPECT_EQ(r.destinos[0].estado, "bloqueado");
  // d-2's drive v-LONGE is not in the list: it stays indisponivel and gets no travas item.
  EXPECT_TRUE(textos(r.destinos[1], "travas").empty());
  EXPECT_EQ(r.destinos[1].estado, "indisponivel");
  EXPECT_FALSE(r.pronto);
  // The unavailable destination is counted in the blocking summary as well.
  EXPECT_EQ(r.resumo, "2 destino(s) com bloqueio. Resolva antes de copiar.");
  // Owner-only rights end the refusal, and the same environment then reports pronto.
  fs::permissions(p / "aberta", fs::perms::owner_all);
  EXPECT_EQ(conferir_destinos({destino("d-1", "v-DESTINO", (p / "a").string())}, {disco(p.caminho())}, {cartao(GB)},
                              std::nullopt, false, amb)
                .destinos[0]
                .estado,
            "pronto");
}

// Answers false for any entry, so the reading treats nothing on the card as a system item.
EhItemDoSistema nenhum() {
  return [](std::string_view, bool) { return false; };
}

// Builds the drive for a mounted image; vfat also gets the file size limit one byte under
// 4294967296.
Unidade disco_montado(const teste::ImagemMontada& img, const std::string& tipo) {
  auto u = disco(img.ponto(), "v-" + tipo, tipo);
  if (tipo == "vfat") u.limite_arquivo = 4294967295ull;
  return u;
}

// On real drives the check says what the driver does: a name is refused by the check exactly when
// the driver refuses to create it (the FUSE FAT driver refuses every name beyond ASCII; the kernel's
// exFAT and ext4 take them), and the test folder is gone afterwards.
TEST(BackupConferencia, NomesQueODriverRecusaNumDiscoReal) {
  for (const std::string tipo : {"vfat", "exfat", "ext4"}) {
    SCOPED_TRACE(tipo);
    PastaTemporaria p;
    teste::ImagemMontada img(p.caminho(), tipo, 64);
    if (!img.montada()) GTEST_SKIP() << img.motivo();
    auto alvo = disco_montado(img, tipo);
    const fs::path destino_ = img.ponto() / "Backups";
    fs::create_directories(destino_);
    auto raiz = p / "cartao";
    escrever(raiz / "DCIM" / "été.jpg", "x");
    OrigemConferida o;
    o.unidade.id = "v-CARTAO";
    o.unidade.nome_volume = "CARTAO";
    o.unidade.conectada = true;
    // Reads a real card folder with one non-ASCII file, so the check learns its names from the
    // reading, not from counts set by hand.
    o.leitura = ler_conteudo(*es_do_sistema(), "v-CARTAO", raiz.string(), nenhum());
    const PlanoDePastas plano{"Ana & João", {{"v-CARTAO", "ÉTÉ"}}};
    // Forced, so the real write test runs on the image.
    auto c = conferir_destino(destino("d", alvo.id, destino_.string()), {alvo}, {o}, plano, true, std::nullopt,
                              ambiente_real());
    ASSERT_NE(item(c, "escrita", Nivel::ok), nullptr);
    // What the driver itself says of each name, in a folder of its own.
    const fs::path prova = img.ponto() / "prova";
    fs::create_directories(prova);
    // mkdir returns nonzero when the driver refuses the name.
    auto recusa = [&](const std::string& nome) { return ::mkdir((prova / nome).c_str(), 0700) != 0; };
    const bool projeto = recusa("Ana & João"), midia = recusa("ÉTÉ"), arquivo = recusa("été.jpg");
    if (img.por_fuse() && tipo == "vfat") {
      EXPECT_TRUE(projeto && midia && arquivo);
    }
    if (tipo == "ext4") {
      EXPECT_FALSE(projeto || midia || arquivo);
    }
    // Each item must block exactly when the driver refused the matching name: project folder,
    // media folder, source file.
    EXPECT_EQ(item(c, "projeto", Nivel::bloqueio) != nullptr, projeto);
    EXPECT_EQ(item(c, "colisao", Nivel::bloqueio) != nullptr, midia);
    EXPECT_EQ(item(c, "sistema", Nivel::bloqueio) != nullptr, arquivo);
    EXPECT_TRUE(fs::is_empty(destino_)) << "a pasta de teste ficou";
  }
}

TEST(BackupConferencia, Fat32RealArquivoDe4GiB) {
  PastaTemporaria p;
  teste::ImagemMontada img(p.caminho(), "vfat", 40);
  if (!img.montada()) GTEST_SKIP() << img.motivo();
  auto alvo = disco_montado(img, "vfat");
  DestinoBackup d = destino("d", alvo.id, img.ponto().string());
  // Traced: 4294967296 bytes is one over the vfat limit and is blocked, shown as 4,3 GB;
  // 4294967295 is at the limit and passes.
  for (std::uint64_t tamanho : {4294967296ull, 4294967295ull}) {
    auto raiz = p / ("cartao-" + std::to_string(tamanho));
    fs::create_directories(raiz / "DCIM");
    { std::ofstream((raiz / "DCIM" / "clipe.mov").string()); }
    fs::resize_file(raiz / "DCIM" / "clipe.mov", tamanho);  // sparse
    OrigemConferida o;
    o.unidade.id = "v-CARTAO";
    o.unidade.nome_volume = "CARTAO";
    o.unidade.conectada = true;
    o.leitura = ler_conteudo(*es_do_sistema(), "v-CARTAO", raiz.string(), nenhum());
    auto c = conferir_destino(d, {alvo}, {o}, std::nullopt, true, std::nullopt, ambiente_real());
    EXPECT_NE(item(c, "escrita", Nivel::ok), nullptr);  // the real write test on FAT32
    auto* grande = item(c, "sistema", Nivel::bloqueio);
    if (tamanho == 4294967296ull) {
      ASSERT_NE(grande, nullptr);
      EXPECT_EQ(grande->texto, "VFAT: não aceita arquivos acima de 4 GB, e 1 arquivo(s) das origens passam disso.");
      EXPECT_EQ(grande->detalhe, std::vector<std::string>{"CARTAO · DCIM/clipe.mov (4,3 GB)"});
    } else {
      EXPECT_EQ(grande, nullptr);
    }
  }
}

TEST(BackupConferencia, ExfatRealPontoNoFimECaixa) {
  PastaTemporaria p;
  teste::ImagemMontada img(p.caminho(), "exfat", 16);
  if (!img.montada()) GTEST_SKIP() << img.motivo();
  // Found from the mount itself; a FUSE mount says only "fuseblk", and the listing names the real type.
  EXPECT_EQ(dobra_de_nomes(img.ponto().string(), img.por_fuse() ? "exfat" : ""), DobraDeNomes::exfat);
  auto alvo = disco_montado(img, "exfat");
  auto raiz = p / "cartao";
  // A trailing dot and two names that differ only in case. The card folder sits on a file system
  // that keeps both.
  escrever(raiz / "nota.", "x");
  escrever(raiz / "A.JPG", "1");
  escrever(raiz / "a.jpg", "2");
  OrigemConferida o;
  o.unidade.id = "v-CARTAO";
  o.unidade.nome_volume = "CARTAO";
  o.leitura = ler_conteudo(*es_do_sistema(), "v-CARTAO", raiz.string(), nenhum());
  DestinoBackup d = destino("d", alvo.id, img.ponto().string());
  auto c = conferir_destino(d, {alvo}, {o}, std::nullopt, true, std::nullopt, ambiente_real());
  auto s = textos(c, "sistema");
  ASSERT_EQ(s.size(), 2u);
  // Only the start is compared, because the rest of the message lists the forbidden characters.
  EXPECT_EQ(s[0].rfind("bloqueio exfat: 1 nome(s) de arquivo", 0), 0u) << s[0];
  EXPECT_EQ(s[1], "bloqueio Este disco não distingue maiúsculas de minúsculas, e 1 par(es) de nomes das origens só diferem nisso.");
}

TEST(BackupConferencia, TesteDeGravacaoMarcaAUnidadeOcupada) {
  PastaTemporaria p;
  // An id no other test uses, so the shared registry holds only this test's operation.
  const std::string id = "v-OCUPADA-NO-TESTE";
  auto u = disco(p.caminho(), id);
  std::vector<std::string> durante;
  AmbienteConferencia amb = ambiente(100 * GB);
  amb.antes_do_teste = [&](const std::string&) {
    // Runs inside the write test and reads what the drive is busy with at that moment.
    for (const auto& o : operacoes_do_teste.da_unidade(id)) durante.push_back(o.descricao);
  };
  auto c = conferir_destino(destino("d", id, p.caminho().string()), {u}, {cartao(GB)}, std::nullopt, true, std::nullopt, amb);
  EXPECT_NE(item(c, "escrita", Nivel::ok), nullptr);
  EXPECT_EQ(durante, std::vector<std::string>{"Testando a gravação na pasta de destino"});
  EXPECT_TRUE(operacoes_do_teste.da_unidade(id).empty());  // ended right after the test
}

// The studio's journal knows the media folder that a job of the same card left without manifests.
TEST(BackupConferencia, PastaDeTrabalhoInterrompidoDaMesmaMidia) {
  PastaTemporaria p;
  fs::create_directories(p / "dados");
  // A real journal file in the temp folder; the hook below asks it whether a media folder belongs
  // to a job of that source.
  auto diario = abrir_diario_no_arquivo((p / "dados" / NOME_DO_DIARIO).string());
  ASSERT_TRUE(diario.ok()) << diario.erro();
  AmbienteConferencia amb = ambiente(100 * GB);
  amb.pasta_da_mesma_midia = [d = diario.valor()](const std::string& origem_id, const std::string& pasta) {
    return pasta_de_trabalho_da_midia(*d, origem_id, pasta);
  };
  escrever(p / "cartao" / "DCIM" / "a.jpg", "a");
  fs::create_directories(p / "disco" / "Backups");
  EntradaDeCriacao e;
  e.projeto_id = "p1";
  e.pasta_trabalho = "Ana e Joao";
  e.midias.push_back({"v-CARD", "AB12-CD34", (p / "cartao").string(), "CARD", ""});
  e.destinos.push_back({"d-1", "v-DESTINO", "Disco", (p / "disco" / "Backups").string(), "Backups"});
  // Records a job for card v-CARD into project «Ana e Joao» on this destination. The folder
  // written next holds copies without a manifest.
  auto t = criar_trabalho(*es_do_sistema(), *diario.valor(), e, instante_atual());
  ASSERT_TRUE(t.ok()) << t.erro();
  // What the interrupted run had copied: no manifest yet.
  escrever(p / "disco" / "Backups" / "Ana e Joao" / "CARD" / "DCIM" / "a.jpg", "a");

  auto u = disco(p / "disco");
  auto d = destino("d-1", "v-DESTINO", (p / "disco" / "Backups").string());
  auto colisao = [&](const std::string& origem) {
    auto c = conferir_destino(d, {u}, {}, PlanoDePastas{"Ana e Joao", {{origem, "CARD"}}}, false, std::nullopt, amb);
    return textos(c, "colisao");
  };
  const std::string mesma =
      "aviso A pasta «CARD» já tem uma cópia desta mesma mídia: o backup completa o que faltar, sem sobrescrever nada.";
  EXPECT_EQ(colisao("v-CARD"), std::vector<std::string>{mesma});
  // Discarding the job does not change the answer: the folder is still taken as this card's.
  ASSERT_TRUE(mudar_estado_do_trabalho(*diario.valor(), t.valor(), "descartado").ok());
  EXPECT_EQ(colisao("v-CARD"), std::vector<std::string>{mesma});
  EXPECT_EQ(colisao("v-OUTRO"),
            std::vector<std::string>{"bloqueio Já existe uma pasta «CARD» com o conteúdo de outra mídia neste projeto. Dê "
                                     "outro nome a esta mídia."});
  // The same card's folder in another project was never that job's.
  escrever(p / "disco" / "Backups" / "Outro" / "CARD" / "b.jpg", "b");
  // Same card and folder name under project «Outro». The job was for «Ana e Joao», so this one is
  // blocked, with its path as detail.
  auto c = conferir_destino(d, {u}, {}, PlanoDePastas{"Outro", {{"v-CARD", "CARD"}}}, false, std::nullopt, amb);
  EXPECT_EQ(item(c, "colisao", Nivel::bloqueio)->detalhe,
            std::vector<std::string>{(p / "disco" / "Backups" / "Outro" / "CARD").string()});
}

}  // namespace
}  // namespace zelt::motor
