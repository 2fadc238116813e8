// Backups against real drives, started and resumed through the commands as window "nova" calls them:
// file-system images on loop devices (ext4 by the kernel; FAT through its FUSE driver), pulled out
// mid-job with lazy unmounts, a FUSE driver killed mid-copy, a loop device shrunk under a mounted file
// system. What must hold: no drive change, retry or resume overwrites a file this job did not write
// or writes outside the drive, and pulled drives leave the job resumable. Every test skips, saying
// why, where the machine cannot mount images (root, loop devices, mkfs, drivers).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/shell_com_atencao.hpp"
#include "apoio/imagem_montada.hpp"
#include "apoio/unidades_apoio.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "comum/tempo.hpp"
#include "estudio/backup.hpp"
#include "motor/andamento.hpp"
#include "unidades/destinos.hpp"
#include "motor/criacao.hpp"
#include "motor/diario.hpp"
#include "motor/finalizacao.hpp"
#include "apoio/es_falhas.hpp"
#include "apoio/filhos.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::ImagemMontada;
using teste::rodar_comando;

using teste::ShellComAtencao;

void escrever(const fs::path& p, const std::string& conteudo, std::int64_t mtime_s = 1700000000) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
  timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime_s), 0}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

std::string ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string aspas(const std::string& s) { return "'" + s + "'"; }

std::string minusculas(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The studio's fault-injecting file seam put to use (here only its hooks and counts) while alive:
// it starts and ends with nothing set and nothing counted.
struct ComEs {
  std::shared_ptr<EsComFalhas> es;
  explicit ComEs(std::shared_ptr<EsComFalhas> e) : es(std::move(e)) { es->limpar(); }
  ~ComEs() { es->limpar(); }
};

class BackupUnidadesReais : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente = std::make_unique<AmbienteDeTeste>(es_do_estudio, fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), servicos);
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    auto r = estado->banco->com_conexao(
        [&](sqlite::Conexao& c) { return gravar_documento(c, "casais", "p1", json{{"nomes", "Ana & João"}}); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  void TearDown() override {
    // Every runner started here has ended before the drives go.
    EXPECT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() >= runners; }, 30s));
    shell.reset();
  }

  // An image mounted for this test, or why not (the test then skips).
  ImagemMontada* montar(const std::string& tipo, int megabytes, const std::string& nome) {
    imagens.push_back(std::make_unique<ImagemMontada>(fs::path(pasta.str()), tipo, megabytes, nome));
    ImagemMontada* i = imagens.back().get();
    if (!i->montada()) motivo = i->motivo();
    return i->montada() ? i : nullptr;
  }
  // A card at `raiz` (a mount point or a folder); its drive id.
  std::string cartao(const std::string& raiz, const std::string& uuid) {
    fonte->adicionar(volume_cartao_sd(raiz, "CARTAO", uuid));
    gravar_midia("v-" + minusculas(uuid), "Cartão A");
    return "v-" + minusculas(uuid);
  }
  // A storage drive at `raiz` with file system `sistema`, chosen as a destination (its "Backups"
  // folder) of the studio of `e` (the test's by default); the destination's id.
  std::string destino(const std::string& raiz, const std::string& uuid, const std::string& nome,
                      const std::string& sistema = "ext4", EstadoApp* e = nullptr) {
    fs::create_directories(fs::path(raiz) / "Backups");
    VolumeBruto v = volume_disco_usb(raiz, nome, uuid);
    v.sistema_arquivos = sistema;
    fonte->adicionar(v);
    auto r = (e ? *e : *estado).estudio->destinos().adicionar(
        {"", "v-" + minusculas(uuid), nome, raiz + "/Backups", "Backups", agora_rfc3339()}, std::nullopt);
    EXPECT_EQ(r.resultado, "adicionado") << r.motivo;
    return r.destino.id;
  }
  void gravar_midia(const std::string& id, const std::string& apelido, EstadoApp* e = nullptr) {
    auto r = (e ? *e : *estado).banco->com_conexao(
        [&](sqlite::Conexao& c) { return gravar_documento(c, "midias", id, json{{"apelido", apelido}}); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  // Project `id` named `nomes` in the studio of `e` (the test's by default).
  void gravar_projeto(const std::string& id, const std::string& nomes, EstadoApp* e = nullptr) {
    auto r = (e ? *e : *estado).banco->com_conexao(
        [&](sqlite::Conexao& c) { return gravar_documento(c, "casais", id, json{{"nomes", nomes}}); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  // Every temporary file of the program under a folder.
  static std::vector<std::string> temporarios(const fs::path& raiz) {
    std::vector<std::string> v;
    for (auto& e : fs::recursive_directory_iterator(raiz))
      if (e.path().filename().string().ends_with(".raruziv-part")) v.push_back(e.path().string());
    return v;
  }

  int fins(const std::string& id) {
    int n = 0;
    for (auto& e : shell->eventos()) n += e.evento == "backup-fim" && e.carga.value("id", "") == id;
    return n;
  }
  // The n-th end of job `id`.
  json esperar_fim(const std::string& id, int n) {
    EXPECT_TRUE(teste::esperar_ate([&] { return fins(id) >= n; }, 60s)) << "o backup não terminou";
    EXPECT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() >= runners; }, 30s));
    json ultimo;
    for (auto& e : shell->eventos())
      if (e.evento == "backup-fim" && e.carga.value("id", "") == id) ultimo = e.carga;
    return ultimo;
  }
  // Starts a backup of the card into project `projeto` and waits for its end.
  std::pair<std::string, json> iniciar_e_esperar(const std::string& origem, const std::string& projeto = "p1") {
    Resposta r = shell->chamar("nova", "backup_iniciar", {{"origens", {origem}}, {"projeto", projeto}});
    EXPECT_TRUE(r.ok) << r.valor.dump();
    if (!r.ok || !r.json_escrito) return {"", nullptr};
    ++runners;
    std::string id = json::parse(*r.json_escrito)["id"];
    return {id, esperar_fim(id, 1)};
  }
  json comando_e_fim(const std::string& nome, const std::string& id, json* resposta = nullptr) {
    int antes = fins(id);
    Resposta r = shell->chamar("nova", nome, {{"id", id}});
    EXPECT_TRUE(r.ok) << nome << " " << r.valor.dump();
    if (resposta) *resposta = r.valor;
    ++runners;
    return esperar_fim(id, antes + 1);
  }

  motor::Diario& diario() { return *estado->estudio->diario().valor(); }
  std::string copia(const std::string& id, const std::string& rel, const std::string& destino_id) {
    std::string v = "(nada)";
    (void)diario().com_conexao([&](sqlite::Conexao& c) -> Status {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(c.bruto(),
                         "SELECT estado||'|'||erro||'|'||tentativas FROM copias WHERE trabalho=?1 AND rel=?2 AND "
                         "destino_id=?3",
                         -1, &st, nullptr);
      sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, rel.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, destino_id.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      return {};
    });
    return v;
  }
  // One value of a query on the journal about job `id` (its one parameter).
  std::string valor(const std::string& id, const std::string& consulta) {
    std::string v = "(nada)";
    (void)diario().com_conexao([&](sqlite::Conexao& c) -> Status {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(c.bruto(), consulta.c_str(), -1, &st, nullptr);
      sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      return {};
    });
    return v;
  }
  static const json* destino_no_estado(const json& e, const std::string& destino_id) {
    for (auto& d : e["destinos"])
      if (d["destino_id"] == destino_id) return &d;
    return nullptr;
  }
  static bool sha256sum_confere(const fs::path& projeto, const std::string& manifesto) {
    return rodar_comando("cd " + aspas(projeto.string()) + " && sha256sum -c --strict " +
                         aspas(".raruziv-backup/" + manifesto) + " >/dev/null");
  }
  static std::vector<std::string> manifestos(const fs::path& projeto, const std::string& extensao) {
    std::vector<std::string> v;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(projeto / ".raruziv-backup", ec))
      if (e.path().extension() == extensao) v.push_back(e.path().filename().string());
    return v;
  }

  // The first column of the journal's first row for `sql`; empty when none.
  std::string no_diario(const std::string& sql) {
    std::string v;
    (void)diario().com_conexao([&](sqlite::Conexao& c) -> Status {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(c.bruto(), sql.c_str(), -1, &st, nullptr);
      if (st != nullptr && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr)
        v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      return {};
    });
    return v;
  }

  // A card of three files with two validated jobs in project `projeto` ("Ana e Joao"), the second after
  // a fourth file, to an exFAT drive ("Disco X") and an ext4 drive ("Disco E"), the exFAT destination's
  // id first so that a rename moves its folder first. The card and the two drives get the UUIDs of
  // `uuids`. Empty ids when it could not be made (the test has failed then).
  struct DoisTrabalhos {
    fs::path raiz;
    std::map<std::string, std::string> conteudos;
    std::string origem, d_exfat, d_ext4, primeiro, segundo;
    std::string ids;  // both jobs, as an SQL list
  };
  DoisTrabalhos dois_trabalhos(const ImagemMontada& exfat, const ImagemMontada& ext4, const std::string& projeto,
                               const std::array<std::string, 3>& uuids) {
    DoisTrabalhos t;
    gravar_projeto(projeto, "Ana e Joao");
    t.raiz = pasta.pasta("cartao-" + projeto);
    for (int i = 1; i <= 3; ++i) t.conteudos["DCIM/IMG_000" + std::to_string(i) + ".JPG"] = std::string(30000 + i, 'a' + i);
    for (auto& [rel, c] : t.conteudos) escrever(t.raiz / rel, c);
    t.origem = cartao(t.raiz.string(), uuids[0]);
    gravar_midia(t.origem, "Cartao A");
    t.d_exfat = destino(exfat.ponto().string(), uuids[1], "Disco X", "exfat");
    t.d_ext4 = destino(ext4.ponto().string(), uuids[2], "Disco E", "ext4");
    for (int i = 0; i < 64 && t.d_ext4 < t.d_exfat; ++i) {
      estado->estudio->destinos().remover(t.d_ext4);
      t.d_ext4 = destino(ext4.ponto().string(), uuids[2], "Disco E", "ext4");
    }
    EXPECT_LT(t.d_exfat, t.d_ext4);
    auto [primeiro, fim1] = iniciar_e_esperar(t.origem, projeto);
    EXPECT_EQ(fim1["estado"], "validado") << fim1.dump();
    escrever(t.raiz / "DCIM" / "IMG_0004.JPG", std::string(25000, 'z'));
    t.conteudos["DCIM/IMG_0004.JPG"] = std::string(25000, 'z');
    auto [segundo, fim2] = iniciar_e_esperar(t.origem, projeto);
    EXPECT_EQ(fim2["estado"], "validado") << fim2.dump();
    if (fim1["estado"] != "validado" || fim2["estado"] != "validado" || t.d_ext4 < t.d_exfat) return {};
    t.primeiro = primeiro;
    t.segundo = segundo;
    t.ids = "('" + primeiro + "','" + segundo + "')";
    return t;
  }

  void retentar_copia_divergente(const std::string& tipo);
  void retomar_apos_morte_no_movimento(const std::string& tipo);

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::shared_ptr<EsComFalhas> es_do_estudio = std::make_shared<EsComFalhas>();
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellComAtencao> shell;
  std::vector<std::unique_ptr<ImagemMontada>> imagens;
  std::string motivo;
  int runners = 0;
};

#define MONTAR(var, tipo, mb, nome)      \
  ImagemMontada* var = montar(tipo, mb, nome); \
  if (var == nullptr) GTEST_SKIP() << motivo

// Unmounts the image, then waits until every program that had its loop device open has ended: a FUSE
// driver may still write out what it held after the unmount returns, and the device is whole only
// once it is gone (the kernel's own driver has written everything when the unmount returns). Whether
// the unmount worked and every such program ended.
bool desmontar_e_esperar_o_driver(const ImagemMontada& img) {
  struct stat laco {};
  if (::stat(img.laco().c_str(), &laco) != 0) return false;
  std::vector<int> drivers;  // pidfds of the programs holding the device
  std::error_code ec;
  for (auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (auto& fd : fs::directory_iterator(proc.path() / "fd", ec)) {
      struct stat st {};
      if (::stat(fd.path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != laco.st_rdev) continue;
      const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(pid), 0));
      if (pidfd >= 0) drivers.push_back(pidfd);
      break;
    }
  }
  bool ok = rodar_comando("umount " + aspas(img.ponto().string()));
  for (int pidfd : drivers) {
    // A pidfd turns readable when its program ends; the bound only keeps a hung driver from hanging
    // the suite.
    pollfd p{pidfd, POLLIN, 0};
    ok = ok && ::poll(&p, 1, 120000) == 1;
    ::close(pidfd);
  }
  return ok;
}

const char* const JA_EXISTE = motor::TEXTO_JA_EXISTE;
// Destination images are sparse files of 2 GB: the readiness checks want 1 GB free beyond the copy.
constexpr int DISCO_MB = 2048;

// A verified backup of a card, the card rewritten with other content, a second job of it pulled out
// 0.4 s in, the card back and "Tentar novamente": the first job's copies and manifest never change.
TEST_F(BackupUnidadesReais, CopiaValidadaDeOutroTrabalhoNuncaESubstituida) {
  MONTAR(card, "ext4", 16, "cartao");
  MONTAR(disco, "ext4", DISCO_MB, "disco");
  fs::remove(card->ponto() / "lost+found");
  const fs::path raiz = card->ponto();
  auto nome = [](int i) { return "DCIM/IMG_000" + std::to_string(i) + ".JPG"; };
  for (int i = 1; i <= 5; ++i) escrever(raiz / nome(i), std::string(30000 + i, static_cast<char>('a' + i)));
  std::string origem = cartao(raiz.string(), "CCCC-0001");
  std::string d = destino(disco->ponto().string(), "DDDD-0001", "Disco");
  const fs::path projeto = disco->ponto() / "Backups" / "Ana & João";

  auto [a, fim_a] = iniciar_e_esperar(origem);
  ASSERT_EQ(fim_a["estado"], "validado") << fim_a.dump();
  auto manifesto_a = manifestos(projeto, ".sha256");
  ASSERT_EQ(manifesto_a.size(), 1u);
  ASSERT_TRUE(sha256sum_confere(projeto, manifesto_a[0]));
  std::map<int, std::string> copias_a;
  for (int i = 1; i <= 5; ++i) copias_a[i] = ler(projeto / "Cartão A" / nome(i));

  // The card's files rewritten with other content (same names, new times).
  for (int i = 1; i <= 5; ++i) escrever(raiz / nome(i), std::string(30000 + i, static_cast<char>('A' + i)), 1700000500);
  std::string b;
  {
    // Pulled as the second file is about to be read.
    ComEs f(es_do_estudio);
    std::atomic<bool> arrancado{false};
    f.es->ao_ler([&](const std::string& p, std::size_t) {
      if (p.ends_with("IMG_0002.JPG") && !arrancado.exchange(true)) card->arrancar();
    });
    auto [id, fim_b] = iniciar_e_esperar(origem);
    b = id;
    ASSERT_TRUE(arrancado.load());
    EXPECT_EQ(fim_b["estado"], "interrompido") << fim_b.dump();
    EXPECT_EQ(copia(b, nome(1), d), std::string("falhou|") + JA_EXISTE + "|1");
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(copia(b, nome(i), d), "pendente||0") << i;
    for (auto& f : fim_b["falhas"]) EXPECT_NE(f[3], motor::TEXTO_ORIGEM_MUDOU);
  }

  // The card comes back; "Tentar novamente" on the second job.
  ASSERT_TRUE(teste::esperar_ate([&] { return card->recolocar(); }, 10s));
  json resposta;
  json fim = comando_e_fim("backup_retentar", b, &resposta);
  EXPECT_EQ(resposta, 2);
  EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(copia(b, nome(i), d).rfind(std::string("falhou|") + JA_EXISTE, 0), 0u) << i;
  // And a resume of it changes nothing either.
  fim = comando_e_fim("backup_retomar", b);
  EXPECT_EQ(fim["estado"], "com_erros");

  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ler(projeto / "Cartão A" / nome(i)), copias_a[i]) << i;
  EXPECT_TRUE(sha256sum_confere(projeto, manifesto_a[0]));
  EXPECT_EQ(manifestos(projeto, ".sha256"), manifesto_a) << "o segundo trabalho não deixa manifesto";
}

// A destination unmounted mid-job: nothing reaches the bare mount point, the destination is out as
// "desconectado", the job is not validated for it, and the other destination completes.
TEST_F(BackupUnidadesReais, DestinoDesmontadoNoMeioNaoGravaNoDiscoDoSistema) {
  MONTAR(d1, "ext4", DISCO_MB, "destino1");
  MONTAR(d2, "ext4", DISCO_MB, "destino2");
  const fs::path raiz = pasta.pasta("cartao");
  for (int i = 0; i < 30; ++i)
    escrever(raiz / "DCIM" / ("IMG_" + std::to_string(1000 + i) + ".JPG"), std::string(5000, 'x') + std::to_string(i));
  std::string origem = cartao(raiz.string(), "CCCC-0002");
  std::string id1 = destino(d1->ponto().string(), "DDDD-0021", "Disco 1");
  std::string id2 = destino(d2->ponto().string(), "DDDD-0022", "Disco 2");

  ComEs f(es_do_estudio);
  std::atomic<int> escritas{0};
  std::atomic<bool> arrancado{false};
  std::mutex mu;
  std::string motivo_visto;
  const std::string p1 = d1->ponto().string() + "/", p2 = d2->ponto().string() + "/";
  f.es->ao_escrever([&](const std::string& p, std::size_t) {
    if (p.starts_with(p1) && ++escritas == 10 && !arrancado.exchange(true)) d1->arrancar();
    // What the running job says of the first destination while the second still receives files.
    if (p.starts_with(p2) && arrancado) {
      std::lock_guard<std::mutex> l(mu);
      motivo_visto = estado->estudio->andamento().motivo_fora(id1).value_or("");
    }
  });
  auto [id, fim] = iniciar_e_esperar(origem);
  ASSERT_TRUE(arrancado.load());
  EXPECT_NE(fim["estado"], "validado") << fim.dump();
  ASSERT_NE(destino_no_estado(fim, id1), nullptr);
  EXPECT_NE((*destino_no_estado(fim, id1))["estado"], "validado");
  EXPECT_EQ((*destino_no_estado(fim, id2))["estado"], "validado");
  EXPECT_EQ((*destino_no_estado(fim, id2))["verificados"], 30);
  EXPECT_EQ(motivo_visto, "desconectado");
  bool desconectado = false;
  for (auto& x : fim["falhas"]) desconectado |= x[2] == id1 && x[3] == motor::TEXTO_DESCONECTADO;
  EXPECT_TRUE(desconectado) << fim.dump();
  EXPECT_GT((*destino_no_estado(fim, id1))["pendentes"], 0);
  EXPECT_TRUE(fs::is_empty(d1->ponto())) << "nada gravado no ponto de montagem vazio";
}

// A card pulled mid-job: the job is "interrompido"; with the card back, "Retomar" finishes it
// validated without writing again what was verified.
TEST_F(BackupUnidadesReais, CartaoArrancadoNoMeioERetomado) {
  MONTAR(card, "ext4", 16, "cartao");
  MONTAR(disco, "ext4", DISCO_MB, "disco");
  fs::remove(card->ponto() / "lost+found");
  auto nome = [](int i) { return "DCIM/IMG_000" + std::to_string(i) + ".JPG"; };
  for (int i = 1; i <= 6; ++i) escrever(card->ponto() / nome(i), std::string(20000, static_cast<char>('0' + i)));
  std::string origem = cartao(card->ponto().string(), "CCCC-0003");
  std::string d = destino(disco->ponto().string(), "DDDD-0003", "Disco");

  std::string id;
  {
    ComEs f(es_do_estudio);
    std::atomic<bool> arrancado{false};
    f.es->ao_ler([&](const std::string& p, std::size_t) {
      if (p.ends_with("IMG_0003.JPG") && !arrancado.exchange(true)) card->arrancar();
    });
    auto [t, fim] = iniciar_e_esperar(origem);
    id = t;
    EXPECT_EQ(fim["estado"], "interrompido") << fim.dump();
    EXPECT_EQ(fim["erros"], 0);
    // What happened and what to do, in the job's state after the run and in the notification.
    const std::string aviso = "CARTAO está desconectada: os arquivos dela ficam para retomar.";
    EXPECT_EQ(fim["avisos"], json::array({aviso})) << fim.dump();
    ASSERT_FALSE(ambiente->notificador.notificacoes().empty());
    EXPECT_NE(ambiente->notificador.notificacoes().back().second.find(aviso), std::string::npos);
  }
  std::map<std::string, std::string> verificadas;
  for (int i = 1; i <= 6; ++i)
    if (copia(id, nome(i), d).rfind("verificado", 0) == 0) verificadas[nome(i)] = copia(id, nome(i), d);
  EXPECT_GE(verificadas.size(), 2u);
  EXPECT_EQ(copia(id, nome(6), d), "pendente||0");

  ASSERT_TRUE(teste::esperar_ate([&] { return card->recolocar(); }, 10s));
  ComEs f(es_do_estudio);
  json fim = comando_e_fim("backup_retomar", id);
  EXPECT_EQ(fim["estado"], "validado") << fim.dump();
  EXPECT_EQ(fim["verificados"], 6);
  EXPECT_EQ(fim["avisos"], json::array());
  for (auto& [rel, antes] : verificadas) {
    EXPECT_EQ(f.es->bytes_escritos(motor::nome_temporario_da_copia(id, origem, d, rel)), 0u)
        << rel << " não é copiado de novo";
    EXPECT_EQ(copia(id, rel, d), antes) << rel;
  }
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(ler(disco->ponto() / "Backups" / "Ana & João" / "Cartão A" / nome(i)),
              std::string(20000, static_cast<char>('0' + i)));
}

// Names at the edge of the name limit and names the checksum list must escape, on a real ext4 drive.
TEST_F(BackupUnidadesReais, NomeDe250BytesEQuebraDeLinhaEBarraNoManifesto) {
  MONTAR(disco, "ext4", DISCO_MB, "disco");
  const fs::path raiz = pasta.pasta("cartao");
  const std::string longo = std::string(246, 'L') + ".JPG";  // 250 bytes
  const std::vector<std::string> nomes = {longo, "quebra\nde linha.JPG", "barra\\invertida.JPG"};
  for (std::size_t i = 0; i < nomes.size(); ++i) escrever(raiz / "DCIM" / nomes[i], "foto " + std::to_string(i));
  std::string origem = cartao(raiz.string(), "CCCC-0004");
  std::string d = destino(disco->ponto().string(), "DDDD-0004", "Disco");
  auto [id, fim] = iniciar_e_esperar(origem);
  EXPECT_EQ(fim["estado"], "validado") << fim.dump();
  for (auto& n : nomes) EXPECT_EQ(copia(id, "DCIM/" + n, d), "verificado||1") << n;
  const fs::path projeto = disco->ponto() / "Backups" / "Ana & João";
  EXPECT_EQ(ler(projeto / "Cartão A" / "DCIM" / longo), "foto 0");
  auto m = manifestos(projeto, ".sha256");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(sha256sum_confere(projeto, m[0])) << ler(projeto / ".raruziv-backup" / m[0]);
}

// A card read through a FUSE driver that is killed mid-copy: the job stops "interrompido" and, with
// the driver back, a resume finishes it.
TEST_F(BackupUnidadesReais, DriverFuseDoCartaoMortoNoMeio) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar uma imagem exige root";
  if (!rodar_comando("command -v fusefat") || !fs::exists("/dev/fuse")) GTEST_SKIP() << "sem fusefat ou /dev/fuse";
  const std::string img = pasta.str() + "/fat.img", ponto = pasta.pasta("fat-montada");
  if (!rodar_comando("truncate -s 40M " + aspas(img) + " && mkfs.vfat -F 32 " + aspas(img) + " >/dev/null"))
    GTEST_SKIP() << "mkfs.vfat indisponível";
  std::string laco;
  if (!rodar_comando("losetup -f --show " + aspas(img), &laco) || laco.empty())
    GTEST_SKIP() << "sem dispositivo de loop";
  struct Limpeza {
    std::string ponto, laco;
    ~Limpeza() {
      rodar_comando("umount -l " + aspas(ponto));
      rodar_comando("losetup -d " + laco);
    }
  } limpeza{ponto, laco};
  // The driver in the foreground, as a process of this test: its id is what gets killed.
  auto iniciar_driver = [&]() -> pid_t {
    std::string pid;
    if (!rodar_comando("fusefat -f -o rw+,fsname=" + laco + ",blkdev " + laco + " " + aspas(ponto) +
                           " >/dev/null 2>&1 & echo $!",
                       &pid))
      return -1;
    if (!teste::esperar_ate([&] { return teste::montado_em(ponto); }, 10s)) return -1;
    return static_cast<pid_t>(std::stol(pid));
  };
  pid_t driver = iniciar_driver();
  if (driver <= 0) GTEST_SKIP() << "fusefat não montou a imagem";
  auto nome = [](int i) { return "DCIM/IMG_000" + std::to_string(i) + ".JPG"; };
  for (int i = 1; i <= 5; ++i) escrever(fs::path(ponto) / nome(i), std::string(10000, static_cast<char>('a' + i)));
  MONTAR(disco, "ext4", DISCO_MB, "disco");
  std::string origem = cartao(ponto, "CCCC-0005");
  std::string d = destino(disco->ponto().string(), "DDDD-0005", "Disco");

  std::string id;
  {
    ComEs f(es_do_estudio);
    // Killed as the third file is read. Files are asked of the card ahead of their turn: what the
    // dead driver left in the page cache is dropped too, so that nothing more comes from it.
    std::atomic<bool> morto{false};
    f.es->ao_ler([&](const std::string& p, std::size_t) {
      if (!p.ends_with("IMG_0003.JPG") || morto.exchange(true)) return;
      ::kill(driver, SIGKILL);
      EXPECT_TRUE(teste::esperar_ate([&] {
        std::error_code ec;
        return !fs::exists(fs::path(ponto) / "DCIM", ec);
      }, 10s));
      std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
    });
    auto [t, fim] = iniciar_e_esperar(origem);
    id = t;
    ASSERT_TRUE(morto.load());
    EXPECT_EQ(fim["estado"], "interrompido") << fim.dump();
    EXPECT_EQ(fim["erros"], 0) << fim.dump();
  }
  EXPECT_EQ(copia(id, nome(1), d), "verificado||1");
  EXPECT_EQ(copia(id, nome(3), d), "pendente||0");
  EXPECT_EQ(copia(id, nome(5), d), "pendente||0");

  rodar_comando("umount -l " + aspas(ponto));
  ASSERT_GT(iniciar_driver(), 0);
  ComEs f(es_do_estudio);
  json fim = comando_e_fim("backup_retomar", id);
  EXPECT_EQ(fim["estado"], "validado") << fim.dump();
  EXPECT_EQ(f.es->bytes_escritos(motor::nome_temporario_da_copia(id, origem, d, nome(1))), 0u);
  rodar_comando("umount " + aspas(ponto));
}

// A destination that fails while still mounted: its loop device shrunk under the file system (it
// answers I/O errors), its ext4 turned read-only by a file-system error, I/O errors under its FAT32
// driver. The copy under way fails saying what happened there, nothing more is tried there in this
// run, its remaining copies fail with the same text instead of waiting for a resume that cannot help,
// and the job ends with errors to retry; the other destination completes. No failure calls the drive
// disconnected.
TEST_F(BackupUnidadesReais, DestinoQueFalhaMontadoTerminaComErros) {
  gravar_projeto("p-fat", "Ana e Joao");
  MONTAR(d2, "ext4", DISCO_MB, "inteiro");
  std::string id2 = destino(d2->ponto().string(), "DDDD-0300", "Disco 2");
  enum class Falha { encolher, so_leitura, erro_de_es };
  const std::string disco = motor::TEXTO_FALHA_DO_DISCO, leitura = motor::TEXTO_SOMENTE_LEITURA;
  struct Caso {
    std::string tipo;
    Falha falha;
    std::set<std::string> textos;  // what the drive's failures may say
  } casos[] = {
      // ext4 may turn itself read-only after the I/O errors of its journal.
      {"ext4", Falha::encolher, {disco, leitura}},
      {"ext4", Falha::so_leitura, {leitura}},
      {"exfat", Falha::encolher, {disco}},
      // Its FUSE driver answers a shrunk device with other errors: the I/O error comes from the seam.
      {"vfat", Falha::erro_de_es, {disco}},
  };
  for (std::size_t k = 0; k < std::size(casos); ++k) {
    const Caso& c = casos[k];
    SCOPED_TRACE(c.tipo + " " + std::to_string(k));
    ImagemMontada* d1 = montar(c.tipo, DISCO_MB, "falhando-" + std::to_string(k));
    if (d1 == nullptr) GTEST_SKIP() << motivo;
    const fs::path raiz = pasta.pasta("cartao-falhando-" + std::to_string(k));
    for (int i = 0; i < 12; ++i)
      escrever(raiz / ("f" + std::to_string(10 + i) + ".mov"), std::string(300000, static_cast<char>('a' + i)));
    const std::string n = std::to_string(k);
    std::string origem = cartao(raiz.string(), "CCCC-03" + n + "0");
    gravar_midia(origem, "Cartao " + n);
    std::string id1 = destino(d1->ponto().string(), "DDDD-03" + n + "1", "Disco 1", c.tipo);
    if (c.falha == Falha::so_leitura) {
      ASSERT_TRUE(rodar_comando("mount -o remount,errors=remount-ro " + aspas(d1->ponto().string())));
    }
    ComEs f(es_do_estudio);
    const std::string p1 = d1->ponto().string() + "/";
    std::atomic<int> escritas{0};
    if (c.falha == Falha::erro_de_es) {
      f.es->falhar({OpEs::escrever, p1, 4, EIO, true, {}});
    } else {
      // Once the drive has taken a few copies, as the fourth file is written there.
      f.es->ao_escrever([&, laco = d1->laco()](const std::string& p, std::size_t) {
        if (!p.starts_with(p1) || ++escritas != 4) return;
        if (c.falha == Falha::encolher)
          rodar_comando("truncate -s 1M " + aspas(d1->imagem().string()) + " && losetup -c " + laco);
        else
          std::ofstream("/sys/fs/ext4/" + fs::path(laco).filename().string() + "/trigger_fs_error") << "teste\n";
      });
    }
    auto [id, fim] = iniciar_e_esperar(origem, "p-fat");
    f.es->ao_escrever(nullptr);
    EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
    ASSERT_NE(destino_no_estado(fim, id1), nullptr);
    EXPECT_EQ((*destino_no_estado(fim, id2))["estado"], "validado");
    EXPECT_EQ((*destino_no_estado(fim, id1))["estado"], "com_erros");
    EXPECT_EQ((*destino_no_estado(fim, id1))["pendentes"], 0);
    // The copies under way fail with what happened there (or, written before the device failed and
    // not yet re-read, as differing: the device lost them); those never tried fail with it, uncounted.
    int com_o_texto = 0;
    for (auto& x : fim["falhas"])
      if (x[2] == id1) {
        com_o_texto += c.textos.count(x[3]);
        EXPECT_TRUE(c.textos.count(x[3]) || x[3] == motor::TEXTO_DIVERGENTE) << x.dump();
      }
    EXPECT_GE(com_o_texto, 1);
    const std::string f21 = copia(id, "f21.mov", id1);
    EXPECT_TRUE(f21.starts_with("falhou|") && f21.ends_with("|0") && c.textos.count(f21.substr(7, f21.size() - 9)))
        << f21;
    estado->estudio->destinos().remover(id1);
  }
}

// A copy that failed its re-read on a FAT32 or exFAT drive is this job's own: "Tentar novamente"
// replaces and verifies it, also after the drive was remounted or its cached inodes were dropped (its
// driver numbers the files anew then); a file someone else put in its place meanwhile never is.
enum class Depois { remontado, cache_descartado, outro_arquivo };

void BackupUnidadesReais::retentar_copia_divergente(const std::string& tipo) {
  // Folder names in ASCII: the FUSE driver of FAT used where the kernel has none takes no other.
  auto r = estado->banco->com_conexao(
      [&](sqlite::Conexao& c) { return gravar_documento(c, "casais", "p-fat", json{{"nomes", "Ana e Joao"}}); });
  ASSERT_TRUE(r.ok()) << r.erro();
  const std::vector<std::pair<Depois, std::string>> casos = {
      {Depois::remontado, "remontado"}, {Depois::cache_descartado, "cache"}, {Depois::outro_arquivo, "alheio"}};
  auto nome = [](int i) { return "DCIM/IMG_000" + std::to_string(i) + ".JPG"; };
  for (std::size_t k = 0; k < casos.size(); ++k) {
    const auto& [depois, rotulo] = casos[k];
    SCOPED_TRACE(tipo + " " + rotulo);
    ImagemMontada* disco = montar(tipo, DISCO_MB, tipo + "-" + rotulo);
    if (disco == nullptr) GTEST_SKIP() << motivo;
    const fs::path raiz = pasta.pasta("cartao-" + tipo + "-" + rotulo);
    for (int i = 1; i <= 3; ++i) escrever(raiz / nome(i), std::string(70000 + i, static_cast<char>('k' + i)));
    const std::string sufixo = std::to_string(k) + (tipo == "vfat" ? "1" : "2");
    std::string origem = cartao(raiz.string(), "CCCC-00" + sufixo);
    gravar_midia(origem, "Cartao A");
    std::string d = destino(disco->ponto().string(), "DDDD-00" + sufixo, "Disco");
    const fs::path final = disco->ponto() / "Backups" / "Ana e Joao" / "Cartao A" / nome(2);

    std::string id;
    {
      // The second photo's copy changes on the drive right after it is moved into place.
      ComEs f(es_do_estudio);
      f.es->corromper_apos_mover("IMG_0002.JPG", 1000);
      auto [t, fim] = iniciar_e_esperar(origem, "p-fat");
      id = t;
      EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
    }
    ASSERT_EQ(copia(id, nome(2), d), std::string("falhou|") + motor::TEXTO_DIVERGENTE + "|2");
    struct stat antes {};
    ASSERT_EQ(::lstat(final.c_str(), &antes), 0);
    if (depois == Depois::remontado) {
      ASSERT_TRUE(disco->arrancar());
      ASSERT_TRUE(teste::esperar_ate([&] { return disco->recolocar(); }, 10s));
    } else if (depois == Depois::cache_descartado) {
      std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
      struct stat agora {};
      ASSERT_EQ(::lstat(final.c_str(), &agora), 0);
      EXPECT_NE(agora.st_ino, antes.st_ino) << "o driver deste sistema de arquivos renumera os arquivos";
    } else {
      escrever(disco->ponto() / "alheio", "ALHEIO");
      fs::rename(disco->ponto() / "alheio", final);
    }

    json fim = comando_e_fim("backup_retentar", id);
    if (depois == Depois::outro_arquivo) {
      EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
      EXPECT_EQ(copia(id, nome(2), d), std::string("falhou|") + JA_EXISTE + "|3");
      EXPECT_EQ(ler(final), "ALHEIO");
    } else {
      EXPECT_EQ(fim["estado"], "validado") << fim.dump();
      EXPECT_EQ(copia(id, nome(2), d), "verificado||3");
      EXPECT_EQ(ler(final), std::string(70002, static_cast<char>('k' + 2)));
    }
    for (int i : {1, 3}) EXPECT_EQ(copia(id, nome(i), d), "verificado||1") << i;
    estado->estudio->destinos().remover(d);  // the next case's job goes to its own drive only
  }
}

TEST_F(BackupUnidadesReais, RetentativaRepoeACopiaDivergenteEmFat32) { retentar_copia_divergente("vfat"); }
TEST_F(BackupUnidadesReais, RetentativaRepoeACopiaDivergenteEmExfat) { retentar_copia_divergente("exfat"); }

// The program, killed in the final move of one copy: args are the studio's database and data folders,
// the card's root and UUID, the destination drive's root, UUID and file system, the project, and the
// call it dies at (an operation of the seam and a part of the path it is called on). It opens the
// studio, chooses the drive's "Backups" folder and starts the backup of the card, as window "nova"
// does; at that call it says so and dies.
[[maybe_unused]] const bool registrado_morto_no_movimento =
    teste::registrar_filho("backup-morto-no-movimento", [](const std::vector<std::string>& a) -> int {
      auto es = std::make_shared<EsComFalhas>();
      teste::FonteDeTeste fonte;
      AmbienteDeTeste ambiente(es, fonte.ptr());
      fonte->adicionar(volume_cartao_sd(a.at(2), "CARTAO", a.at(3)));
      VolumeBruto v = volume_disco_usb(a.at(4), "Disco", a.at(5));
      v.sistema_arquivos = a.at(6);
      fonte->adicionar(v);
      auto estado = teste::estado_com_estudio(a.at(0), a.at(1), ambiente.servicos());
      auto d = estado->estudio->destinos().adicionar(
          {"", "v-" + minusculas(a.at(5)), "Disco", a.at(4) + "/Backups", "Backups", agora_rfc3339()},
          std::nullopt);
      if (d.resultado != "adicionado") return 3;
      const std::map<std::string, OpEs> ops = {{"renomear", OpEs::renomear},
                                               {"abrir", OpEs::abrir},
                                               {"escrever", OpEs::escrever},
                                               {"remover", OpEs::remover},
                                               {"fechar", OpEs::fechar}};
      // The path matched in any case: the reservation is created under a spelling of its own.
      es->falhar({ops.at(a.at(9)), a.at(8), 1, 0, false,
                  [] {
                    std::printf("no movimento\n");
                    std::fflush(stdout);
                    ::raise(SIGKILL);
                  },
                  {}, true});
      ShellComAtencao shell(tabela_de_comandos(), estado);
      Resposta r = shell.chamar("nova", "backup_iniciar",
                                {{"origens", {"v-" + minusculas(a.at(3))}}, {"projeto", a.at(7)}});
      if (!r.ok) {
        std::printf("recusado: %s\n", r.valor.dump().c_str());
        return 4;
      }
      teste::esperar_ate([&] { return shell.atencoes.load() > 0; }, 60s);
      std::printf("terminou sem morrer\n");
      std::fflush(stdout);
      return 5;
    });

// A program killed in the final move of a copy on a FAT32 or exFAT drive (their FUSE drivers have
// neither a no-replace rename nor links), for names with a spelling of their own for the reservation
// and without ("1.2", "aB.1"): with the name reserved and the file not yet moved (the empty reservation
// stays where the copy goes), with the reservation just created, with the mover's mark made but still
// empty or the name not yet reserved, or with the file moved and its mark still there. Started again,
// "Retomar" ends the job "validado" with every copy verified, nothing refused as a different file, and
// no reservation, mark or temporary file left on the drive.
void BackupUnidadesReais::retomar_apos_morte_no_movimento(const std::string& tipo) {
  MONTAR(disco, tipo, DISCO_MB, "disco");
  const fs::path raiz = pasta.pasta("cartao");
  const std::vector<std::string> nomes = {"DCIM/1.2",         "DCIM/IMG_0001.JPG", "DCIM/IMG_0002.JPG",
                                          "DCIM/IMG_0003.JPG", "DCIM/IMG_0004.JPG", "DCIM/IMG_0005.JPG",
                                          "DCIM/aB.1"};
  auto conteudo = [](std::size_t i) { return std::string(60000 + i, static_cast<char>('a' + i)); };
  for (std::size_t i = 0; i < nomes.size(); ++i) escrever(raiz / nomes[i], conteudo(i));
  const std::string origem = cartao(raiz.string(), "CCCC-0062");
  gravar_midia(origem, "Cartao A");
  // The drive as this program lists it, for the resume; the dying one chooses it for itself.
  (void)destino(disco->ponto().string(), "DDDD-0062", "Disco", tipo);
  struct Morte {
    std::string op, trecho;
    std::string reservado;  // the copy whose name the empty reservation is left at, if any
  };
  const std::vector<Morte> mortes = {
      {"renomear", "/IMG_0003.JPG", "DCIM/IMG_0003.JPG"},
      {"fechar", "Cartao A/DCIM/IMG_0003.JPG", "DCIM/IMG_0003.JPG"},
      {"renomear", "/1.2", "DCIM/1.2"},
      {"fechar", "Cartao A/DCIM/1.2", "DCIM/1.2"},
      {"fechar", "Cartao A/DCIM/aB.1", "DCIM/aB.1"},
      {"escrever", SUFIXO_DA_RESERVA, ""},
      {"abrir", "Cartao A/DCIM/IMG_0003.JPG", ""},
      {"remover", SUFIXO_DA_RESERVA, ""},
  };
  for (std::size_t k = 0; k < mortes.size(); ++k) {
    const Morte& morte = mortes[k];
    SCOPED_TRACE(morte.op + " " + morte.trecho);
    const std::string projeto = "p-fat-" + std::to_string(k), pasta_projeto = "Ana e Joao " + std::to_string(k);
    gravar_projeto(projeto, pasta_projeto);
    const fs::path copias = disco->ponto() / "Backups" / pasta_projeto / "Cartao A";

    int saida = -1;
    pid_t filho = teste::iniciar_filho(
        "backup-morto-no-movimento",
        {pasta.str(), pasta.pasta("dados"), raiz.string(), "CCCC-0062", disco->ponto().string(), "DDDD-0062", tipo,
         projeto, morte.trecho, morte.op},
        &saida);
    ASSERT_GT(filho, 0);
    EXPECT_EQ(teste::linha_do_filho(saida), "no movimento");
    EXPECT_TRUE(teste::matar_filho(filho, saida));
    if (!morte.reservado.empty()) {
      ASSERT_TRUE(fs::exists(copias / morte.reservado));
      EXPECT_EQ(fs::file_size(copias / morte.reservado), 0u) << "a reserva do nome ficou";
    }
    EXPECT_FALSE(temporarios(copias).empty()) << "a morte deixa a marca ou o temporário";

    // The program started again: the same studio, its journal read anew.
    shell.reset();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), ambiente->servicos());
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    runners = 0;
    const std::string id = no_diario("SELECT id FROM trabalhos WHERE projeto_id='" + projeto + "'");
    const std::string d = no_diario("SELECT DISTINCT destino_id FROM copias WHERE trabalho='" + id + "'");
    ASSERT_FALSE(id.empty());
    json fim = comando_e_fim("backup_retomar", id);
    EXPECT_EQ(fim["estado"], "validado") << fim.dump();
    EXPECT_EQ(fim["verificados"], nomes.size());
    EXPECT_EQ(fim["erros"], 0);
    for (std::size_t i = 0; i < nomes.size(); ++i) {
      EXPECT_TRUE(copia(id, nomes[i], d).starts_with("verificado||")) << copia(id, nomes[i], d);
      EXPECT_EQ(ler(copias / nomes[i]), conteudo(i)) << nomes[i];
    }
    // Each name as the card spells it, nothing else beside them.
    std::set<std::string> na_pasta, esperados;
    for (auto& e : fs::directory_iterator(copias / "DCIM")) na_pasta.insert("DCIM/" + e.path().filename().string());
    esperados.insert(nomes.begin(), nomes.end());
    EXPECT_EQ(na_pasta, esperados);
    EXPECT_EQ(temporarios(disco->ponto()), std::vector<std::string>{});
    auto m = manifestos(disco->ponto() / "Backups" / pasta_projeto, ".sha256");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(sha256sum_confere(disco->ponto() / "Backups" / pasta_projeto, m[0]));
  }
}

TEST_F(BackupUnidadesReais, MortoNoMovimentoFinalRetomaValidadoEmFat32) { retomar_apos_morte_no_movimento("vfat"); }
TEST_F(BackupUnidadesReais, MortoNoMovimentoFinalRetomaValidadoEmExfat) { retomar_apos_morte_no_movimento("exfat"); }

// A card item that becomes a FIFO, or a link to one, just as the copy opens it: the copy neither
// blocks on it nor follows the link; that file fails as changed and the job goes on.
TEST_F(BackupUnidadesReais, ItemDoCartaoQueViraFifoOuAtalhoNaoTravaOTrabalho) {
  MONTAR(disco, "ext4", DISCO_MB, "disco");
  std::string d = destino(disco->ponto().string(), "DDDD-0071", "Disco");
  auto nome = [](int i) { return "DCIM/IMG_000" + std::to_string(i) + ".JPG"; };
  for (std::string vira : {"fifo", "atalho"}) {
    SCOPED_TRACE(vira);
    MONTAR(card, "ext4", 16, "cartao-" + vira);
    fs::remove(card->ponto() / "lost+found");
    for (int i = 1; i <= 3; ++i) escrever(card->ponto() / nome(i), std::string(30000, static_cast<char>('0' + i)));
    const std::string uuid = vira == "fifo" ? "CCCC-0071" : "CCCC-0072";
    std::string origem = cartao(card->ponto().string(), uuid);
    gravar_midia(origem, "Cartão " + vira);
    const fs::path item = card->ponto() / nome(2);
    ComEs f(es_do_estudio);
    // Its first opening is the job creation's look at every file; the second, the copy's.
    f.es->falhar({OpEs::abrir, "IMG_0002.JPG", 2, 0, false, [&] {
                    fs::remove(item);
                    if (vira == "fifo") {
                      ASSERT_EQ(::mkfifo(item.c_str(), 0644), 0);
                    } else {
                      ASSERT_EQ(::mkfifo((card->ponto() / "fila").c_str(), 0644), 0);
                      fs::create_symlink(card->ponto() / "fila", item);
                    }
                  }});
    auto [id, fim] = iniciar_e_esperar(origem);
    EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
    EXPECT_EQ(copia(id, nome(2), d), std::string("falhou|") + motor::TEXTO_ORIGEM_MUDOU + "|1");
    for (int i : {1, 3}) EXPECT_EQ(copia(id, nome(i), d), "verificado||1") << i;
    fs::remove(item);
  }
}

// A link where the project folder goes on a destination: the readiness check names it and the start
// is refused; a link that appears there as the copy creates the folder takes nothing either: the
// destination is out, and nothing lands behind the link.
TEST_F(BackupUnidadesReais, PastaDoProjetoQueEAtalhoNoDestino) {
  MONTAR(disco, "ext4", DISCO_MB, "disco");
  const fs::path raiz = pasta.pasta("cartao");
  escrever(raiz / "DCIM" / "IMG_0001.JPG", std::string(5000, 'a'));
  escrever(raiz / "DCIM" / "IMG_0002.JPG", std::string(6000, 'b'));
  std::string origem = cartao(raiz.string(), "CCCC-0081");
  std::string d = destino(disco->ponto().string(), "DDDD-0081", "Disco");
  const fs::path outro = disco->ponto() / "Outro lugar";
  const fs::path atalho = disco->ponto() / "Backups" / "Ana & João";
  fs::create_directories(outro);
  fs::create_directory_symlink(outro, atalho);

  Resposta v = shell->chamar("nova", "backup_validar", {{"origens", {origem}}, {"forcar", false}, {"projeto", "p1"}});
  ASSERT_TRUE(v.ok && v.json_escrito) << v.valor.dump();
  json relatorio = json::parse(*v.json_escrito);
  EXPECT_EQ(relatorio["pronto"], false);
  bool nomeado = false;
  for (auto& i : relatorio["destinos"][0]["itens"])
    nomeado |= i["nivel"] == "bloqueio" &&
               i["texto"] == "A pasta «Ana & João» no destino é um atalho para outro lugar; escolha outra pasta.";
  EXPECT_TRUE(nomeado) << relatorio.dump();
  EXPECT_FALSE(shell->chamar("nova", "backup_iniciar", {{"origens", {origem}}, {"projeto", "p1"}}).ok);

  fs::remove(atalho);
  ComEs f(es_do_estudio);
  f.es->falhar({OpEs::criar_pastas, "Backups/Ana & João", 1, 0, false,
                [&] { fs::create_directory_symlink(outro, atalho); }});
  auto [id, fim] = iniciar_e_esperar(origem);
  EXPECT_EQ(fim["estado"], "interrompido") << fim.dump();
  EXPECT_EQ(fim["erros"], 0) << fim.dump();
  for (auto rel : {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.JPG"}) EXPECT_EQ(copia(id, rel, d), "pendente||0") << rel;
  EXPECT_TRUE(fs::is_empty(outro)) << "nada criado através do atalho";
  EXPECT_TRUE(fs::is_symlink(atalho));
}

// Names that an exFAT or FAT32 drive cannot hold, or takes for one another, reaching the copy (the card
// changed after its check, within the time its reading is reused). The file that keeps a name is
// verified with its own bytes; the others fail saying which file has the name, or that the drive
// refuses it; no temporary file is left, the file system stays sound, and "Tentar novamente" ends the
// same way without touching the verified copies. An ext4 drive takes them all.
TEST_F(BackupUnidadesReais, NomesQueODiscoNaoGuardaNemDistingue) {
  gravar_projeto("p-fat", "Ana e Joao");
  const std::vector<std::pair<std::string, std::string>> antes_em_todos = {
      {"DCIM/A.MOV", std::string(70000, 'A')}, {"DCIM/IMG_0001.JPG", std::string(50000, '1')}};
  const std::vector<std::pair<std::string, std::string>> depois_em_todos = {
      {"DCIM/a.mov", std::string(60000, 'a')},
      {"DCIM/IMG_0001.JPG.", std::string(40000, '.')},
      {"DCIM/x:y.JPG", std::string(30000, ':')}};
  using motor::FalhaDeCopia;
  using motor::TipoFalha;
  const std::map<std::string, std::string> falhas_em_todos = {
      {"DCIM/a.mov", FalhaDeCopia{TipoFalha::NomeRepetido, "DCIM/A.MOV"}.texto()},
      {"DCIM/IMG_0001.JPG.", FalhaDeCopia{TipoFalha::NomeRepetido, "DCIM/IMG_0001.JPG"}.texto()},
      {"DCIM/x:y.JPG", FalhaDeCopia{TipoFalha::NomeRecusado, "x:y.JPG"}.texto()}};
  const std::vector<std::string> tipos = {"ext4", "exfat", "vfat"};
  for (std::size_t k = 0; k < tipos.size(); ++k) {
    const std::string& tipo = tipos[k];
    SCOPED_TRACE(tipo);
    ImagemMontada* disco = montar(tipo, DISCO_MB, "nomes-" + tipo);
    if (disco == nullptr) GTEST_SKIP() << motivo;
    // Letters beyond ASCII, where the drive's driver takes them (the FUSE FAT driver here refuses them):
    // exFAT folds final sigma with sigma, and keeps the Kelvin sign apart from K.
    auto antes = antes_em_todos;
    auto depois = depois_em_todos;
    auto falhas = falhas_em_todos;
    if (tipo != "vfat") {
      antes.insert(antes.end(), {{"DCIM/ΚΑΦΕΣ.MOV", std::string(20000, 'S')},
                                 {"DCIM/\u212A.JPG", std::string(10000, 'K')},
                                 {"DCIM/k.jpg", std::string(11000, 'k')}});
      depois.push_back({"DCIM/καφες.MOV", std::string(21000, 's')});
      falhas["DCIM/καφες.MOV"] = FalhaDeCopia{TipoFalha::NomeRepetido, "DCIM/ΚΑΦΕΣ.MOV"}.texto();
    }
    const fs::path raiz = pasta.pasta("cartao-nomes-" + tipo);
    for (auto& [rel, conteudo] : antes) escrever(raiz / rel, conteudo);
    const std::string n = std::to_string(k);
    std::string origem = cartao(raiz.string(), "CCCC-01" + n + "0");
    gravar_midia(origem, "Cartao A");
    std::string d = destino(disco->ponto().string(), "DDDD-01" + n + "0", "Disco", tipo);
    // Checked with the card as it was; then the card changes, within the time its reading is reused.
    Resposta v = shell->chamar("nova", "backup_validar", {{"origens", {origem}}, {"forcar", false}, {"projeto", "p-fat"}});
    ASSERT_TRUE(v.ok && v.json_escrito) << v.valor.dump();
    ASSERT_EQ(json::parse(*v.json_escrito)["pronto"], true) << *v.json_escrito;
    for (auto& [rel, conteudo] : depois) escrever(raiz / rel, conteudo);
    const fs::path midia = disco->ponto() / "Backups" / "Ana e Joao" / "Cartao A";

    auto [id, fim] = iniciar_e_esperar(origem, "p-fat");
    for (int tentativa = 1; tentativa <= 2; ++tentativa) {
      SCOPED_TRACE("tentativa " + std::to_string(tentativa));
      if (tentativa == 2) fim = comando_e_fim("backup_retentar", id);
      if (tipo == "ext4") {
        EXPECT_EQ(fim["estado"], "validado") << fim.dump();
        for (auto& lista : {antes, depois})
          for (auto& [rel, conteudo] : lista) {
            EXPECT_EQ(copia(id, rel, d), "verificado||1") << rel;
            EXPECT_EQ(ler(midia / rel), conteudo) << rel;
          }
        break;
      }
      EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
      for (auto& [rel, conteudo] : antes) {
        EXPECT_EQ(copia(id, rel, d), "verificado||1") << rel;
        EXPECT_EQ(ler(midia / rel), conteudo) << rel;
      }
      for (auto& [rel, texto] : falhas)
        EXPECT_EQ(copia(id, rel, d), "falhou|" + texto + "|" + std::to_string(tentativa)) << rel;
      EXPECT_TRUE(temporarios(disco->ponto()).empty());
    }
    // The file system is sound, checked with the drive unmounted and its driver gone.
    ASSERT_TRUE(desmontar_e_esperar_o_driver(*disco));
    const std::string fsck = tipo == "vfat" ? "fsck.vfat -n " : tipo == "exfat" ? "fsck.exfat -n " : "e2fsck -fn ";
    EXPECT_TRUE(rodar_comando(fsck + disco->laco() + " >/dev/null")) << fsck;
    estado->estudio->destinos().remover(d);
  }
}

// Two cards in one job whose labels the destination takes for one folder: the start is refused naming
// it, as that drive folds names (exFAT: ΚΑΦΕΣ and καφες; FAT: CARD and card); where the drive keeps
// them apart (ext4; exFAT with the Kelvin sign and k), the job copies each card into its own folder.
TEST_F(BackupUnidadesReais, RotulosQueODiscoTomaPorUmaPasta) {
  gravar_projeto("p-fat", "Ana e Joao");
  struct Caso {
    std::string tipo, rotulo1, rotulo2;
    bool uma_pasta;
  } casos[] = {
      {"exfat", "ΚΑΦΕΣ", "καφες", true},     {"exfat", "\u212A1", "k1", false}, {"vfat", "CARD", "card", true},
      {"ext4", "ΚΑΦΕΣ", "καφες", false},      {"ext4", "CARD", "card", false},
  };
  std::map<std::string, std::pair<ImagemMontada*, std::string>> discos;  // by type: the drive, its uuid
  for (std::size_t k = 0; k < std::size(casos); ++k) {
    const Caso& c = casos[k];
    SCOPED_TRACE(c.tipo + " " + c.rotulo1 + "/" + c.rotulo2);
    std::string d;
    if (!discos.count(c.tipo)) {
      const std::string uuid = "DDDD-04" + std::to_string(discos.size()) + "0";
      ImagemMontada* novo = montar(c.tipo, DISCO_MB, "rotulos-" + c.tipo);
      if (novo == nullptr) GTEST_SKIP() << motivo;
      discos[c.tipo] = {novo, uuid};
      d = destino(novo->ponto().string(), uuid, "Disco", c.tipo);
    } else {
      // The drive is listed already: only chosen again.
      auto [img, uuid] = discos[c.tipo];
      auto r = estado->estudio->destinos().adicionar(
          {"", "v-" + minusculas(uuid), "Disco", img->ponto().string() + "/Backups", "Backups", agora_rfc3339()},
          std::nullopt);
      ASSERT_EQ(r.resultado, "adicionado") << r.motivo;
      d = r.destino.id;
    }
    ImagemMontada* disco = discos[c.tipo].first;
    const std::string n = std::to_string(k);
    std::vector<std::string> origens;
    for (int i = 1; i <= 2; ++i) {
      const fs::path raiz = pasta.pasta("cartao-rotulo-" + n + "-" + std::to_string(i));
      escrever(raiz / "DCIM" / "IMG_0001.JPG", std::string(9000 + i, static_cast<char>('0' + i)));
      origens.push_back(cartao(raiz.string(), "CCCC-04" + n + std::to_string(i)));
      gravar_midia(origens.back(), i == 1 ? c.rotulo1 : c.rotulo2);
    }
    const json sel = {{"origens", origens}, {"projeto", "p-fat"}};
    Resposta v = shell->chamar("nova", "backup_validar", {{"origens", origens}, {"forcar", false}, {"projeto", "p-fat"}});
    ASSERT_TRUE(v.ok && v.json_escrito) << v.valor.dump();
    const bool nomeada = v.json_escrito->find("Duas mídias selecionadas têm os nomes «" + c.rotulo1 + "» e «" +
                                              c.rotulo2 + "», que este disco toma por um só. Dê um nome diferente a "
                                              "cada uma.") != std::string::npos;
    EXPECT_EQ(nomeada, c.uma_pasta) << *v.json_escrito;
    if (c.uma_pasta) {
      EXPECT_FALSE(shell->chamar("nova", "backup_iniciar", sel).ok);
    } else {
      Resposta r = shell->chamar("nova", "backup_iniciar", sel);
      ASSERT_TRUE(r.ok && r.json_escrito) << r.valor.dump();
      ++runners;
      const std::string id = json::parse(*r.json_escrito)["id"];
      json fim = esperar_fim(id, 1);
      EXPECT_EQ(fim["estado"], "validado") << fim.dump();
      const fs::path projeto = disco->ponto() / "Backups" / "Ana e Joao";
      EXPECT_EQ(ler(projeto / c.rotulo1 / "DCIM" / "IMG_0001.JPG"), std::string(9001, '1'));
      EXPECT_EQ(ler(projeto / c.rotulo2 / "DCIM" / "IMG_0001.JPG"), std::string(9002, '2'));
    }
    estado->estudio->destinos().remover(d);
  }
}

// A drive whose driver refuses names beyond ASCII (the FUSE FAT driver answers EPERM): the start
// check names the card's label, and a job that reaches it anyway (made before, as here, straight in
// the journal) ends with errors that name each refused name, never "interrompido" in silence, and a
// retry does the same. Renamed to a name the drive takes, the card's folder is made and its copies
// verified, while a folder and a file of the card the drive refuses still fail naming themselves.
TEST_F(BackupUnidadesReais, NomesQueODriverRecusaDizemPorQue) {
  gravar_projeto("p-fat", "Ana e Joao");
  MONTAR(disco, "vfat", DISCO_MB, "recusa");
  if (::mkdir((disco->ponto() / "ÉTÉ").c_str(), 0700) == 0) GTEST_SKIP() << "este driver de FAT aceita «ÉTÉ»";
  const fs::path raiz = pasta.pasta("cartao-ete");
  escrever(raiz / "DCIM" / "IMG_0001.JPG", std::string(40000, '1'));
  escrever(raiz / "FÉRIAS" / "x.jpg", std::string(30000, 'x'));
  escrever(raiz / "été.jpg", std::string(20000, 'e'));
  const std::string origem = cartao(raiz.string(), "CCCC-0500");
  gravar_midia(origem, "ÉTÉ");
  const std::string d = destino(disco->ponto().string(), "DDDD-0500", "Disco", "vfat");

  Resposta v = shell->chamar("nova", "backup_validar", {{"origens", {origem}}, {"forcar", true}, {"projeto", "p-fat"}});
  ASSERT_TRUE(v.ok && v.json_escrito) << v.valor.dump();
  const json rel = json::parse(*v.json_escrito);
  EXPECT_EQ(rel["pronto"], false);
  EXPECT_NE(v.json_escrito->find("Este disco não aceita «ÉTÉ» como nome de pasta"), std::string::npos) << *v.json_escrito;
  EXPECT_NE(v.json_escrito->find("CARTAO · FÉRIAS"), std::string::npos) << *v.json_escrito;
  EXPECT_NE(v.json_escrito->find("CARTAO · été.jpg"), std::string::npos) << *v.json_escrito;
  EXPECT_FALSE(shell->chamar("nova", "backup_iniciar", {{"origens", {origem}}, {"projeto", "p-fat"}}).ok);
  // Plain names the drive refuses as well (too long here): the check names the folder, and what to rename.
  struct Longo {
    std::string midia, projeto, esperado;
  };
  const std::string longo(256, 'a');
  for (const Longo& l : std::vector<Longo>{{longo, "Ana e Joao", "«" + longo + "» como nome de pasta"},
                                           {"ETE", std::string(260, 'c'), "Mude o nome do projeto"}}) {
    gravar_midia(origem, l.midia);
    gravar_projeto("p-longo", l.projeto);
    Resposta lv = shell->chamar("nova", "backup_validar", {{"origens", {origem}}, {"forcar", true}, {"projeto", "p-longo"}});
    ASSERT_TRUE(lv.ok && lv.json_escrito) << lv.valor.dump();
    EXPECT_EQ(json::parse(*lv.json_escrito)["pronto"], false) << *lv.json_escrito;
    EXPECT_NE(lv.json_escrito->find("Este disco não aceita «"), std::string::npos) << *lv.json_escrito;
    EXPECT_NE(lv.json_escrito->find(l.esperado), std::string::npos) << *lv.json_escrito;
  }
  gravar_midia(origem, "ÉTÉ");

  motor::EntradaDeCriacao e;
  e.projeto_id = "p-fat";
  e.pasta_trabalho = "Ana e Joao";
  e.midias.push_back({origem, "CCCC-0500", raiz.string(), "CARTAO", "ÉTÉ"});
  e.destinos.push_back({d, "v-dddd-0500", "Disco", (disco->ponto() / "Backups").string(), "Backups"});
  auto criado = motor::criar_trabalho(*es_do_sistema(), diario(), e, instante_atual());
  ASSERT_TRUE(criado.ok()) << criado.erro();
  const std::string id = criado.valor();
  const std::string ete = motor::FalhaDeCopia{motor::TipoFalha::NomeNaoAceito, "ÉTÉ"}.texto();
  for (const char* comando : {"backup_retomar", "backup_retentar"}) {
    SCOPED_TRACE(comando);
    json fim = comando_e_fim(comando, id);
    EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
    EXPECT_EQ(fim["erros"], 3);
    for (auto rel_ : {"DCIM/IMG_0001.JPG", "FÉRIAS/x.jpg", "été.jpg"})
      EXPECT_EQ(copia(id, rel_, d).rfind("falhou|" + ete + "|", 0), 0u) << rel_ << " " << copia(id, rel_, d);
    ASSERT_EQ(fim["avisos"].size(), 1u) << fim.dump();
    EXPECT_EQ(fim["avisos"][0].get<std::string>().rfind("«Disco» não aceita o nome «ÉTÉ» para uma pasta", 0), 0u);
  }

  Resposta r = shell->chamar("nova", "backup_renomear_midia", {{"id", id}, {"origem", origem}, {"nome", "ETE"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  json fim = comando_e_fim("backup_retentar", id);
  EXPECT_EQ(fim["estado"], "com_erros") << fim.dump();
  const fs::path midia = disco->ponto() / "Backups" / "Ana e Joao" / "ETE";
  EXPECT_EQ(copia(id, "DCIM/IMG_0001.JPG", d), "verificado||1");
  EXPECT_EQ(ler(midia / "DCIM" / "IMG_0001.JPG"), std::string(40000, '1'));
  for (const std::string recusado : {"FÉRIAS", "été.jpg"}) {
    const std::string rel_ = recusado == "FÉRIAS" ? "FÉRIAS/x.jpg" : recusado;
    const std::string texto = motor::FalhaDeCopia{motor::TipoFalha::NomeNaoAceito, recusado}.texto();
    EXPECT_EQ(copia(id, rel_, d).rfind("falhou|" + texto + "|", 0), 0u) << copia(id, rel_, d);
  }
  EXPECT_TRUE(temporarios(disco->ponto()).empty());
  ASSERT_TRUE(desmontar_e_esperar_o_driver(*disco));
  EXPECT_TRUE(rodar_comando("fsck.vfat -n " + disco->laco() + " >/dev/null"));
}

// Two jobs of one card in one project, on each kind of drive: renamed through the first, both name the
// new folder and every verified copy is found there (a retry of the second makes nothing under the
// old name); on a drive whose driver loses a renamed folder's content (the FUSE FAT driver, found out
// on a test folder), nothing is renamed and every copy stays where both jobs say.
TEST_F(BackupUnidadesReais, RenomearMovePraNovaPastaTodosOsTrabalhosOuNada) {
  gravar_projeto("p-fat", "Ana e Joao");
  const std::vector<std::string> tipos = {"ext4", "exfat", "vfat"};
  for (std::size_t k = 0; k < tipos.size(); ++k) {
    const std::string& tipo = tipos[k];
    SCOPED_TRACE(tipo);
    ImagemMontada* disco = montar(tipo, DISCO_MB, "renomear-" + tipo);
    if (disco == nullptr) GTEST_SKIP() << motivo;
    // What this driver does to a renamed folder's content.
    const fs::path prova = disco->ponto() / "prova";
    escrever(prova / "a" / "f", "f");
    ASSERT_TRUE(rodar_comando("mv " + aspas((prova / "a").string()) + " " + aspas((prova / "b").string())));
    const bool perde = fs::is_empty(prova / "b");  // listed: a look-up may answer from the kernel's cache
    fs::remove_all(prova);
    if (tipo == "vfat" && disco->por_fuse()) {
      EXPECT_TRUE(perde);
    }

    const std::string n = std::to_string(k);
    const fs::path raiz = pasta.pasta("cartao-renomear-" + tipo);
    escrever(raiz / "DCIM" / "IMG_0001.JPG", std::string(30000, 'a'));
    const std::string origem = cartao(raiz.string(), "CCCC-06" + n + "0");
    gravar_midia(origem, "Cartao A");
    const std::string d = destino(disco->ponto().string(), "DDDD-06" + n + "0", "Disco", tipo);
    auto [primeiro, fim1] = iniciar_e_esperar(origem, "p-fat");
    ASSERT_EQ(fim1["estado"], "validado") << fim1.dump();
    escrever(raiz / "DCIM" / "IMG_0002.JPG", std::string(20000, 'b'));
    auto [segundo, fim2] = iniciar_e_esperar(origem, "p-fat");
    ASSERT_EQ(fim2["estado"], "validado") << fim2.dump();
    const fs::path projeto = disco->ponto() / "Backups" / "Ana e Joao";

    Resposta r = shell->chamar("nova", "backup_renomear_midia", {{"id", primeiro}, {"origem", origem}, {"nome", "Cartao B"}});
    const std::string ficou = perde ? "Cartao A" : "Cartao B";
    if (perde) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.valor, "O disco «Disco» perde o que há dentro de uma pasta quando ela é renomeada (o driver do sistema "
                         "de arquivos dele faz isso). Nada foi renomeado: as cópias continuam na pasta «Cartao A».");
    } else {
      ASSERT_TRUE(r.ok) << r.valor.dump();
      EXPECT_FALSE(fs::exists(projeto / "Cartao A"));
    }
    for (const auto& id : {primeiro, segundo}) {
      EXPECT_EQ(valor(id, "SELECT apelido FROM midias WHERE trabalho=?"), ficou) << id;
      EXPECT_EQ(valor(id, "SELECT COUNT(*) FROM copias WHERE trabalho=? AND estado<>'verificado'"), "0") << id;
    }
    EXPECT_EQ(ler(projeto / ficou / "DCIM" / "IMG_0001.JPG"), std::string(30000, 'a'));
    EXPECT_EQ(ler(projeto / ficou / "DCIM" / "IMG_0002.JPG"), std::string(20000, 'b'));
    for (auto& m : manifestos(projeto, ".sha256")) EXPECT_TRUE(sha256sum_confere(projeto, m)) << m;
    json fim = comando_e_fim("backup_retentar", segundo);
    EXPECT_EQ(fim["estado"], "validado") << fim.dump();
    EXPECT_EQ(fs::exists(projeto / "Cartao A"), perde);
    for (auto& e : fs::directory_iterator(projeto))
      EXPECT_FALSE(e.path().filename().string().starts_with(".raruziv-teste-")) << e.path();
    estado->estudio->destinos().remover(d);
  }
}

// One line of a child's output, or empty when none came within `prazo` (the child is then killed by
// the caller).
std::string linha_do_filho_ate(int saida, std::chrono::milliseconds prazo) {
  const auto fim = std::chrono::steady_clock::now() + prazo;
  std::string l;
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
    if (resta.count() <= 0) return l;
    pollfd p{saida, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) return l;
    char c;
    if (::read(saida, &c, 1) != 1 || c == '\n') return l;
    l += c;
  }
}

// The program, killed in the middle of a command of window "nova": args are the studio's database and
// data folders, the card's root and UUID, the call it dies at (an operation of the seam, a part of the
// path it is called on, and which matching call), the command and its arguments (JSON), then each
// drive listed (root, UUID, file system). It opens the studio and calls the command as window
// "nova" does; at that call it says so and dies.
[[maybe_unused]] const bool registrado_morto_no_meio =
    teste::registrar_filho("morto-no-meio", [](const std::vector<std::string>& a) -> int {
      auto es = std::make_shared<EsComFalhas>();
      teste::FonteDeTeste fonte;
      AmbienteDeTeste ambiente(es, fonte.ptr());
      fonte->adicionar(volume_cartao_sd(a.at(2), "CARTAO", a.at(3)));
      for (std::size_t i = 9; i + 2 < a.size(); i += 3) {
        VolumeBruto v = volume_disco_usb(a.at(i), "Disco", a.at(i + 1));
        v.sistema_arquivos = a.at(i + 2);
        fonte->adicionar(v);
      }
      auto estado = teste::estado_com_estudio(a.at(0), a.at(1), ambiente.servicos());
      const std::map<std::string, OpEs> ops = {{"renomear", OpEs::renomear},
                                               {"sincronizar_pasta", OpEs::sincronizar_pasta},
                                               {"listar", OpEs::listar},
                                               {"abrir", OpEs::abrir}};
      es->falhar({ops.at(a.at(4)), a.at(5), std::stoi(a.at(6)), 0, false, [] {
                    std::printf("morto\n");
                    std::fflush(stdout);
                    ::raise(SIGKILL);
                  }});
      ShellComAtencao shell(tabela_de_comandos(), estado);
      Resposta r = shell.chamar("nova", a.at(7), json::parse(a.at(8)));
      std::printf("terminou sem morrer: %s\n", r.valor.dump().c_str());
      std::fflush(stdout);
      return 5;
    });

// Runs the program until it dies in the middle of command `comando` (see "morto-no-meio"), the card
// at `raiz` with UUID `uuid_cartao`, each drive of `discos` (root, UUID, file system) listed; whether
// it died there.
bool morto_no_meio(const teste::PastaTempUnidades& pasta, const fs::path& raiz, const std::string& uuid_cartao,
                   const std::string& op, const std::string& trecho, int enesima, const std::string& comando,
                   const json& args, const std::vector<std::array<std::string, 3>>& discos) {
  std::vector<std::string> a = {pasta.str(), pasta.pasta("dados"), raiz.string(), uuid_cartao, op, trecho,
                                std::to_string(enesima), comando, args.dump()};
  for (auto& d : discos) a.insert(a.end(), d.begin(), d.end());
  int saida = -1;
  pid_t filho = teste::iniciar_filho("morto-no-meio", a, &saida);
  if (filho <= 0) return false;
  const std::string linha = linha_do_filho_ate(saida, 60s);
  EXPECT_EQ(linha, "morto");
  return teste::matar_filho(filho, saida) && linha == "morto";
}

// SHA-256 of a file by the system's own tool, apart from this program's code; empty when unreadable.
std::string sha256_independente(const fs::path& p) {
  std::string saida;
  if (!rodar_comando("sha256sum " + aspas(p.string()), &saida) || saida.size() < 64) return "";
  return saida.substr(0, 64);
}

// A card with two validated jobs in one project to an exFAT drive (through its FUSE driver) and an
// ext4 drive, renamed again and again with the program killed at the first folder's move, after the
// first folder moved, after both moved (before the journal follows) and after the journal followed
// (before the manifests): while the rename stands recorded no copy of either job is verified; when the
// studio opens again, the rename is finished on both drives, both jobs name the new folder and every
// copy is verified where the journal says, by an independent SHA-256, and the manifests check. Then
// the ext4 drive refuses (an immutable project folder): nothing moves on the exFAT drive either, the
// text says why in Portuguese, and once it takes renames again the same rename goes through.
TEST_F(BackupUnidadesReais, RenomearMortoOuRecusadoNoMeioFicaInteiro) {
  MONTAR(exfat, "exfat", DISCO_MB, "ren-exfat");
  MONTAR(ext4, "ext4", DISCO_MB, "ren-ext4");
  gravar_projeto("p-ren", "Ana e Joao");
  const fs::path raiz = pasta.pasta("cartao-ren");
  std::map<std::string, std::string> conteudos;
  for (int i = 1; i <= 4; ++i) conteudos["DCIM/IMG_000" + std::to_string(i) + ".JPG"] = std::string(40000 + i, 'a' + i);
  for (auto& [rel, c] : conteudos) escrever(raiz / rel, c);
  const std::string origem = cartao(raiz.string(), "CCCC-0690");
  gravar_midia(origem, "Cartao A");
  const std::string d_exfat = destino(exfat->ponto().string(), "DDDD-0691", "Disco X", "exfat");
  std::string d_ext4 = destino(ext4->ponto().string(), "DDDD-0692", "Disco E", "ext4");
  // The folders move in the order of the destinations' ids (made at random): the ext4 drive, the one
  // that will refuse, goes second.
  for (int i = 0; i < 64 && d_ext4 < d_exfat; ++i) {
    estado->estudio->destinos().remover(d_ext4);
    d_ext4 = destino(ext4->ponto().string(), "DDDD-0692", "Disco E", "ext4");
  }
  ASSERT_LT(d_exfat, d_ext4);

  auto [primeiro, fim1] = iniciar_e_esperar(origem, "p-ren");
  ASSERT_EQ(fim1["estado"], "validado") << fim1.dump();
  escrever(raiz / "DCIM" / "IMG_0005.JPG", std::string(30000, 'z'));
  conteudos["DCIM/IMG_0005.JPG"] = std::string(30000, 'z');
  auto [segundo, fim2] = iniciar_e_esperar(origem, "p-ren");
  ASSERT_EQ(fim2["estado"], "validado") << fim2.dump();
  const std::vector<fs::path> projetos = {exfat->ponto() / "Backups" / "Ana e Joao",
                                          ext4->ponto() / "Backups" / "Ana e Joao"};
  const std::string ids = "('" + primeiro + "','" + segundo + "')";

  // Every copy of both jobs verified, in the folder the journal names, equal to the card's file.
  auto tudo_conferido = [&](const std::string& nome) {
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE trabalho IN " + ids + " AND estado<>'verificado'"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM midias WHERE trabalho IN " + ids + " AND apelido<>'" + nome + "'"), "0");
    for (std::size_t k = 0; k < projetos.size(); ++k) {
      for (auto& e : fs::directory_iterator(projetos[k]))
        if (e.is_directory() && !e.path().filename().string().starts_with(".")) {
          EXPECT_EQ(e.path().filename().string(), nome) << projetos[k];
        }
      for (auto& c : conteudos)
        EXPECT_EQ(sha256_independente(projetos[k] / nome / c.first), sha256_independente(raiz / c.first)) << c.first;
      for (auto& m : manifestos(projetos[k], ".sha256")) EXPECT_TRUE(sha256sum_confere(projetos[k], m)) << m;
    }
  };

  struct Morte {
    std::string op, trecho;
    bool registro_fica;  // the rename is still recorded (its copies not verified) when the program dies
  };
  const std::string exfat_projeto = (exfat->ponto() / "Backups" / "Ana e Joao").string();
  const std::string ext4_projeto = (ext4->ponto() / "Backups" / "Ana e Joao").string();
  const std::vector<Morte> mortes = {
      {"renomear", "", true},                           // at the first folder's move
      {"sincronizar_pasta", exfat_projeto, true},       // the first folder moved
      {"sincronizar_pasta", ext4_projeto, true},        // both moved, the journal not yet
      {"listar", "/DCIM", false},                       // the journal followed, the manifests not yet
  };
  const std::vector<std::string> nomes = {"Cartao A", "Cartao B", "Cartao C", "Cartao D", "Cartao E"};
  for (std::size_t k = 0; k < mortes.size(); ++k) {
    const Morte& morte = mortes[k];
    const std::string& novo = nomes[k + 1];
    SCOPED_TRACE(morte.op + " " + morte.trecho + " -> " + novo);
    const std::string trecho = morte.trecho.empty() ? "/" + novo : morte.trecho;
    EXPECT_TRUE(morto_no_meio(pasta, raiz, "CCCC-0690", morte.op, trecho, 1, "backup_renomear_midia",
                              {{"id", primeiro}, {"origem", origem}, {"nome", novo}},
                              {{exfat->ponto().string(), "DDDD-0691", "exfat"}, {ext4->ponto().string(), "DDDD-0692", "ext4"}}));

    // The program started again: the same studio, its journal read anew.
    shell.reset();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), ambiente->servicos());
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    runners = 0;
    if (morte.registro_fica) {
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "1");
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE trabalho IN " + ids + " AND estado='verificado'"), "0");
    }
    concluir_renomeacoes(*estado->estudio);
    tudo_conferido(novo);
  }

  // The ext4 drive refuses to rename in its project folder.
  ASSERT_TRUE(rodar_comando("chattr +i " + aspas(ext4_projeto)));
  Resposta r = shell->chamar("nova", "backup_renomear_midia", {{"id", segundo}, {"origem", origem}, {"nome", "Cartao F"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "Não foi possível renomear a pasta «Cartao E» em «Disco E»: sem permissão (Operation not "
                     "permitted). Nada foi renomeado.");
  ASSERT_TRUE(rodar_comando("chattr -i " + aspas(ext4_projeto)));
  tudo_conferido("Cartao E");
  r = shell->chamar("nova", "backup_renomear_midia", {{"id", segundo}, {"origem", origem}, {"nome", "Cartao F"}});
  EXPECT_TRUE(r.ok) << r.valor.dump();
  tudo_conferido("Cartao F");
}

// A rename killed at the first folder's move, after the first folder moved and after both moved, each
// time with the ext4 drive away when the program opens again: unmounted with its empty mount-point
// folder left, then another drive mounted at that point, then pulled out at the first read of it.
// Each time the record stays, no copy of either job fails or stops being the job's, the other drive
// is left alone, every step of the card is refused saying which drive to connect, and the job says
// so among its warnings. With the drive back (at the same mount point, then at another one) the
// rename finishes: one folder per drive, under the new name, every copy verified where the journal
// says by an independent SHA-256, the manifests checking, and the job says it was finished.
TEST_F(BackupUnidadesReais, RenomeacaoEsperaPeloDiscoAusente) {
  MONTAR(exfat, "exfat", DISCO_MB, "aus-exfat");
  MONTAR(ext4, "ext4", DISCO_MB, "aus-ext4");
  MONTAR(outro, "ext4", 64, "aus-outro");
  ASSERT_TRUE(outro->arrancar());
  // The exFAT drive's folder moves first: a kill after it leaves the two drives under two names.
  const DoisTrabalhos t = dois_trabalhos(*exfat, *ext4, "p-aus", {"CCCC-0750", "DDDD-0751", "DDDD-0752"});
  ASSERT_FALSE(t.primeiro.empty());
  const auto& [raiz, conteudos, origem, d_exfat, d_ext4, primeiro, segundo, ids] = t;
  const fs::path ponto_ext4 = ext4->ponto();
  const std::string exfat_projeto = (exfat->ponto() / "Backups" / "Ana e Joao").string();
  const std::string ext4_projeto = (ponto_ext4 / "Backups" / "Ana e Joao").string();

  auto volume_ext4 = [&](const fs::path& ponto, const std::string& uuid) {
    VolumeBruto v = volume_disco_usb(ponto.string(), "Disco E", uuid);
    v.sistema_arquivos = "ext4";
    fonte->adicionar(v);
  };
  auto avisos = [&]() {
    Resposta r = shell->chamar("nova", "backup_estado", {{"projeto", "p-aus"}});
    EXPECT_TRUE(r.ok && r.json_escrito) << r.valor.dump();
    return r.ok && r.json_escrito ? json::parse(*r.json_escrito).value("avisos", json::array()) : json::array();
  };
  auto tem = [](const json& lista, const std::string& texto) {
    return std::find(lista.begin(), lista.end(), json(texto)) != lista.end();
  };
  // The drive away: the record stands, nothing failed or renamed in the journal, every step refused
  // saying to connect it (and, with another drive of its name at its place, that that one is another).
  auto espera = [&](const std::string& antigo, const std::string& novo, bool outro_no_lugar = false) {
    const std::string conecte =
        outro_no_lugar
            ? "O disco «Disco E» conectado agora é outro disco com o mesmo nome, não aquele em que o backup gravou as "
              "cópias desta mídia. Conecte o «Disco E» em que elas estão: a renomeação da pasta dela para «" + novo +
              "» só termina com ele conectado."
            : "Conecte «Disco E»: é o disco em que o backup gravou as cópias desta mídia, e a renomeação da pasta "
              "dela para «" + novo + "» só termina com ele conectado.";
    concluir_renomeacoes(*estado->estudio);
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "1");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE trabalho IN " + ids + " AND estado='falhou'"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM midias WHERE trabalho IN " + ids + " AND apelido<>'" + antigo + "'"), "0");
    EXPECT_TRUE(tem(avisos(), conecte)) << avisos().dump();
    const std::vector<std::pair<std::string, json>> passos = {
        {"backup_retomar", {{"id", segundo}}},
        {"backup_retentar", {{"id", primeiro}}},
        {"backup_encerrar", {{"id", primeiro}, {"descartar", true}}},
        {"backup_renomear_midia", {{"id", segundo}, {"origem", origem}, {"nome", "Cartao Z"}}},
        {"backup_iniciar", {{"origens", {origem}}, {"projeto", "p-aus"}}}};
    for (auto& [nome, args] : passos) {
      Resposta r = shell->chamar("nova", nome, args);
      EXPECT_FALSE(r.ok) << nome;
      EXPECT_EQ(r.valor, json(conecte)) << nome;
    }
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM trabalhos"), "2");
  };
  // Every copy of both jobs verified, in the one folder of each drive, equal to the card's file.
  auto tudo_conferido = [&](const std::string& nome, const fs::path& ponto) {
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE trabalho IN " + ids + " AND estado<>'verificado'"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM midias WHERE trabalho IN " + ids + " AND apelido<>'" + nome + "'"), "0");
    for (const fs::path& projeto : {fs::path(exfat_projeto), ponto / "Backups" / "Ana e Joao"}) {
      std::vector<std::string> pastas;
      for (auto& e : fs::directory_iterator(projeto))
        if (e.is_directory() && !e.path().filename().string().starts_with(".")) pastas.push_back(e.path().filename());
      EXPECT_EQ(pastas, std::vector<std::string>{nome}) << projeto;
      for (auto& c : conteudos)
        EXPECT_EQ(sha256_independente(projeto / nome / c.first), sha256_independente(raiz / c.first)) << c.first;
      for (auto& m : manifestos(projeto, ".sha256")) EXPECT_TRUE(sha256sum_confere(projeto, m)) << m;
    }
  };

  struct Morte {
    std::string op, trecho;
    bool outro_ponto;  // the drive comes back at another mount point
  };
  const std::vector<Morte> mortes = {
      {"renomear", "", false},                      // at the first folder's move
      {"sincronizar_pasta", exfat_projeto, true},   // the first folder moved
      {"sincronizar_pasta", ext4_projeto, true},    // both moved, the journal not yet
  };
  const std::vector<std::string> nomes = {"Cartao A", "Cartao B", "Cartao C", "Cartao D"};
  for (std::size_t k = 0; k < mortes.size(); ++k) {
    const Morte& morte = mortes[k];
    const std::string& antigo = nomes[k];
    const std::string& novo = nomes[k + 1];
    SCOPED_TRACE(morte.op + " " + morte.trecho + " -> " + novo);
    EXPECT_TRUE(morto_no_meio(pasta, raiz, "CCCC-0750", morte.op, morte.trecho.empty() ? "/" + novo : morte.trecho, 1,
                              "backup_renomear_midia", {{"id", primeiro}, {"origem", origem}, {"nome", novo}},
                              {{exfat->ponto().string(), "DDDD-0751", "exfat"}, {ponto_ext4.string(), "DDDD-0752", "ext4"}}));
    shell.reset();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), ambiente->servicos());
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    runners = 0;

    // Unmounted, its empty mount-point folder left where it was.
    ASSERT_TRUE(ext4->arrancar());
    fonte->remover(ponto_ext4.string());
    {
      SCOPED_TRACE("desmontado");
      espera(antigo, novo);
    }
    // Another drive mounted at that point.
    ASSERT_TRUE(outro->recolocar_em(ponto_ext4));
    volume_ext4(ponto_ext4, "DDDD-0759");
    {
      SCOPED_TRACE("outro disco no lugar");
      espera(antigo, novo, true);
      EXPECT_FALSE(fs::exists(ponto_ext4 / "Backups"));
    }
    ASSERT_TRUE(outro->arrancar());
    fonte->remover(ponto_ext4.string());
    // Back, and pulled out again at the first read of it.
    ASSERT_TRUE(ext4->recolocar());
    volume_ext4(ponto_ext4, "DDDD-0752");
    {
      SCOPED_TRACE("arrancado na primeira leitura");
      ComEs com(es_do_estudio);
      es_do_estudio->falhar({OpEs::listar, ponto_ext4.string(), 1, 0, false, [&] {
                               EXPECT_TRUE(ext4->arrancar());
                               fonte->remover(ponto_ext4.string());
                             }});
      concluir_renomeacoes(*estado->estudio);
      es_do_estudio->limpar();
      EXPECT_FALSE(teste::montado_em(ponto_ext4.string()));  // pulled at that read
      espera(antigo, novo);
    }
    // Back for good: at the same mount point, or at another one.
    const fs::path ponto = morte.outro_ponto ? fs::path(pasta.str()) / ("aus-ext4-de-volta-" + std::to_string(k)) : ponto_ext4;
    ASSERT_TRUE(morte.outro_ponto ? ext4->recolocar_em(ponto) : ext4->recolocar());
    volume_ext4(ponto, "DDDD-0752");
    concluir_renomeacoes(*estado->estudio);
    tudo_conferido(novo, ponto);
    EXPECT_TRUE(tem(avisos(), "A renomeação da pasta da mídia para «" + novo + "» foi concluída em todos os destinos."))
        << avisos().dump();
    EXPECT_FALSE(tem(avisos(), "Conecte «Disco E»: é o disco em que o backup gravou as cópias desta mídia, e a "
                               "renomeação da pasta dela para «" + novo + "» só termina com ele conectado."));
    if (morte.outro_ponto) {
      ASSERT_TRUE(ext4->arrancar());
      fonte->remover(ponto.string());
      ASSERT_TRUE(ext4->recolocar_em(ponto_ext4));
      volume_ext4(ponto_ext4, "DDDD-0752");
    }
  }
  // The card's jobs take steps again.
  json fim = comando_e_fim("backup_retentar", segundo);
  EXPECT_EQ(fim["estado"], "validado") << fim.dump();
  tudo_conferido(nomes.back(), ponto_ext4);
}

// Every file below `raiz` by path, with its bytes (folders: empty).
std::map<std::string, std::string> conteudo(const fs::path& raiz) {
  std::map<std::string, std::string> v;
  for (auto& e : fs::recursive_directory_iterator(raiz))
    v[fs::relative(e.path(), raiz).string()] = e.is_directory() ? "" : ler(e.path());
  return v;
}

// A card with two validated jobs on an exFAT and an ext4 drive, its rename killed after the exFAT
// folder moved; the ext4 drive never comes back, and another drive of its name comes up at its mount
// point. The job shows every copy as the verified copy it is, and the rename waiting for the ext4 drive
// (the other one named as another drive); every step says so. The owner lets the drive go, the program
// killed at each call around that: before it the rename still waits, nothing let go; after it the
// drive is let go for both jobs, and the rename finishes on the exFAT drive when the studio opens
// again, never half of either. Then the card's steps and a new job go on without the drive. When the
// ext4 drive comes back at last, nothing on it is read, written, renamed or called missing.
TEST_F(BackupUnidadesReais, DiscoQueNuncaVoltaSoODonoDeixa) {
  MONTAR(exfat, "exfat", DISCO_MB, "perd-exfat");
  MONTAR(ext4, "ext4", DISCO_MB, "perd-ext4");
  MONTAR(outro, "ext4", 64, "perd-outro");
  ASSERT_TRUE(outro->arrancar());
  const DoisTrabalhos t = dois_trabalhos(*exfat, *ext4, "p-perd", {"CCCC-0770", "DDDD-0771", "DDDD-0772"});
  ASSERT_FALSE(t.primeiro.empty());
  const auto& [raiz, conteudos, origem, d_exfat, d_ext4, primeiro, segundo, ids] = t;
  const fs::path ponto_ext4 = ext4->ponto();
  const fs::path exfat_projeto = exfat->ponto() / "Backups" / "Ana e Joao";
  auto reabrir = [&] {
    shell.reset();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), ambiente->servicos());
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    runners = 0;
  };
  auto estado_do_projeto = [&] {
    Resposta r = shell->chamar("nova", "backup_estado", {{"projeto", "p-perd"}});
    EXPECT_TRUE(r.ok && r.json_escrito) << r.valor.dump();
    return r.ok && r.json_escrito ? json::parse(*r.json_escrito) : json();
  };

  // The rename killed after the exFAT folder moved.
  EXPECT_TRUE(morto_no_meio(pasta, raiz, "CCCC-0770", "sincronizar_pasta", exfat_projeto.string(), 1,
                            "backup_renomear_midia", {{"id", primeiro}, {"origem", origem}, {"nome", "Cartao B"}},
                            {{exfat->ponto().string(), "DDDD-0771", "exfat"}, {ponto_ext4.string(), "DDDD-0772", "ext4"}}));
  reabrir();
  ASSERT_TRUE(fs::exists(exfat_projeto / "Cartao B"));
  const auto ext4_antes = conteudo(ponto_ext4);
  ASSERT_TRUE(ext4_antes.count("Backups/Ana e Joao/Cartao A/DCIM/IMG_0004.JPG"));

  // The ext4 drive lost for good; another drive named as it was comes up at its mount point.
  ASSERT_TRUE(ext4->arrancar());
  fonte->remover(ponto_ext4.string());
  ASSERT_TRUE(outro->recolocar_em(ponto_ext4));
  VolumeBruto v = volume_disco_usb(ponto_ext4.string(), "Disco E", "DDDD-0779");
  v.sistema_arquivos = "ext4";
  fonte->adicionar(v);
  const std::string o_outro = "O disco «Disco E» conectado agora é outro disco com o mesmo nome, não aquele em que o "
                              "backup gravou as cópias desta mídia.";
  const std::string espera = o_outro + " Conecte o «Disco E» em que elas estão: a renomeação da pasta dela para "
                                       "«Cartao B» só termina com ele conectado.";
  concluir_renomeacoes(*estado->estudio);
  json e = estado_do_projeto();
  for (auto& d : e["destinos"]) {
    EXPECT_EQ(d["verificados"], d["arquivos"]) << d.dump();
    EXPECT_EQ(d["arquivos"], 4) << d.dump();
  }
  ASSERT_EQ(e["renomeacoes"].size(), 1u) << e.dump();
  EXPECT_EQ(e["renomeacoes"][0]["motivo"], espera);
  EXPECT_EQ(e["renomeacoes"][0]["discos"],
            json::parse(R"([{"unidade_id": "v-dddd-0771", "nome": "Disco X", "conectado": true, "outro": ""},
                            {"unidade_id": "v-dddd-0772", "nome": "Disco E", "conectado": false, "outro": )" +
                        json(o_outro).dump() + "}]"));
  for (const auto& [nome, args] : std::vector<std::pair<std::string, json>>{
           {"backup_retomar", {{"id", segundo}}},
           {"backup_iniciar", {{"origens", {origem}}, {"projeto", "p-perd"}}}}) {
    Resposta r = shell->chamar("nova", nome, args);
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, json(espera)) << nome;
  }
  EXPECT_TRUE(fs::is_empty(ponto_ext4) || !fs::exists(ponto_ext4 / "Backups")) << "nada no outro disco";

  // The journal as it stands now, put back before each kill.
  shell.reset();
  estado.reset();
  const fs::path dados = pasta.pasta("dados"), guardado = pasta.pasta("diario-guardado");
  const std::vector<std::string> arquivos_do_diario = {"jornal-backup.sqlite", "jornal-backup.sqlite-wal",
                                                       "jornal-backup.sqlite-shm"};
  for (auto& n : arquivos_do_diario)
    if (fs::exists(dados / n)) fs::copy_file(dados / n, guardado / n, fs::copy_options::overwrite_existing);
  auto voltar_o_diario = [&] {
    for (auto& n : arquivos_do_diario) {
      fs::remove(dados / n);
      if (fs::exists(guardado / n)) fs::copy_file(guardado / n, dados / n);
    }
  };

  // The card's copies on the ext4 drive, per state: in the jobs, and let go.
  auto contar = [&](const std::string& tabela) {
    return no_diario("SELECT COUNT(*) FROM " + tabela + " WHERE trabalho IN " + ids + " AND destino_id='" + d_ext4 + "'");
  };
  struct Morte {
    std::string op, trecho;
    int enesima;
    bool deixado;  // the drive is let go when the program dies there
  };
  const std::vector<Morte> mortes = {
      {"abrir", exfat->ponto().string(), 1, false},                // the rename tried with the drives there
      {"abrir", exfat->ponto().string(), 2, true},                 // let go; the rename goes on
      {"listar", "/Cartao B", 1, true},                            // the journal took the name
      {"renomear", ".raruziv-backup", 1, true},                    // a manifest being written
  };
  for (const Morte& morte : mortes) {
    SCOPED_TRACE(morte.op + " " + morte.trecho + " " + std::to_string(morte.enesima));
    voltar_o_diario();
    // The ext4 drive is not listed: it is lost.
    EXPECT_TRUE(morto_no_meio(pasta, raiz, "CCCC-0770", morte.op, morte.trecho, morte.enesima, "backup_deixar_disco",
                              {{"id", segundo}, {"origem", origem}, {"unidade", "v-dddd-0772"}},
                              {{exfat->ponto().string(), "DDDD-0771", "exfat"}}));
    reabrir();
    // Either the wait or the drive let go, whole.
    if (morte.deixado) {
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM discos_deixados"), "2");
      EXPECT_EQ(contar("copias"), "0");
      EXPECT_EQ(contar("copias_deixadas"), "7");
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes_pastas WHERE unidade_id='v-dddd-0772'"), "0");
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes_destinos WHERE unidade_id='v-dddd-0772'"), "0");
      concluir_renomeacoes(*estado->estudio);
    } else {
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "1");
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM discos_deixados"), "0");
      EXPECT_EQ(contar("copias"), "7");
      EXPECT_EQ(contar("copias_deixadas"), "0");
      EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes_pastas WHERE unidade_id='v-dddd-0772'"), "1");
      Resposta r = shell->chamar("nova", "backup_deixar_disco",
                                 {{"id", segundo}, {"origem", origem}, {"unidade", "v-dddd-0772"}});
      EXPECT_TRUE(r.ok) << r.valor.dump();
      EXPECT_EQ(r.valor, "«Disco E» deixou de contar para esta mídia. Nos outros discos, a pasta dela se chama "
                         "agora «Cartao B».");
    }
    // The rename finished on the exFAT drive: every copy there verified, equal to the card's file.
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM midias WHERE trabalho IN " + ids + " AND apelido<>'Cartao B'"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE trabalho IN " + ids + " AND estado<>'verificado'"), "0");
    EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE trabalho IN " + ids + " AND destino_id='" + d_exfat + "'"),
              "7");
    std::vector<std::string> pastas;
    for (auto& p : fs::directory_iterator(exfat_projeto))
      if (p.is_directory() && !p.path().filename().string().starts_with(".")) pastas.push_back(p.path().filename());
    EXPECT_EQ(pastas, std::vector<std::string>{"Cartao B"});
    for (auto& c : conteudos)
      EXPECT_EQ(sha256_independente(exfat_projeto / "Cartao B" / c.first), sha256_independente(raiz / c.first));
    for (auto& m : manifestos(exfat_projeto, ".sha256")) EXPECT_TRUE(sha256sum_confere(exfat_projeto, m)) << m;
  }

  // The card goes on without the drive: the job shows it let go, a retry and a new job are validated.
  json depois = estado_do_projeto();
  EXPECT_EQ(depois["estado"], "validado") << depois.dump();
  EXPECT_EQ(depois["renomeacoes"], json::array());
  EXPECT_EQ(depois["midias"][0]["deixados"], json::array({d_ext4}));
  EXPECT_EQ(comando_e_fim("backup_retentar", segundo)["estado"], "validado");
  // The studio opened again chooses its destinations anew: the exFAT drive alone.
  auto escolhido = estado->estudio->destinos().adicionar(
      {"", "v-dddd-0771", "Disco X", (exfat->ponto() / "Backups").string(), "Backups", agora_rfc3339()}, std::nullopt);
  ASSERT_EQ(escolhido.resultado, "adicionado") << escolhido.motivo;
  escrever(raiz / "DCIM" / "IMG_0005.JPG", std::string(20000, 'y'));
  auto [terceiro, fim3] = iniciar_e_esperar(origem, "p-perd");
  EXPECT_EQ(fim3["estado"], "validado") << fim3.dump();
  EXPECT_EQ(fim3["midias"][0]["apelido"], "Cartao B");
  EXPECT_TRUE(fs::is_empty(ponto_ext4) || !fs::exists(ponto_ext4 / "Backups")) << "nada no outro disco";

  // The lost drive back at last: left as it was, nothing on it called missing.
  ASSERT_TRUE(outro->arrancar());
  fonte->remover(ponto_ext4.string());
  ASSERT_TRUE(ext4->recolocar());
  VolumeBruto de_volta = volume_disco_usb(ponto_ext4.string(), "Disco E", "DDDD-0772");
  de_volta.sistema_arquivos = "ext4";
  fonte->adicionar(de_volta);
  concluir_renomeacoes(*estado->estudio);
  EXPECT_EQ(comando_e_fim("backup_retomar", primeiro)["estado"], "validado");
  EXPECT_EQ(conteudo(ponto_ext4), ext4_antes);
  EXPECT_EQ(no_diario("SELECT COUNT(*) FROM copias WHERE estado='falhou'"), "0");
  EXPECT_EQ(contar("copias_deixadas"), "7");
}

// A rename of card A whose folder move lasts as long as the test holds it (on an exFAT and an ext4
// drive), while card B works on a FAT32 drive: B starts, is validated and is resumed meanwhile, never
// waiting for A's rename nor told of it. Steps of card A asked meanwhile wait for A's rename, but not
// on the workers that answer the view: the job's state, the project situations and the drive and
// destination lists all answer while they wait, before any of them. When the move ends, A's steps go
// on; the card ends under one name on both drives, every copy there equal to the card's file.
TEST_F(BackupUnidadesReais, RenomeacaoLentaSoSeguraOProprioCartao) {
  MONTAR(exfat, "exfat", DISCO_MB, "lenta-exfat");
  MONTAR(ext4, "ext4", DISCO_MB, "lenta-ext4");
  MONTAR(fat, "vfat", DISCO_MB, "lenta-fat");
  gravar_projeto("p-a", "Ana e Joao");
  gravar_projeto("p-b", "Bia e Caio");
  const fs::path raiz_a = pasta.pasta("cartao-lento-a"), raiz_b = pasta.pasta("cartao-lento-b");
  std::map<std::string, std::string> conteudos;
  for (int i = 1; i <= 3; ++i) conteudos["DCIM/IMG_000" + std::to_string(i) + ".JPG"] = std::string(20000 + i, 'a' + i);
  for (auto& [rel, c] : conteudos) {
    escrever(raiz_a / rel, c);
    escrever(raiz_b / rel, c + "b");
  }
  const std::string a = cartao(raiz_a.string(), "AAAA-0800");
  gravar_midia(a, "Cartao A");
  const std::string b = cartao(raiz_b.string(), "BBBB-0800");
  gravar_midia(b, "Cartao B");
  const std::string d_x = destino(exfat->ponto().string(), "DDDD-0801", "Disco X", "exfat");
  const std::string d_e = destino(ext4->ponto().string(), "DDDD-0802", "Disco E", "ext4");
  auto [ja, fa] = iniciar_e_esperar(a, "p-a");
  ASSERT_EQ(fa["estado"], "validado") << fa.dump();
  estado->estudio->destinos().remover(d_x);
  estado->estudio->destinos().remover(d_e);
  destino(fat->ponto().string(), "DDDD-0803", "Disco F", "vfat");

  // A's folder move held in the middle until the test lets it go.
  ComEs com(es_do_estudio);
  std::mutex mu;
  std::condition_variable cv;
  bool preso = false, solto = false;
  auto soltar = [&] {
    std::lock_guard lk(mu);
    solto = true;
    cv.notify_all();
  };
  es_do_estudio->falhar({OpEs::renomear, "/Cartao A2", 1, 0, false, [&] {
                           std::unique_lock lk(mu);
                           preso = true;
                           cv.notify_all();
                           cv.wait_for(lk, 300s, [&] { return solto; });
                         }});
  std::atomic<int> respostas_de_a{0}, pedidos_de_a{0};
  std::vector<Resposta> de_a(5);
  // However the test ends, the move is let go and every step of A answered before what they use goes.
  struct AoSair {
    std::function<void()> f;
    ~AoSair() { f(); }
  } aguardar{[&] {
    soltar();
    (void)teste::esperar_ate([&] { return respostas_de_a.load() == pedidos_de_a.load(); }, 300s);
  }};
  ++pedidos_de_a;
  shell->chamar_sem_esperar("nova", "backup_renomear_midia", {{"id", ja}, {"origem", a}, {"nome", "Cartao A2"}},
                            [&](Resposta r) {
                              de_a[0] = std::move(r);
                              ++respostas_de_a;
                            });
  ASSERT_TRUE(teste::esperar_ate([&] {
    std::lock_guard lk(mu);
    return preso;
  }, 60s));

  // Card B meanwhile: started, validated, resumed.
  auto [jb, fb] = iniciar_e_esperar(b, "p-b");
  EXPECT_EQ(fb["estado"], "validado") << fb.dump();
  EXPECT_EQ(comando_e_fim("backup_retomar", jb)["estado"], "validado");
  EXPECT_EQ(respostas_de_a.load(), 0) << "a renomeação de A terminou antes";

  // Steps of card A wait; the view is answered meanwhile, before any of them.
  for (int i = 1; i < 5; ++i, ++pedidos_de_a)
    shell->chamar_sem_esperar("nova", "backup_renomear_midia",
                              {{"id", ja}, {"origem", a}, {"nome", "Cartao A" + std::to_string(i + 2)}},
                              [&, i](Resposta r) {
                                de_a[i] = std::move(r);
                                ++respostas_de_a;
                              });
  for (const auto& [nome, args] : std::vector<std::pair<std::string, json>>{
           {"backup_estado", {{"projeto", "p-a"}}},
           {"backup_estado", {{"projeto", "p-b"}}},
           {"backup_situacao_projetos", json::object()},
           {"unidades_listar", json::object()},
           {"destinos_listar", json::object()}})
    EXPECT_TRUE(shell->chamar("nova", nome, args).ok) << nome;
  EXPECT_EQ(respostas_de_a.load(), 0) << "um passo de A respondeu antes da tela";
  soltar();
  ASSERT_TRUE(teste::esperar_ate([&] { return respostas_de_a.load() == 5; }, 300s));

  // A's steps went on after the move (one that waited past its bound says so, never another text).
  EXPECT_TRUE(de_a[0].ok) << de_a[0].valor.dump();
  for (int i = 1; i < 5; ++i)
    EXPECT_TRUE(de_a[i].ok || de_a[i].valor == json(TEXTO_RENOMEACAO_EM_ANDAMENTO)) << de_a[i].valor.dump();
  const std::string nome = valor(ja, "SELECT apelido FROM midias WHERE trabalho=?");
  EXPECT_EQ(no_diario("SELECT COUNT(*) FROM renomeacoes"), "0");
  EXPECT_EQ(valor(ja, "SELECT COUNT(*) FROM copias WHERE trabalho=? AND estado<>'verificado'"), "0");
  for (const fs::path& projeto : {exfat->ponto() / "Backups" / "Ana e Joao", ext4->ponto() / "Backups" / "Ana e Joao"}) {
    std::vector<std::string> pastas;
    for (auto& e : fs::directory_iterator(projeto))
      if (e.is_directory() && !e.path().filename().string().starts_with(".")) pastas.push_back(e.path().filename());
    EXPECT_EQ(pastas, std::vector<std::string>{nome}) << projeto;
    for (auto& c : conteudos)
      EXPECT_EQ(sha256_independente(projeto / nome / c.first), sha256_independente(raiz_a / c.first)) << c.first;
  }
  for (auto& c : conteudos)
    EXPECT_EQ(sha256_independente(fat->ponto() / "Backups" / "Bia e Caio" / "Cartao B" / c.first),
              sha256_independente(raiz_b / c.first));
}

// Two studios on this computer (two programs, each with its own journal, drive registry and
// readings) backing up two different cards of the same name into one project folder of one drive at
// the same moment: while the first job holds the folder, the second start is refused, naming the
// folder; once the first is done, the check sees its card there and the second is refused again. The
// same card in the second program is refused as well while the first runs, and the first job's copies
// are all verified.
TEST_F(BackupUnidadesReais, DoisProgramasNaMesmaPastaDoMesmoDisco) {
  const std::string em_uso =
      "Outro backup está gravando agora na pasta «Ana e Joao/Cartao A» de «Disco», em outra janela ou programa "
      "deste computador. Espere ele terminar ou dê outro nome a esta mídia.";
  auto nome = [](int i) { return "DCIM/IMG_000" + std::to_string(i) + ".JPG"; };
  const std::vector<std::string> tipos = {"ext4", "exfat", "vfat"};
  for (std::size_t k = 0; k < tipos.size(); ++k) {
    const std::string& tipo = tipos[k];
    SCOPED_TRACE(tipo);
    ImagemMontada* disco = montar(tipo, DISCO_MB, "dois-" + tipo);
    if (disco == nullptr) GTEST_SKIP() << motivo;
    // The second program: an environment and a studio of its own, over the same drives.
    AmbienteDeTeste ambiente2(std::make_shared<EsComFalhas>(), fonte.ptr());
    auto estado2 = teste::estado_com_estudio(pasta.pasta("banco2-" + tipo), pasta.pasta("dados2-" + tipo),
                                             ambiente2.servicos());
    ShellComAtencao shell2(tabela_de_comandos(), estado2);
    const std::string n = std::to_string(k);
    std::vector<fs::path> cartoes = {pasta.pasta("c1-" + tipo), pasta.pasta("c2-" + tipo)};
    for (int i = 1; i <= 4; ++i) {
      escrever(cartoes[0] / nome(i), std::string(200000, static_cast<char>('a' + i)));
      escrever(cartoes[1] / nome(i), std::string(200000, static_cast<char>('A' + i)));
    }
    std::vector<std::string> origens;
    for (int c = 0; c < 2; ++c) {
      origens.push_back(cartao(cartoes[c].string(), "CCCC-02" + n + std::to_string(c)));
      for (EstadoApp* e : {estado.get(), estado2.get()}) gravar_midia(origens.back(), "Cartao A", e);
    }
    for (EstadoApp* e : {estado.get(), estado2.get()}) gravar_projeto("p-fat", "Ana e Joao", e);
    std::string d = destino(disco->ponto().string(), "DDDD-02" + n + "0", "Disco", tipo);
    auto r = estado2->estudio->destinos().adicionar(
        {"", "v-dddd-02" + n + "0", "Disco", disco->ponto().string() + "/Backups", "Backups", agora_rfc3339()},
        std::nullopt);
    ASSERT_EQ(r.resultado, "adicionado") << r.motivo;

    // The first program's job stays in its first copy until the second program has tried.
    ComEs f(es_do_estudio);
    std::mutex mu;
    std::condition_variable cv;
    bool soltar = false;
    auto liberar = [&] {
      std::lock_guard<std::mutex> l(mu);
      soltar = true;
      cv.notify_all();
    };
    struct Liberar {
      std::function<void()> f;
      ~Liberar() { f(); }
    } garantia{liberar};
    f.es->ao_escrever([&](const std::string& p, std::size_t) {
      if (p.find("/Cartao A/") == std::string::npos) return;
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return soltar; });
    });
    Resposta r1 = shell->chamar("nova", "backup_iniciar", {{"origens", {origens[0]}}, {"projeto", "p-fat"}});
    ASSERT_TRUE(r1.ok && r1.json_escrito) << r1.valor.dump();
    ++runners;
    const std::string id = json::parse(*r1.json_escrito)["id"];
    for (auto& o : {origens[1], origens[0]}) {  // another card of the same name; the very same card
      Resposta r2 = shell2.chamar("nova", "backup_iniciar", {{"origens", {o}}, {"projeto", "p-fat"}});
      EXPECT_FALSE(r2.ok);
      EXPECT_EQ(r2.valor, em_uso) << o;
    }
    liberar();
    json fim = esperar_fim(id, 1);
    EXPECT_EQ(fim["estado"], "validado") << fim.dump();
    const fs::path midia = disco->ponto() / "Backups" / "Ana e Joao" / "Cartao A";
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(copia(id, nome(i), d), "verificado||1") << i;
      EXPECT_EQ(ler(midia / nome(i)), std::string(200000, static_cast<char>('a' + i))) << i;
    }

    // Done: the folder holds the first card, and the second program's check says so.
    Resposta v = shell2.chamar("nova", "backup_validar", {{"origens", {origens[1]}}, {"forcar", false}, {"projeto", "p-fat"}});
    ASSERT_TRUE(v.ok && v.json_escrito) << v.valor.dump();
    EXPECT_NE(v.json_escrito->find("Já existe uma pasta «Cartao A» com o conteúdo de outra mídia neste projeto."),
              std::string::npos)
        << *v.json_escrito;
    Resposta r3 = shell2.chamar("nova", "backup_iniciar", {{"origens", {origens[1]}}, {"projeto", "p-fat"}});
    EXPECT_FALSE(r3.ok);
    EXPECT_EQ(r3.valor, "O backup não começou: 1 destino(s) com bloqueio. Resolva antes de copiar.");
    EXPECT_TRUE(temporarios(disco->ponto()).empty());
    estado->estudio->destinos().remover(d);
  }
}

}  // namespace
}  // namespace zelt
