// Figures of the backup validation as the backup page asks for it on every selection change, through
// the real commands of window "nova" on the headless shell with the fake mount source: a card of
// 20,000 small files (or the count given as the first argument) and two destination folders on one
// storage drive. The first validation walks the card and runs the write tests; repeated ones reuse
// both and only read free space, folder metadata and manifests; a forced one runs the write tests
// again. Then the start up to its reply (reading reused, job creation of every copy). The copy itself
// flushes every file and journal step, so 40,000 copies take minutes: it is timed up to "backup-fim"
// only with "--copia"; otherwise the destination drive is pulled right after the reply, which puts
// both destinations out and lets the runner end at once.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/estado_app.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "comum/tempo.hpp"
#include "unidades/destinos.hpp"
#include "motor/diario.hpp"
#include "apoio/fonte_fake.hpp"

using namespace zelt;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

double ms_desde(Cronometro::time_point t0) { return std::chrono::duration<double, std::milli>(Cronometro::now() - t0).count(); }

double pico_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The runner's attention request is the last thing it does with the shell; counting it tells when the
// shell may go.
class ShellMedido : public ShellSemTela {
 public:
  using ShellSemTela::ShellSemTela;
  void pedir_atencao(const std::string&) override { atencoes++; }
  std::atomic<int> atencoes{0};
};

void planta_cartao(const fs::path& raiz, int n) {
  for (int i = 0; i < n; ++i) {
    fs::path pasta = raiz / "DCIM" / (std::to_string(100 + i / 1000) + "CANON");
    if (i % 1000 == 0) fs::create_directories(pasta);
    std::ofstream(pasta / ("IMG_" + std::to_string(10000 + i) + ".JPG"), std::ios::binary) << "foto " << i;
  }
}

[[noreturn]] void abortar(const std::string& texto) {
  std::fprintf(stderr, "bench_validacao: %s\n", texto.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int arquivos = 20000;
  bool copia = false;
  for (int i = 1; i < argc; ++i) {
    char* fim = nullptr;
    long n = std::strtol(argv[i], &fim, 10);
    if (std::strcmp(argv[i], "--copia") == 0)
      copia = true;
    else if (fim != argv[i] && *fim == '\0' && n >= 1 && n <= 1000000)
      arquivos = static_cast<int>(n);
    else
      abortar("uso: bench_validacao [arquivos 1..1000000] [--copia]");
  }

  std::string modelo = (fs::temp_directory_path() / "zelt-bench-validacao-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) abortar("mkdtemp falhou");
  const fs::path base = fs::canonical(modelo);
  fs::create_directories(base / "dados");
  fs::create_directories(base / "disco" / "Backups");
  fs::create_directories(base / "disco" / "Espelho");

  auto fonte = std::make_shared<FonteFake>();
  planta_cartao(base / "cartao", arquivos);
  fonte->adicionar(volume_cartao_sd((base / "cartao").string(), "EOS_DIGITAL", "3F2A-91C4"));
  fonte->adicionar(volume_disco_usb((base / "disco").string(), "HD Estudio", "8C1D-0E77"));
  const std::string cartao = "v-3f2a-91c4", disco = "v-8c1d-0e77";

  auto banco = abrir_banco(base.string());
  if (!banco) abortar("banco: " + banco.erro());
  static AmbienteDeTeste ambiente(es_do_sistema(), fonte);
  auto estado = std::make_shared<EstadoApp>(ambiente.servicos());
  estado->pasta_dados = (base / "dados").string();
  estado->banco = std::make_shared<BancoZuduvaz>(std::move(banco).valor());
  estado->estudio = std::make_shared<Estudio>(estado->pasta_dados, estado->banco, ambiente.ambiente);
  auto gravado = estado->banco->com_conexao(
      [](sqlite::Conexao& c) { return gravar_documento(c, "casais", "p1", json{{"nomes", "Ana & João"}}); });
  if (!gravado) abortar(gravado.erro());

  // Both destinations as the destination commands leave them after their own checks.
  for (const char* pasta : {"Backups", "Espelho"}) {
    auto r = estado->estudio->destinos().adicionar(
        {"", disco, "HD Estudio", (base / "disco" / pasta).string(), pasta, agora_rfc3339()}, std::nullopt);
    if (r.resultado != "adicionado") abortar("destino não adicionado: " + r.resultado);
  }

  auto shell = std::make_unique<ShellMedido>(tabela_de_comandos(), estado);
  const json selecao = {{"origens", {cartao}}, {"forcar", false}, {"projeto", "p1"}};
  auto validar = [&](const json& args) {
    auto t0 = Cronometro::now();
    Resposta r = shell->chamar("nova", "backup_validar", args);
    double ms = ms_desde(t0);
    if (!r.ok || !r.json_escrito) abortar("backup_validar: " + r.valor.dump());
    json v = json::parse(*r.json_escrito);
    if (v["pronto"] != true || v["origens"].size() != 1 || v["origens"][0]["arquivos"] != arquivos)
      abortar("validação inesperada: " + v["resumo"].dump());
    return ms;
  };

  const double primeira = validar(selecao);
  std::vector<double> repetidas;
  for (int i = 0; i < 7; ++i) repetidas.push_back(validar(selecao));
  std::sort(repetidas.begin(), repetidas.end());
  json forcada = selecao;
  forcada["forcar"] = true;
  const double forcar = validar(forcada);
  const double pico_validacao = pico_mb();

  auto t0 = Cronometro::now();
  Resposta r = shell->chamar("nova", "backup_iniciar", {{"origens", {cartao}}, {"projeto", "p1"}});
  const double inicio = ms_desde(t0);
  if (!r.ok || !r.json_escrito) abortar("backup_iniciar: " + r.valor.dump());
  const std::string id = json::parse(*r.json_escrito).value("id", "");
  const double pico_inicio = pico_mb();
  if (!copia) {
    // In one step the drive's folder becomes a link to nothing, so no folder the runner makes can
    // bring it back.
    fs::create_directory_symlink(base / "nada", base / "puxado");
    if (renameat2(AT_FDCWD, (base / "puxado").c_str(), AT_FDCWD, (base / "disco").c_str(), RENAME_EXCHANGE) != 0)
      abortar(std::string("renameat2: ") + std::strerror(errno));
    fonte->remover((base / "disco").string());
  }
  json fim;
  bool terminou = shell->esperar_evento(
      [&](const EventoEmitido& e) {
        if (e.evento != "backup-fim" || e.carga.value("id", "") != id) return false;
        fim = e.carga;
        return true;
      },
      std::chrono::minutes(5));
  const double ate_fim = ms_desde(t0);
  if (!terminou) abortar("o backup não terminou em 5 minutos");
  while (shell->atencoes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::printf("arquivos_no_cartao: %d\n", arquivos);
  std::printf("backup_validar_primeira: %.1f ms\n", primeira);
  std::printf("backup_validar_repetida_mediana: %.2f ms\n", repetidas[repetidas.size() / 2]);
  std::printf("backup_validar_repetida_max: %.2f ms\n", repetidas.back());
  std::printf("backup_validar_forcar: %.2f ms\n", forcar);
  std::printf("backup_validar_primeira_sobre_repetida: %.0f x\n", primeira / repetidas[repetidas.size() / 2]);
  std::printf("backup_iniciar_resposta_%dx2: %.1f ms\n", arquivos, inicio);
  if (copia) {
    std::printf("backup_ate_fim_%dx2: %.0f ms\n", arquivos, ate_fim);
    std::printf("backup_fim_verificados: %lld\n", fim.value("verificados", -1LL));
  }
  std::printf("pico_memoria_apos_validacoes: %.1f MB\n", pico_validacao);
  std::printf("pico_memoria_apos_iniciar: %.1f MB\n", pico_inicio);
  std::printf("pico_memoria: %.1f MB\n", pico_mb());
  std::fflush(stdout);

  shell.reset();
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
