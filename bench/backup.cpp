// Figures of the copy engine against standard tools doing the same work in the same run: read the
// source once and write N copies ("cat … | tee"), "sync", then "sha256sum" of every copy with its
// cached pages dropped. Profiles of large, medium and small files, N = 1 and 2, on this machine's disk.
// Prints wall time, source throughput, bytes read from storage per byte of source, peak extra
// resident memory and efficiency = baseline time / engine time; for the small files also the time the
// engine spent in flushes and what its journal commits cost.
//
// Usage: bench_backup [folder] [scale]   (scale 1 = 4 × 256 MiB, 40 × 25 MB, 2,000 × 100 KB)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "motor/criacao.hpp"
#include "motor/trabalhador.hpp"
#include "plataforma/es.hpp"

using namespace zelt;
using namespace zelt::motor;
namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

double segundos_desde(Relogio::time_point t0) { return std::chrono::duration<double>(Relogio::now() - t0).count(); }

long rss_kb() {
  std::ifstream s("/proc/self/status");
  std::string k;
  long v = 0;
  while (s >> k)
    if (k == "VmRSS:" && (s >> v)) return v;
  return 0;
}

// Drops the cached pages of every file below `raiz`, so the next read comes from the device.
void esquecer_cache(const fs::path& raiz) {
  ::sync();
  for (auto& e : fs::recursive_directory_iterator(raiz)) {
    if (!e.is_regular_file()) continue;
    int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Times every flush the engine asks for (summed over its threads).
class EsCronometrada : public Es {
 public:
  std::atomic<long long> ns_flush{0};
  std::shared_ptr<Es> b = es_do_sistema();
  template <class F>
  auto medir(F&& f) {
    auto t0 = Relogio::now();
    auto r = f();
    ns_flush += std::chrono::duration_cast<std::chrono::nanoseconds>(Relogio::now() - t0).count();
    return r;
  }
  ResultadoEs<int> abrir(const std::string& c, int f, mode_t m) override { return b->abrir(c, f, m); }
  ResultadoEs<std::size_t> ler(int fd, void* d, std::size_t n) override { return b->ler(fd, d, n); }
  StatusEs escrever(int fd, const void* d, std::size_t n) override { return b->escrever(fd, d, n); }
  StatusEs sincronizar(int fd) override { return medir([&] { return b->sincronizar(fd); }); }
  StatusEs definir_mtime(int fd, const timespec& t) override { return b->definir_mtime(fd, t); }
  StatusEs fechar(int fd) override { return b->fechar(fd); }
  ResultadoEs<Movimento> mover_sem_substituir(const std::string& a, const std::string& c) override {
    return b->mover_sem_substituir(a, c);
  }
  StatusEs renomear(const std::string& a, const std::string& c) override { return b->renomear(a, c); }
  StatusEs remover(const std::string& c) override { return b->remover(c); }
  ResultadoEs<std::vector<std::string>> criar_pastas(const std::string& c, mode_t m) override { return b->criar_pastas(c, m); }
  StatusEs sincronizar_pasta(const std::string& p) override { return medir([&] { return b->sincronizar_pasta(p); }); }
  ResultadoEs<struct stat> metadados(const std::string& c, bool s) override { return b->metadados(c, s); }
  ResultadoEs<struct stat> metadados_do_aberto(int fd) override { return b->metadados_do_aberto(fd); }
  ResultadoEs<ResumoArquivo> resumo_sem_cache(const std::string& c) override { return b->resumo_sem_cache(c); }
  StatusEs sondar_leitura(const std::string& c) override { return b->sondar_leitura(c); }
  StatusEs remover_pasta(const std::string& p) override { return b->remover_pasta(p); }
  ResultadoEs<std::string> caminho_real(const std::string& c) override { return b->caminho_real(c); }
  ResultadoEs<ListagemDaPasta> listar_pasta(const std::string& p) override { return b->listar_pasta(p); }
  ResultadoEs<EspacoLivre> espaco_livre(const std::string& p) override { return b->espaco_livre(p); }
  std::uint64_t limite_de_nome(const std::string& p) override { return b->limite_de_nome(p); }
  bool distingue_maiusculas(const std::string& p, const std::string& s) override { return b->distingue_maiusculas(p, s); }
};

struct Perfil {
  std::string nome;
  int arquivos;
  std::size_t bytes;
};

void plantar(const fs::path& raiz, const Perfil& p) {
  std::vector<char> buf(p.bytes);
  for (int i = 0; i < p.arquivos; ++i) {
    fs::path pasta = raiz / "DCIM" / (std::to_string(100 + i / 500) + "EOS");
    if (i % 500 == 0) fs::create_directories(pasta);
    for (std::size_t k = 0; k < buf.size(); k += 4096) buf[k] = static_cast<char>(i * 31 + k);
    std::ofstream(pasta / ("F" + std::to_string(i) + ".CR3"), std::ios::binary).write(buf.data(), buf.size());
  }
}

struct Medida {
  double s = 0;
  double lidos_por_byte = 0;
  double pico_mb = 0;
};

// Samples the resident memory while `f` runs.
template <class F>
Medida medir(std::size_t bytes_origem, bool filhos, F&& f) {
  std::atomic<bool> fim{false};
  long base = rss_kb(), pico = base;
  std::thread amostra([&] {
    while (!fim) {
      pico = std::max(pico, rss_kb());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  rusage r0{};
  getrusage(filhos ? RUSAGE_CHILDREN : RUSAGE_SELF, &r0);
  auto t0 = Relogio::now();
  f();
  Medida m;
  m.s = segundos_desde(t0);
  fim = true;
  amostra.join();
  rusage r1{};
  getrusage(filhos ? RUSAGE_CHILDREN : RUSAGE_SELF, &r1);
  m.lidos_por_byte = (static_cast<double>(r1.ru_inblock - r0.ru_inblock) * 512.0) / static_cast<double>(bytes_origem);
  m.pico_mb = filhos ? static_cast<double>(r1.ru_maxrss) / 1024.0 : static_cast<double>(pico - base) / 1024.0;
  return m;
}

// Runs a shell command without copying this process's memory (so the children's peak memory is theirs).
int rodar(const std::string& cmd) {
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zelt-bench-backup";
  double escala = argc > 2 ? std::atof(argv[2]) : 1.0;
  fs::remove_all(base);
  fs::create_directories(base);
  std::vector<Perfil> perfis = {
      {"grandes", std::max(1, static_cast<int>(4 * escala)), 256u << 20},
      {"medios", std::max(1, static_cast<int>(40 * escala)), 25'000'000},
      {"pequenos", std::max(1, static_cast<int>(2000 * escala)), 100'000},
  };
  auto cronometro = std::make_shared<EsCronometrada>();

  for (auto& p : perfis) {
    fs::path origem = base / ("origem-" + p.nome);
    plantar(origem, p);
    std::size_t total = static_cast<std::size_t>(p.arquivos) * p.bytes;
    for (int n = 1; n <= 2; ++n) {
      const std::string rotulo = p.nome + "_n" + std::to_string(n);
      // Engine.
      fs::path trab = base / ("motor-" + rotulo);
      fs::create_directories(trab);
      auto d = abrir_diario_no_arquivo((trab / "jornal.sqlite").string());
      if (!d) return std::fprintf(stderr, "%s\n", d.erro().c_str()), 1;
      EntradaDeCriacao e;
      e.projeto_id = "p";
      e.pasta_trabalho = "Projeto";
      e.midias.push_back({"v-ORIGEM", "", origem.string(), "CARTAO", ""});
      auto destinos = std::make_shared<std::vector<DestinoDaExecucao>>();
      for (int i = 1; i <= n; ++i) {
        fs::path dd = trab / ("d" + std::to_string(i));
        fs::create_directories(dd);
        e.destinos.push_back({"d-" + std::to_string(i), "v-D" + std::to_string(i), "D", dd.string(), ""});
        destinos->push_back({"d-" + std::to_string(i), "v-D" + std::to_string(i), trab.string(), dd.string(), nullptr});
      }
      OpcoesDeCriacao o;
      o.do_sistema = [](std::string_view, bool) { return false; };
      auto id = criar_trabalho(*es_do_sistema(), **d, e, o);
      if (!id) return std::fprintf(stderr, "%s\n", id.erro().c_str()), 1;
      auto t = carregar_trabalho(**d, *id);
      AndamentoBackup andamento;
      andamento.reivindicar(*id);
      esquecer_cache(origem);
      cronometro->ns_flush = 0;
      Medida motor = medir(total, false, [&] {
        copiar_midia({*id, t->midias.at(0), origem.string(), *d, destinos, std::nullopt, cronometro}, andamento,
                     [] { return Relogio::now(); });
      });
      double flush_s = static_cast<double>(cronometro->ns_flush.load()) / 1e9;
      // Journal commits of the same run, timed apart: the state updates one file's copies need.
      double diario_s = 0;
      if (p.nome == "pequenos") {
        auto arqs = arquivos_da_midia(**d, *id, "v-ORIGEM");
        std::string rel = arqs && !arqs->empty() ? arqs->front().rel : "";
        auto t0 = Relogio::now();
        for (int k = 0; k < 200; ++k)
          (void)gravar_estado_da_copia(**d, *id, "v-ORIGEM", rel, "d-1", "verificado", "", std::nullopt);
        // Per file: one hash update, and per copy "gravado" then "verificado".
        diario_s = segundos_desde(t0) / 200.0 * static_cast<double>(p.arquivos) * (1 + 2 * n);
      }
      fs::remove_all(trab);

      // Baseline with standard tools.
      fs::path bl = base / ("base-" + rotulo);
      std::vector<fs::path> copias;
      for (int i = 1; i <= n; ++i) fs::create_directories(bl / ("d" + std::to_string(i)));
      std::string lista = (bl / "lista").string();
      {
        std::ofstream l(lista);
        for (auto& f : fs::recursive_directory_iterator(origem))
          if (f.is_regular_file()) l << f.path().string() << "\n";
      }
      std::string alvos;
      for (int i = 1; i <= n; ++i) alvos += " " + aspas((bl / ("d" + std::to_string(i))).string()) + "/\"$(basename \"$f\")\"";
      std::string copiar = "while IFS= read -r f; do cat \"$f\" | tee" + alvos + " >/dev/null; done < " + aspas(lista) +
                           " && sync";
      std::string conferir = "find " + aspas(bl.string()) + " -name '*.CR3' -print0 | xargs -0 sha256sum >/dev/null";
      esquecer_cache(origem);
      Medida basem{};
      Medida b1 = medir(total, true, [&] {
        if (rodar(copiar) != 0) std::fprintf(stderr, "cópia de base falhou\n");
      });
      esquecer_cache(bl);
      Medida b2 = medir(total, true, [&] {
        if (rodar(conferir) != 0) std::fprintf(stderr, "conferência de base falhou\n");
      });
      basem.s = b1.s + b2.s;
      basem.lidos_por_byte = b1.lidos_por_byte + b2.lidos_por_byte;
      fs::remove_all(bl);

      double mb = static_cast<double>(total) / 1e6;
      std::printf("%s_motor_tempo: %.2f s\n", rotulo.c_str(), motor.s);
      std::printf("%s_motor_vazao_origem: %.1f MB/s\n", rotulo.c_str(), mb / motor.s);
      std::printf("%s_motor_lidos_por_byte: %.2f B/B\n", rotulo.c_str(), motor.lidos_por_byte);
      std::printf("%s_motor_memoria_pico: %.1f MB\n", rotulo.c_str(), motor.pico_mb);
      std::printf("%s_base_tempo: %.2f s\n", rotulo.c_str(), basem.s);
      std::printf("%s_base_vazao_origem: %.1f MB/s\n", rotulo.c_str(), mb / basem.s);
      std::printf("%s_base_lidos_por_byte: %.2f B/B\n", rotulo.c_str(), basem.lidos_por_byte);
      std::printf("%s_eficiencia: %.2f x\n", rotulo.c_str(), basem.s / motor.s);
      std::printf("%s_motor_tempo_em_flush: %.2f s\n", rotulo.c_str(), flush_s);
      if (diario_s > 0) std::printf("%s_motor_tempo_em_commits_estimado: %.2f s\n", rotulo.c_str(), diario_s);
      std::fflush(stdout);
    }
    fs::remove_all(origem);
  }
  fs::remove_all(base);
  return 0;
}
