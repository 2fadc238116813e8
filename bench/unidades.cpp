// The drive listing with 30 mounts (tmpfs and ext4 images on loop devices) against reading the mount
// table alone, and the watcher's event latency after a mount (notice, 400 ms burst pause, listing).
// Runs in a private mount namespace; needs root and prints nothing but a note when it cannot.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/avisos_discos.hpp"
#include "plataforma/montagens.hpp"
#include "unidades/listagem.hpp"
#include "unidades/vigia.hpp"

using Relogio = std::chrono::steady_clock;

namespace {

// Converts a steady_clock duration to fractional milliseconds.
double ms(Relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs a shell command with stderr discarded and returns true only when pclose reports exit status
// 0; stdout, minus trailing newlines, goes to saida if given, so "losetup --show" yields a bare
// device path.
bool rodar(const std::string& cmd, std::string* saida = nullptr) {
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return false;
  std::string s;
  char buf[256];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) s.append(buf, n);
  int st = pclose(p);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  if (saida) *saida = s;
  return st == 0;
}

// Times f `vezes` times and returns the sorted element at size/2; for 30 runs that is the 16th
// smallest. `vezes` must be at least 1.
template <class F>
double mediana_ms(int vezes, F f) {
  std::vector<double> v;
  for (int i = 0; i < vezes; ++i) {
    auto a = Relogio::now();
    f();
    v.push_back(ms(Relogio::now() - a));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // Order matters: the private copy of the mount table first, then / made recursively private so
  // the mounts below stay out of the host's namespace, then a tmpfs over /mnt to hold images and
  // mount points.
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/mnt", "tmpfs", 0, "size=64m") != 0) {
    std::fprintf(stderr, "bench_unidades: precisa de root e de um namespace de montagem próprio\n");
    return 0;
  }
  // 6 ext4 images plus 24 tmpfs make the 30 mounts being listed.
  const int imagens = 6, tmpfs = 24;
  std::vector<std::string> lacos;
  for (int i = 0; i < imagens; ++i) {
    std::string img = "/mnt/img" + std::to_string(i), ponto = "/mnt/disco" + std::to_string(i), laco;
    std::filesystem::create_directories(ponto);
    // Makes a 2 MiB file, formats it ext4 labelled D<i>, attaches it to the first free loop device
    // and mounts it; a failed image is skipped, and its loop device is detached if one was
    // attached.
    if (!rodar("truncate -s 2M " + img + " && mkfs.ext4 -q -L D" + std::to_string(i) + " " + img) ||
        !rodar("losetup -f --show " + img, &laco) || !rodar("mount -t ext4 " + laco + " " + ponto)) {
      std::fprintf(stderr, "bench_unidades: imagem %d não montou\n", i);
      if (!laco.empty()) rodar("losetup -d " + laco);
      continue;
    }
    lacos.push_back(laco);
  }
  for (int i = 0; i < tmpfs; ++i) {
    std::string ponto = "/mnt/ram" + std::to_string(i);
    std::filesystem::create_directories(ponto);
    // The result is ignored; a failed mount only lowers the count n printed below.
    mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=1m");
  }
  auto fonte = zelt::fonte_do_sistema(zelt::es_do_sistema());
  // An untimed first listing supplies the unit count and shows its error.
  auto listada = zelt::listar_volumes(*fonte);
  if (!listada) std::fprintf(stderr, "%s\n", listada.erro().c_str());
  std::size_t n = listada ? listada->unidades.size() : 0;
  double lista = mediana_ms(30, [&] { (void)zelt::listar_volumes(*fonte); });
  auto es = zelt::es_do_sistema();
  double tabela = mediana_ms(30, [&] {
    if (auto t = zelt::ler_tabela_de_montagens(*es)) zelt::ler_mountinfo(*t);
  });
  std::printf("listar_volumes_%zu_unidades: %.2f ms\n", n, lista);
  std::printf("ler_tabela_de_montagens: %.3f ms\n", tabela);
  std::printf("listar_volumes_sobre_tabela: %.1f x\n", tabela > 0 ? lista / tabela : 0.0);

  // Watcher latency: the real listener and watcher, timed from a mount to the event.
  zelt::CanalAvisos canal;
  // Steady-clock ticks at the watcher's last emit; 0 means none since the reset before each mount.
  std::atomic<long long> emitido{0};
  // Both threads are detached and never joined; _Exit at the end ends them.
  std::thread([&] { zelt::escutar_avisos_de_discos([&] { canal.enviar(); }); }).detach();
  std::thread([&] {
    zelt::OpcoesVigia o;
    o.emitir = [&] { emitido = Relogio::now().time_since_epoch().count(); };
    zelt::vigiar_unidades(canal, o);
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both threads at their waits
  std::vector<double> latencias;
  for (int i = 0; i < 3; ++i) {
    std::string ponto = "/mnt/nova" + std::to_string(i);
    std::filesystem::create_directories(ponto);
    emitido = 0;
    auto a = Relogio::now();
    mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=1m");
    while (emitido == 0 && Relogio::now() - a < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both values are ticks since the same clock epoch, so the difference is the time from just
    // before the mount to the emit: an emit 430 ms after `a` gives 430.
    if (emitido != 0) latencias.push_back(ms(Relogio::duration(emitido.load()) - a.time_since_epoch()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!latencias.empty()) {
    std::sort(latencias.begin(), latencias.end());
    // With three samples this is the middle one; with two, the larger.
    std::printf("vigia_evento_apos_montagem: %.0f ms\n", latencias[latencias.size() / 2]);
    // A fixed figure, not measured here.
    std::printf("vigia_pausa_de_rajada: 400 ms\n");
  }
  // The ext4 mounts are undone before their loop devices are detached; the tmpfs mounts are left
  // with the private namespace.
  for (int i = 0; i < imagens; ++i) umount(("/mnt/disco" + std::to_string(i)).c_str());
  for (const auto& l : lacos) rodar("losetup -d " + l);
  std::fflush(stdout);
  // _Exit runs no destructors or exit handlers while the detached threads still run, and flushes
  // nothing, hence the fflush above.
  std::_Exit(0);
}
