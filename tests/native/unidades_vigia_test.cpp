// Drive watching: bursts fold into one listing, only signature changes emit, the time-out and a
// missing notifier still catch changes, and the listener hears a real mount.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "apoio/filhos.hpp"
#include "apoio/unidades_apoio.hpp"
#include "plataforma/avisos_discos.hpp"
#include "unidades/listagem.hpp"
#include "unidades/vigia.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

// Runs the watcher on a thread over a fake source. The burst pause is a gate the test opens.
class VigiaDeTeste {
 public:
  explicit VigiaDeTeste(std::chrono::milliseconds tempo_limite = std::chrono::hours(1)) {
    OpcoesVigia o;
    o.tempo_limite = tempo_limite;
    o.rajada = 400ms;
    o.listar = [this] {
      auto l = listar_volumes(fonte);
      listagens.fetch_add(1);
      return l;
    };
    o.emitir = [this] { emissoes.fetch_add(1); };
    o.continuar = [this] { return !parar.load(); };
    o.dormir = [this, tempo_limite](std::chrono::milliseconds d) {
      if (d == 400ms) {
        std::unique_lock<std::mutex> l(mu);
        em_pausa = true;
        cv.notify_all();
        cv.wait(l, [&] { return liberar || parar.load(); });
        liberar = false;
        em_pausa = false;
      } else {
        EXPECT_EQ(d, tempo_limite);
      }
    };
    thread = std::thread([this, o] { vigiar_unidades(canal, o); });
    EXPECT_TRUE(teste::esperar_ate([&] { return listagens.load() >= 1; }));
  }
  ~VigiaDeTeste() {
    parar = true;
    {
      std::lock_guard<std::mutex> l(mu);
      cv.notify_all();
    }
    canal.enviar();
    thread.join();
  }
  bool esperar_pausa() {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, 10s, [&] { return em_pausa; });
  }
  void soltar() {
    std::lock_guard<std::mutex> l(mu);
    liberar = true;
    cv.notify_all();
  }
  // One notice, the pause released, and the listing it causes awaited.
  void aviso_completo() {
    int antes = listagens.load();
    canal.enviar();
    ASSERT_TRUE(esperar_pausa());
    soltar();
    ASSERT_TRUE(teste::esperar_ate([&] { return listagens.load() == antes + 1; }));
  }

  FonteFake fonte;
  CanalAvisos canal;
  std::atomic<int> listagens{0}, emissoes{0};
  std::atomic<bool> parar{false};
  std::mutex mu;
  std::condition_variable cv;
  bool em_pausa = false, liberar = false;
  std::thread thread;
};

TEST(UnidadesVigia, RajadaDeAvisosDaUmaListagemEUmEvento) {
  teste::PastaTempUnidades t;
  VigiaDeTeste v;
  v.canal.enviar();
  ASSERT_TRUE(v.esperar_pausa());
  // Notices that arrive during the pause are folded into the same listing.
  for (int i = 0; i < 5; ++i) v.canal.enviar();
  v.fonte.adicionar(volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0001"));
  v.soltar();
  ASSERT_TRUE(teste::esperar_ate([&] { return v.listagens.load() == 2; }));
  EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 1; }));
  EXPECT_FALSE(v.canal.tentar_receber());  // every notice was drained
  EXPECT_EQ(v.listagens.load(), 2);
  EXPECT_EQ(v.emissoes.load(), 1);
}

TEST(UnidadesVigia, SoMudancasDaAssinaturaEmitem) {
  teste::PastaTempUnidades t;
  VigiaDeTeste v;
  const std::string c = t.pasta("c");
  v.fonte.adicionar(volume_cartao_sd(c, "EOS", "AAAA-0002"));
  // The first change is judged against the listing taken at start.
  v.aviso_completo();
  EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 1; }));

  struct Passo {
    const char* nome;
    std::function<void(VolumeBruto&)> mudar;
    int emite;
  } passos[] = {
      {"espaço livre", [](VolumeBruto& x) { x.livre -= 1000; }, 0},
      {"capacidade e flags", [](VolumeBruto& x) { x.capacidade += 1, x.descricao->ejetavel = false; }, 0},
      {"novo rótulo", [](VolumeBruto& x) { x.descricao->nome_volume = "EOS R5"; }, 1},
      {"remontado somente leitura", [](VolumeBruto& x) { x.somente_leitura = true; }, 1},
      {"nada mudou", [](VolumeBruto&) {}, 0},
  };
  for (const auto& p : passos) {
    int antes = v.emissoes.load();
    ASSERT_TRUE(v.fonte.alterar(c, p.mudar));
    v.aviso_completo();
    // The emission comes after the listing on the watcher's thread.
    EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == antes + p.emite; })) << p.nome;
  }
  v.fonte.remover(c);
  v.aviso_completo();
  EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 4; }));
}

// A listing that fails is passed over: the drives did not go because their table could not be read.
TEST(UnidadesVigia, ListagemQueFalhaNaoEmite) {
  teste::PastaTempUnidades t;
  VigiaDeTeste v;
  v.fonte.adicionar(volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0005"));
  v.aviso_completo();
  ASSERT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 1; }));
  v.fonte.falhar("a tabela de montagens veio vazia");
  v.aviso_completo();
  v.aviso_completo();
  v.fonte.falhar(std::nullopt);
  v.aviso_completo();  // the same drives as before the failures
  v.fonte.adicionar(volume_cartao_sd(t.pasta("d"), "EOS2", "AAAA-0006"));
  v.aviso_completo();
  EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 2; }));
  EXPECT_EQ(v.emissoes.load(), 2);
}

TEST(UnidadesVigia, SemAvisosConfereAoFimDoTempoLimite) {
  teste::PastaTempUnidades t;
  VigiaDeTeste v(1ms);
  v.fonte.adicionar(volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0003"));
  EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 1; }));
}

TEST(UnidadesVigia, SemRemetenteContinuaConferindo) {
  teste::PastaTempUnidades t;
  VigiaDeTeste v(1ms);
  v.canal.fechar();
  v.fonte.adicionar(volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0004"));
  EXPECT_TRUE(teste::esperar_ate([&] { return v.emissoes.load() == 1; }));
  int n = v.listagens.load();
  EXPECT_TRUE(teste::esperar_ate([&] { return v.listagens.load() > n + 2; }));
  EXPECT_EQ(v.emissoes.load(), 1);
}

TEST(UnidadesVigia, AssinaturasOrdenadasEmBytes) {
  ListaUnidades l;
  Unidade a, b;
  a.id = "v-b", a.caminho = "/m/b", a.nome_volume = "B";
  b.id = "v-a", b.caminho = "/m/a", b.nome_volume = "a", b.somente_leitura = true;
  l.unidades = {a, b};
  EXPECT_EQ(assinaturas_das_unidades(l), (std::vector<std::string>{"v-a|/m/a|a|true", "v-b|/m/b|B|false"}));
}

// In a private mount namespace, a tmpfs mounted after the listener started reaches it as a notice.
[[maybe_unused]] bool filho_avisos = teste::registrar_filho("unidades-avisos", [](const std::vector<std::string>& a) {
  if (unshare(CLONE_NEWNS) != 0) return 77;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  std::atomic<int> avisos{0};
  std::thread([&] { escutar_avisos_de_discos([&] { avisos.fetch_add(1); }); }).detach();
  // The listener may not have opened the table yet: mount and unmount until a notice arrives.
  bool ok = false;
  for (int i = 0; i < 50 && !ok; ++i) {
    if (mount("tmpfs", a.at(0).c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    umount(a.at(0).c_str());
    ok = teste::esperar_ate([&] { return avisos.load() > 0; }, 200ms);
  }
  std::_Exit(ok ? 0 : 1);
});

TEST(UnidadesVigia, OuvinteOuveUmaMontagemReal) {
  teste::PastaTempUnidades t;
  pid_t pid = teste::iniciar_filho("unidades-avisos", {t.pasta("m")}, nullptr);
  ASSERT_GT(pid, 0);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "sem permissão para montar num namespace próprio (é preciso root)";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
}  // namespace zelt
