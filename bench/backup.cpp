// Figures of the copy engine against the storage's own pipelined limit, measured with dd in the same
// run: max(cold read of the card, slowest write + fsync of the same bytes to the destinations, all at
// once) + slowest cold re-read (O_DIRECT) of those bytes, all at once. Two cards (a few large files;
// thousands of small files) × 1, 2 and 3 destinations, each destination its own ext4 image on a loop
// device. Prints, per cell, the engine's time (and its threads' processor time), the limit, their
// ratio (limit / engine: 1 is the storage's own speed), and from /proc/diskstats the bytes read from
// the card's device and written to each destination's device per byte of the card (the job's writes,
// flushed to the end).
//
// What bounds the figures: the destination images lie on the disk under the given folder, attached
// with direct I/O, so the host's page cache is not in the way and dd and the engine both meet that
// disk. The card image lies in memory (/dev/shm): a card reader is not the destinations' disk, and the
// card is read once either way. Caches are dropped before every timed step. The journal lies in memory
// too (the system disk is not a destination). Needs root and loop devices; says so and stops without.
//
// Each cell runs the engine and measures the limit in turn, three times by default, and prints the
// medians and each turn's ratio: a cell lasts a second or two, so one turn of dd alone varies a lot.
//
// Usage: bench_backup [folder on the disk to measure] [scale] [turns] [cells]
//   scale 1: 4 × 118 MiB; 4,000 × 100 KB. cells: labels to run, e.g. "grandes_n1,pequenos_n1" (all by default)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "motor/criacao.hpp"
#include "motor/trabalhador.hpp"
#include "plataforma/es.hpp"

using namespace zelt;
using namespace zelt::motor;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

double segundos_desde(Cronometro::time_point t0) { return std::chrono::duration<double>(Cronometro::now() - t0).count(); }

std::string aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

bool rodar(const std::string& cmd, std::string* saida = nullptr) {
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  std::string s;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) s.append(buf, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (saida) *saida = s;
  return pclose(p) == 0;
}

// Runs the commands at once and waits for all; false when any failed.
bool rodar_juntos(const std::vector<std::string>& cmds) {
  std::vector<pid_t> pids;
  for (auto& c : cmds) {
    const char* argv[] = {"/bin/sh", "-c", c.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t p : pids) {
    int st = 0;
    waitpid(p, &st, 0);
    ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  return ok;
}

// Processor time of this process so far (every thread, user and system; dd runs in children).
double cpu_do_processo() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void esquecer_caches() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

std::string carga() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Sectors read and written by a block device so far (from /proc/diskstats), in bytes.
struct Contadores {
  std::uint64_t lidos = 0, gravados = 0;
};
Contadores contadores(const std::string& dispositivo) {
  std::ifstream f("/proc/diskstats");
  std::string linha;
  const std::string nome = fs::path(dispositivo).filename().string();
  while (std::getline(f, linha)) {
    std::istringstream in(linha);
    std::string maj, min, n;
    std::uint64_t v[8] = {};
    in >> maj >> min >> n;
    if (n != nome) continue;
    for (auto& x : v) in >> x;
    return {v[2] * 512, v[6] * 512};
  }
  return {};
}

// An ext4 image attached to a loop device and mounted.
struct Imagem {
  std::string arquivo, ponto, laco;
  bool montada = false;

  bool criar(const std::string& arq, const std::string& pt, std::uint64_t bytes, bool direta) {
    arquivo = arq;
    ponto = pt;
    fs::create_directories(ponto);
    // A destination's image is written whole now: otherwise the first turn to reach a region of it
    // (always the engine's, dd comes after it) pays for the host's file system allocating its blocks.
    const std::string mib = std::to_string((bytes + (1u << 20) - 1) >> 20);
    if (!rodar(direta ? "dd if=/dev/zero of=" + aspas(arquivo) + " bs=1M conv=fsync status=none count=" + mib
                      : "truncate -s " + std::to_string(bytes) + " " + aspas(arquivo)))
      return false;
    if (!rodar(std::string("losetup -f --show ") + (direta ? "--direct-io=on " : "") + aspas(arquivo), &laco))
      return false;
    return formatar();
  }
  // A new file system (every table written now, not lazily in the background) mounted empty.
  bool formatar() {
    if (montada) rodar("umount " + aspas(ponto));
    montada = false;
    if (!rodar("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0,nodiscard " + laco)) return false;
    if (!rodar("mount -t ext4 " + laco + " " + aspas(ponto))) return false;
    montada = true;
    return true;
  }
  ~Imagem() {
    if (montada) rodar("umount " + aspas(ponto));
    if (!laco.empty()) rodar("losetup -d " + laco);
    std::error_code ec;
    if (!arquivo.empty()) fs::remove(arquivo, ec);
  }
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

// One run of the engine: the card's one medium to the first `n` destinations. Its time, and in `cpu`
// the processor time its threads took.
double rodar_motor(const fs::path& jornal, const Imagem& cartao, std::vector<Imagem>& destinos, int n, double& cpu) {
  auto d = abrir_diario_no_arquivo(jornal.string());
  if (!d) {
    std::fprintf(stderr, "%s\n", d.erro().c_str());
    std::exit(1);
  }
  EntradaDeCriacao e;
  e.projeto_id = "p";
  e.pasta_trabalho = "Projeto";
  e.midias.push_back({"v-CARTAO", "", cartao.ponto, "CARTAO", ""});
  auto execucao = std::make_shared<std::vector<DestinoDaExecucao>>();
  for (int i = 0; i < n; ++i) {
    const std::string id = "d-" + std::to_string(i + 1);
    e.destinos.push_back({id, "v-D" + std::to_string(i + 1), "D", destinos[i].ponto, ""});
    execucao->push_back({id, "v-D" + std::to_string(i + 1), destinos[i].ponto, destinos[i].ponto, nullptr, "ext4", "D"});
  }
  OpcoesDeCriacao o;
  o.do_sistema = [](std::string_view nome, bool) { return nome == "lost+found"; };
  auto id = criar_trabalho(*es_do_sistema(), **d, e, instante_atual(), o);
  if (!id) {
    std::fprintf(stderr, "%s\n", id.erro().c_str());
    std::exit(1);
  }
  auto t = carregar_trabalho(**d, *id);
  AndamentoBackup andamento;
  andamento.reivindicar(*id);
  esquecer_caches();
  const double cpu0 = cpu_do_processo();
  auto t0 = Cronometro::now();
  copiar_midia({*id, t->midias.at(0), cartao.ponto, *d, execucao, std::nullopt, es_do_sistema()}, andamento,
               [] { return Cronometro::now(); });
  const double s = segundos_desde(t0);
  cpu = cpu_do_processo() - cpu0;
  auto resto = (*d)->com_conexao(
      [](sqlite::Conexao& c) { return c.consultar_inteiro("SELECT COUNT(*) FROM copias WHERE estado<>'verificado'"); });
  if (!resto || *resto != 0) std::fprintf(stderr, "bench_backup: cópias não verificadas ao fim do motor\n");
  return s;
}

// One turn of a cell: the engine's time, then the storage's own steps with the engine's copies gone,
// and the bytes the engine read from the card's device and wrote to each destination's.
struct Medida {
  double motor = 0, cpu = 0, leitura = 0, escrita = 0, releitura = 0;
  std::uint64_t lido = 0;
  std::vector<std::uint64_t> gravado;
  double limite() const { return std::max(leitura, escrita) + releitura; }
};

Medida medir_celula(const Imagem& cartao, std::vector<Imagem>& destinos, int n, const std::string& blocos,
                    const fs::path& memoria) {
  Medida m;
  for (int i = 0; i < n; ++i) destinos[i].formatar();
  fs::remove_all(memoria / "jornal");
  fs::create_directories(memoria / "jornal");
  Contadores c0 = contadores(cartao.laco);
  std::vector<Contadores> d0;
  for (int i = 0; i < n; ++i) d0.push_back(contadores(destinos[i].laco));
  m.motor = rodar_motor(memoria / "jornal" / NOME_DO_DIARIO, cartao, destinos, n, m.cpu);
  for (int i = 0; i < n; ++i) rodar("sync -f " + aspas(destinos[i].ponto));  // anything the job left unwritten
  m.lido = contadores(cartao.laco).lidos - c0.lidos;
  for (int i = 0; i < n; ++i) m.gravado.push_back(contadores(destinos[i].laco).gravados - d0[i].gravados);

  for (int i = 0; i < n; ++i) destinos[i].formatar();
  esquecer_caches();
  auto t0 = Cronometro::now();
  rodar("dd if=" + cartao.laco + " of=/dev/null bs=8M iflag=direct status=none count=" + blocos);
  m.leitura = segundos_desde(t0);
  std::vector<std::string> gravar, reler;
  for (int i = 0; i < n; ++i) {
    const std::string arq = aspas(destinos[i].ponto + "/limite.bin");
    gravar.push_back("dd if=/dev/zero of=" + arq + " bs=8M conv=fsync status=none count=" + blocos);
    reler.push_back("dd if=" + arq + " of=/dev/null bs=8M iflag=direct status=none");
  }
  esquecer_caches();
  t0 = Cronometro::now();
  rodar_juntos(gravar);
  m.escrita = segundos_desde(t0);
  esquecer_caches();
  t0 = Cronometro::now();
  rodar_juntos(reler);
  m.releitura = segundos_desde(t0);
  return m;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t k = v.size() / 2;
  return v.size() % 2 ? v[k] : (v[k - 1] + v[k]) / 2;
}

const char* limitada_por(double leitura, double escrita, double releitura) {
  const bool gravacao = escrita >= leitura;
  if (releitura >= std::max(leitura, escrita))
    return gravacao ? "releitura, depois gravação+fsync" : "releitura, depois leitura";
  return gravacao ? "gravação+fsync, depois releitura" : "leitura, depois releitura";
}

// What an earlier run that was stopped left behind: its mounts below `pasta` and their loop devices.
void limpar_restos(const fs::path& pasta) {
  std::ifstream m("/proc/mounts");
  std::string origem, ponto, resto;
  std::vector<std::string> pontos;
  while (m >> origem >> ponto && std::getline(m, resto))
    if (ponto.rfind(pasta.string() + "/", 0) == 0) pontos.push_back(ponto);
  for (auto& p : pontos) rodar("umount " + aspas(p));
  std::string lacos;
  rodar("losetup -a", &lacos);
  std::istringstream in(lacos);
  std::string linha;
  while (std::getline(in, linha))
    if (linha.find("(" + pasta.string() + "/") != std::string::npos)
      rodar("losetup -d " + linha.substr(0, linha.find(':')));
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::printf("bench_backup: precisa de root (dispositivos de loop, montagem, drop_caches); nada medido\n");
    return 0;
  }
  const fs::path pasta = argc > 1 ? fs::path(argv[1]) : fs::path("/var/tmp/zelt-bench-backup");
  const double escala = argc > 2 ? std::atof(argv[2]) : 1.0;
  const int repeticoes = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
  const std::string celulas = argc > 4 ? argv[4] : "";  // e.g. "grandes_n1,pequenos_n1"; empty: all
  const fs::path memoria = "/dev/shm/zelt-bench-backup";
  limpar_restos(pasta);
  limpar_restos(memoria);
  fs::remove_all(pasta);
  fs::remove_all(memoria);
  fs::create_directories(pasta);
  fs::create_directories(memoria);

  const std::vector<Perfil> perfis = {
      {"grandes", std::max(1, static_cast<int>(std::lround(4 * escala))), 118u << 20},
      {"pequenos", std::max(1, static_cast<int>(std::lround(4000 * escala))), 100'000},
  };
  std::uint64_t maior = 0;
  for (auto& p : perfis) maior = std::max<std::uint64_t>(maior, static_cast<std::uint64_t>(p.arquivos) * p.bytes);
  std::string disco;
  rodar("findmnt -n -o SOURCE -T " + aspas(pasta.string()), &disco);
  std::printf("carga_no_inicio: %s\n", carga().c_str());
  std::printf("limitado_por: destinos ext4 em loop com E/S direta sobre %s; cartão ext4 em loop sobre /dev/shm\n",
              disco.c_str());

  // Destinations: room for the card twice over (the engine's copy, then dd's file) and the manifests.
  std::vector<Imagem> destinos(3);
  for (int i = 0; i < 3; ++i)
    if (!destinos[i].criar((pasta / ("destino" + std::to_string(i + 1) + ".img")).string(),
                           (pasta / ("destino" + std::to_string(i + 1))).string(), maior * 2 + (512u << 20), true)) {
      std::printf(
          "bench_backup: não foi possível criar e montar as imagens (losetup, mkfs.ext4, mount); nada medido\n");
      return 0;
    }

  for (const Perfil& p : perfis) {
    if (!celulas.empty() && celulas.find(p.nome + "_") == std::string::npos) continue;
    const std::uint64_t total = static_cast<std::uint64_t>(p.arquivos) * p.bytes;
    Imagem cartao;
    if (!cartao.criar((memoria / "cartao.img").string(), (memoria / "cartao").string(),
                      total + total / 4 + (256u << 20), false)) {
      std::printf("bench_backup: não foi possível montar o cartão em /dev/shm; nada medido\n");
      return 0;
    }
    plantar(cartao.ponto, p);
    const std::string blocos = std::to_string((total + (8u << 20) - 1) / (8u << 20));
    for (int n = 1; n <= 3; ++n) {
      const std::string rotulo = p.nome + "_n" + std::to_string(n);
      if (!celulas.empty() && celulas.find(rotulo) == std::string::npos) continue;
      // The engine and the storage's limit in turn, `repeticoes` times: the medians are printed.
      std::vector<double> motores, cpus, leituras, escritas, releituras, limites, razoes, lidos;
      std::vector<std::vector<double>> gravados(n);
      for (int r = 0; r < repeticoes; ++r) {
        Medida m = medir_celula(cartao, destinos, n, blocos, memoria);
        motores.push_back(m.motor);
        cpus.push_back(m.cpu);
        leituras.push_back(m.leitura);
        escritas.push_back(m.escrita);
        releituras.push_back(m.releitura);
        limites.push_back(m.limite());
        razoes.push_back(m.limite() / m.motor);
        lidos.push_back(static_cast<double>(m.lido) / static_cast<double>(total));
        for (int i = 0; i < n; ++i)
          gravados[i].push_back(static_cast<double>(m.gravado[i]) / static_cast<double>(total));
      }
      const double motor = mediana(motores), limite = mediana(limites);
      std::printf("%s_motor: %.2f s (processador: %.2f s)\n", rotulo.c_str(), motor, mediana(cpus));
      std::printf("%s_limite: %.2f s (leitura %.2f, gravação+fsync %.2f, releitura %.2f; medianas de %d)\n",
                  rotulo.c_str(), limite, mediana(leituras), mediana(escritas), mediana(releituras), repeticoes);
      std::printf("%s_razao: %.2f x (por rodada:", rotulo.c_str(), limite / motor);
      for (double x : razoes) std::printf(" %.2f", x);
      std::printf("; limitada por %s)\n", limitada_por(mediana(leituras), mediana(escritas), mediana(releituras)));
      std::printf("%s_lido_da_origem: %.2f B/B\n", rotulo.c_str(), mediana(lidos));
      for (int i = 0; i < n; ++i)
        std::printf("%s_gravado_no_destino_%d: %.3f B/B\n", rotulo.c_str(), i + 1, mediana(gravados[i]));
      std::fflush(stdout);
    }
  }
  std::printf("carga_no_fim: %s\n", carga().c_str());
  destinos.clear();
  fs::remove_all(pasta);
  fs::remove_all(memoria);
  return 0;
}
