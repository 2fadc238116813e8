// Crash safety of the copy: a child process runs the worker and is killed with SIGKILL at a set
// point; a resumed run in this process must lose and duplicate nothing verified, leave no temporary
// file, re-read (never rewrite) what was already written, and end with valid manifests. The stages of
// the copy overlap, so a child announces its point only once the journal holds what the point stands
// for (the earlier file verified, a copy recorded "gravado").
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "apoio/filhos.hpp"
#include "apoio/motor_copia_apoio.hpp"
#include "apoio/unidades_apoio.hpp"

namespace zelt::motor {
namespace {

using teste::Cena;
using teste::ComEsFalhas;
using teste::ler;
using teste::temporarios;

// Waits until the journal answers `consulta` with `esperado` (a stage of the copy runs on meanwhile).
bool esperar_no_diario(Diario& d, const std::string& consulta, const std::string& esperado) {
  return teste::esperar_ate([&] { return teste::valor(d, consulta) == esperado; }, std::chrono::seconds(30));
}

// The body of a child: args = journal, job, card, drive 1, drive 2 (and what `preparar` reads after
// them). Copies the card to both drives through a fault-injecting seam that `preparar` arms.
int copiar_no_filho(const std::vector<std::string>& a,
                    const std::function<void(EsComFalhas&, Diario&, const std::vector<std::string>&)>& preparar) {
  if (a.size() < 5) return 2;
  auto d = abrir_diario_no_arquivo(a[0]);
  if (!d) return 3;
  auto t = carregar_trabalho(**d, a[1]);
  if (!t) return 4;
  auto destinos = std::make_shared<std::vector<DestinoDaExecucao>>();
  destinos->push_back({"d-1", "v-DISCO1", a[3], a[3] + "/Backups", nullptr, "", "Disco 1"});
  destinos->push_back({"d-2", "v-DISCO2", a[4], a[4] + "/Backups", nullptr, "", "Disco 2"});
  auto es = std::make_shared<EsComFalhas>();
  preparar(*es, **d, a);
  AndamentoBackup andamento;
  andamento.reivindicar(a[1]);
  copiar_midia({a[1], t->midias.at(0), a[2], *d, destinos, std::nullopt, es}, andamento,
               [] { return std::chrono::steady_clock::now(); });
  std::printf("terminou\n");
  std::fflush(stdout);
  return 0;
}

[[noreturn]] void anunciar_e_parar() {
  std::printf("pronto\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

// Child: the point is the sixth argument. Stops for good there, once a.jpg is verified on both
// drives and what the point needs besides holds in the journal.
int copiar_ate_parar(const std::vector<std::string>& args) {
  if (args.size() != 6) return 2;
  return copiar_no_filho(args, [](EsComFalhas& es, Diario& diario, const std::vector<std::string>& a) {
    auto parar = [&diario](const std::string& tambem) {
      return [&diario, tambem] {
        esperar_no_diario(diario, "SELECT COUNT(*) FROM copias WHERE rel='DCIM/a.jpg' AND estado='verificado'", "2");
        if (!tambem.empty()) esperar_no_diario(diario, tambem, "2");
        anunciar_e_parar();
      };
    };
    const std::string& ponto = a[5];
    if (ponto == "meio-da-gravacao") es.falhar({OpEs::escrever, "disco1/", 3, 5, false, parar("")});
    if (ponto == "depois-do-movimento") {
      // The folder flush after b.mov was moved into place on drive 1, before it is recorded.
      const std::string b_mov = a[3] + "/Backups/Ana & João/Cartão A/DCIM/b.mov";
      auto parar_ali = parar("");
      es.falhar({OpEs::sincronizar_pasta, "disco1/Backups/Ana & João/Cartão A/DCIM", 1, 0, true, [b_mov, parar_ali] {
                   if (::access(b_mov.c_str(), F_OK) == 0) parar_ali();
                 }});
    }
    if (ponto == "depois-de-gravado")
      es.falhar({OpEs::resumo, "b.mov", 1, 5, false,
                 parar("SELECT COUNT(*) FROM copias WHERE rel='DCIM/b.mov' AND estado IN ('gravado','verificado')")});
    if (ponto == "meio-do-manifesto") es.falhar({OpEs::renomear, ".raruziv-backup", 2, 5, false, parar("")});
  });
}
[[maybe_unused]] bool registrado = teste::registrar_filho("copiar-ate-parar", copiar_ate_parar);

TEST(MotorCopiaQueda, SigkillEmPontosMarcadosERetomada) {
  const std::string grande(17 << 20, 'v');  // three chunks
  for (std::string ponto : {"meio-da-gravacao", "depois-do-movimento", "depois-de-gravado", "meio-do-manifesto"}) {
    SCOPED_TRACE(ponto);
    Cena c;
    c.arquivo("DCIM/a.jpg", std::string(1000, 'a'));
    c.arquivo("DCIM/b.mov", grande);
    c.criar(2);
    int saida = -1;
    pid_t pid = teste::iniciar_filho("copiar-ate-parar",
                                     {(c.tmp / "jornal.sqlite").string(), c.trabalho, c.cartao.string(),
                                      c.discos[0].string(), c.discos[1].string(), ponto},
                                     &saida);
    ASSERT_GT(pid, 0);
    std::string linha = teste::ler_linha(saida);
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ::close(saida);
    ASSERT_EQ(linha, "pronto");
    ASSERT_TRUE(WIFSIGNALED(st));

    // What the journal says was verified before the crash is there and stays as it was.
    auto verificadas_antes = teste::linhas(*c.diario, "SELECT rel||'@'||destino_id FROM copias WHERE estado='verificado'");
    EXPECT_FALSE(verificadas_antes.empty());
    ComEsFalhas f(c);
    c.rodar();
    for (auto& l : c.estados()) EXPECT_TRUE(l.ends_with("=verificado")) << l;
    for (int d = 1; d <= 2; ++d)
      EXPECT_EQ(f.es->bytes_escritos(c.temporario(d, "DCIM/a.jpg").string()), 0u) << "a cópia verificada não é refeita";
    EXPECT_EQ(c.estado("DCIM/a.jpg", 1), "verificado||1");
    if (std::string(ponto) == "depois-de-gravado") {
      EXPECT_EQ(f.es->bytes_escritos(c.temporario(1, "DCIM/b.mov").string()), 0u)
          << "o que só precisava de releitura não é regravado";
      EXPECT_EQ(c.estado("DCIM/b.mov", 1), "verificado||1");
    }
    for (int d = 1; d <= 2; ++d) {
      EXPECT_EQ(ler(c.copia(d, "DCIM/b.mov")), grande);
      EXPECT_EQ(ler(c.copia(d, "DCIM/a.jpg")), std::string(1000, 'a'));
      int n = 0;
      for (auto& e : std::filesystem::directory_iterator(c.projeto(d) / "Cartão A" / "DCIM")) n += e.is_regular_file();
      EXPECT_EQ(n, 2) << "nada duplicado";
      EXPECT_TRUE(temporarios(c.discos[d - 1]).empty());
      std::string cmd = "cd '" + c.projeto(d).string() + "' && sha256sum -c --quiet '.raruziv-backup/" +
                        c.midia.id_midia + ".sha256' >/dev/null 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      EXPECT_TRUE(std::filesystem::exists(c.projeto(d) / ".raruziv-backup" / (c.midia.id_midia + ".json")));
    }
  }
}

// --- kill -9 in the middle of a batch of small files, written and not yet flushed.

constexpr int kPequenos = 240;
std::string nome_pequeno(int i) { return "DCIM/100EOS/IMG_" + std::to_string(1000 + i) + ".JPG"; }
std::string conteudo_pequeno(int i) { return std::string(3000 + 17 * i, static_cast<char>('A' + i % 26)); }

// Child: drive 1's writer waits after a hundred files until the first of them is verified, so that
// later files make batches of their own; the flush of the 150th file's batch never comes.
int copiar_pequenos_ate_o_flush(const std::vector<std::string>& args) {
  if (args.size() != 5) return 2;
  auto escritas = std::make_shared<std::atomic<int>>(0);
  return copiar_no_filho(args, [escritas](EsComFalhas& es, Diario& diario, const std::vector<std::string>&) {
    es.ao_escrever([&diario, escritas](const std::string& p, std::size_t) {
      if (p.find("disco1/") != std::string::npos && ++*escritas == 101)
        esperar_no_diario(diario, "SELECT COUNT(*)>0 FROM copias WHERE destino_id='d-1' AND estado='verificado'", "1");
    });
    es.falhar({OpEs::sincronizar, "disco1/", 150, 0, false, [] { anunciar_e_parar(); }});
  });
}
[[maybe_unused]] bool registrado_pequenos = teste::registrar_filho("copiar-pequenos-ate-o-flush", copiar_pequenos_ate_o_flush);

TEST(MotorCopiaQueda, SigkillNoMeioDeUmLoteDePequenosAntesDoFlush) {
  Cena c;
  for (int i = 0; i < kPequenos; ++i) c.arquivo(nome_pequeno(i), conteudo_pequeno(i));
  c.criar(2);
  int saida = -1;
  pid_t pid = teste::iniciar_filho("copiar-pequenos-ate-o-flush",
                                   {(c.tmp / "jornal.sqlite").string(), c.trabalho, c.cartao.string(),
                                    c.discos[0].string(), c.discos[1].string()},
                                   &saida);
  ASSERT_GT(pid, 0);
  std::string linha = teste::ler_linha(saida);
  ASSERT_TRUE(teste::matar_filho(pid, saida));
  ASSERT_EQ(linha, "pronto");

  // Before the crash: copies verified on drive 1 (earlier batches), none of the batch under way
  // recorded beyond "pendente", and every verified copy whole on its drive.
  auto verificadas = teste::linhas(*c.diario, "SELECT rel, destino_id FROM copias WHERE estado='verificado'");
  auto rel_de = [](const std::string& l) { return l.substr(0, l.find('|')); };
  int no_disco1 = 0;
  for (auto& l : verificadas) no_disco1 += l.ends_with("|d-1");
  EXPECT_GT(no_disco1, 0);
  EXPECT_FALSE(temporarios(c.discos[0]).empty()) << "um lote gravado, à espera do flush";
  EXPECT_EQ(c.estado(nome_pequeno(149), 1), "pendente||0");
  for (int i = 0; i < kPequenos; ++i)
    for (int d = 1; d <= 2; ++d)
      if (c.estado(nome_pequeno(i), d).starts_with("verificado")) {
        EXPECT_EQ(ler(c.copia(d, nome_pequeno(i))), conteudo_pequeno(i)) << i << "@" << d;
      }

  ComEsFalhas f(c);
  c.rodar();
  for (auto& l : c.estados()) EXPECT_TRUE(l.ends_with("=verificado")) << l;
  // What was verified is neither written again nor changed.
  for (auto& l : verificadas) {
    const std::string rel = rel_de(l);
    const int d = l.ends_with("|d-1") ? 1 : 2;
    EXPECT_EQ(f.es->bytes_escritos(c.temporario(d, rel).string()), 0u) << l;
    EXPECT_EQ(c.estado(rel, d), "verificado||1") << l;
  }
  for (int d = 1; d <= 2; ++d) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(c.projeto(d) / "Cartão A" / "DCIM" / "100EOS")) n += e.is_regular_file();
    EXPECT_EQ(n, kPequenos) << "nada duplicado nem perdido";
    for (int i = 0; i < kPequenos; ++i) EXPECT_EQ(ler(c.copia(d, nome_pequeno(i))), conteudo_pequeno(i)) << i;
    EXPECT_TRUE(temporarios(c.discos[d - 1]).empty());
    std::string cmd = "cd '" + c.projeto(d).string() + "' && sha256sum -c --quiet '.raruziv-backup/" +
                      c.midia.id_midia + ".sha256' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

}  // namespace
}  // namespace zelt::motor
