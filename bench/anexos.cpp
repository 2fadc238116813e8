// Storing and reading back attachments of 1, 25 and 200 MB (MiB), against `cp` + `sha256sum` + `sync`
// of the same file in the same run, and the peak resident memory of the process while it stores the
// 200 MB one. Usage: bench_anexos [folder] (default: a new folder under the current one, so that the
// figures come from a real disk rather than a memory file system).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arquivos/cofre.hpp"
#include "banco/abrir_banco.hpp"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

std::vector<std::uint8_t> conteudo(std::size_t n, unsigned semente) {
  std::vector<std::uint8_t> v(n);
  std::uint64_t x = 0x9E3779B97F4A7C15ull * (semente + 1);
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return v;
}

double segundos(Relogio::time_point a, Relogio::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Resident memory figures of this process, in kB ("VmRSS", "VmHWM").
long memoria_kb(const char* chave) {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind(chave, 0) == 0) return std::strtol(linha.c_str() + std::string(chave).size() + 1, nullptr, 10);
  return -1;
}

// Resets the peak resident memory to the current one.
bool zerar_pico() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f.flush());
}

double executar(const std::string& comando) {
  auto t0 = Relogio::now();
  int rc = std::system(comando.c_str());
  auto t1 = Relogio::now();
  if (rc != 0) std::fprintf(stderr, "falhou: %s\n", comando.c_str());
  return segundos(t0, t1);
}

std::string aspas(const fs::path& p) { return "'" + p.string() + "'"; }

// Drops a file's cached pages, so that the next read of it comes from the device.
void esfriar(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  std::string modelo = (base / "bench-anexos-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path pasta = modelo;
  const double mb = 1024.0 * 1024.0;

  struct Tamanho {
    const char* nome;
    std::size_t bytes;
  } tamanhos[] = {{"1MB", 1u << 20}, {"25MB", 25u << 20}, {"200MB", 200u << 20}};

  unsigned semente = 0;
  for (const auto& t : tamanhos) {
    fs::path estudio = pasta / t.nome;
    fs::create_directories(estudio);
    auto banco = zelt::abrir_banco(estudio.string());
    if (!banco) {
      std::fprintf(stderr, "%s\n", banco.erro().c_str());
      return 1;
    }
    auto c = conteudo(t.bytes, ++semente);
    fs::path origem = pasta / (std::string("origem-") + t.nome);
    {
      std::ofstream f(origem, std::ios::binary);
      f.write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size()));
    }
    std::system("sync");

    // Baseline: copy, hash and flush the same bytes with the system's tools.
    double base_gravar =
        executar("cp " + aspas(origem) + " " + aspas(pasta / "copia") + " && sha256sum " + aspas(pasta / "copia") +
                 " >/dev/null && sync");
    esfriar(pasta / "copia");
    double base_ler = executar("sha256sum " + aspas(pasta / "copia") + " >/dev/null");

    long antes_kb = memoria_kb("VmRSS");
    bool pico_ok = zerar_pico();
    auto t0 = Relogio::now();
    auto g = zelt::guardar_anexo(*zelt::es_do_sistema(), *banco, estudio.string(), t.nome, "application/octet-stream", c);
    auto t1 = Relogio::now();
    long pico_kb = memoria_kb("VmHWM");
    if (!g) {
      std::fprintf(stderr, "%s\n", g.erro().c_str());
      return 1;
    }
    c.clear();
    c.shrink_to_fit();

    esfriar(estudio / "arquivos" / g->id);  // both reads come from the device
    auto t2 = Relogio::now();
    auto lido = zelt::localizar_anexo(*zelt::es_do_sistema(), estudio.string(), g->id);
    auto t3 = Relogio::now();
    if (!lido || lido->size() != t.bytes) {
      std::fprintf(stderr, "leitura falhou\n");
      return 1;
    }

    double n = static_cast<double>(t.bytes) / mb;
    double gravar = n / segundos(t0, t1), ler = n / segundos(t2, t3);
    double ref_gravar = n / base_gravar, ref_ler = n / base_ler;
    std::printf("anexos_guardar_%s: %.1f MB/s\n", t.nome, gravar);
    std::printf("base_cp_sha256sum_sync_%s: %.1f MB/s\n", t.nome, ref_gravar);
    std::printf("anexos_guardar_%s_razao: %.2f x\n", t.nome, gravar / ref_gravar);
    std::printf("anexos_ler_%s: %.1f MB/s\n", t.nome, ler);
    std::printf("base_sha256sum_frio_%s: %.1f MB/s\n", t.nome, ref_ler);
    std::printf("anexos_ler_%s_razao: %.2f x\n", t.nome, ler / ref_ler);
    if (t.bytes == (200u << 20) && pico_ok) {
      // The content is already resident before the store: the growth is what the store adds.
      std::printf("anexos_memoria_antes_de_guardar_%s: %.1f MB\n", t.nome, antes_kb / 1024.0);
      std::printf("anexos_pico_memoria_guardar_%s: %.1f MB\n", t.nome, pico_kb / 1024.0);
      std::printf("anexos_acrescimo_memoria_guardar_%s: %.1f MB\n", t.nome, (pico_kb - antes_kb) / 1024.0);
    }
    fs::remove(origem);
    fs::remove(pasta / "copia");
  }
  std::error_code ec;
  fs::remove_all(pasta, ec);
  return 0;
}
