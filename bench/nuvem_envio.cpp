// Figures of Drive uploads: a 1 GiB file sent by the transfer engine in 8 MiB chunks to the local
// Google (hashed as it is sent and verified at the end) against the curl program sending the same
// file to the same server in one request, and the resident memory each running transfer adds (four
// at once). The local Google runs in a child process, so that the memory measured is the engine's.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conta/cofre.hpp"
#include "fakes/google_local.hpp"
#include "fakes/navegador_de_teste.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/tokens.hpp"
#include "plataforma/chaveiro.hpp"

extern char** environ;

using namespace zelt;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;
const std::string kConta = "google-bench";

[[noreturn]] void sair(const std::string& texto) {
  std::fprintf(stderr, "%s\n", texto.c_str());
  std::exit(1);
}

std::uint64_t rss() {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.starts_with("VmRSS:")) return std::stoull(linha.substr(6)) * 1024;
  return 0;
}

void criar_arquivo(const fs::path& p, std::uint64_t bytes) {
  std::mt19937_64 g(42);
  std::vector<std::uint64_t> bloco(kMiB / 8);
  std::ofstream f(p, std::ios::binary);
  for (std::uint64_t feito = 0; feito < bytes; feito += kMiB) {
    for (auto& x : bloco) x = g();
    f.write(reinterpret_cast<const char*>(bloco.data()), static_cast<std::streamsize>(std::min(kMiB, bytes - feito)));
  }
  if (!f) sair("não foi possível criar " + p.string());
}

std::int64_t enfileirar_arquivo(MotorNuvem& m, const fs::path& p, const std::string& nome) {
  NovaTransferencia n;
  n.tipo = "envio";
  n.local = p.string();
  n.rel = nome;
  n.nome = nome;
  n.bytes = static_cast<std::int64_t>(fs::file_size(p));
  GrupoFila g;
  g.tipo = "envio";
  g.titulo = "Enviar " + nome;
  g.conta = kConta;
  g.remoto_raiz = "root";
  // One group per call, each in its own millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (auto r = enfileirar(m.fila(), g, {n}, instante_atual()); !r) sair(r.erro());
  auto id = m.fila().com_conexao([](sqlite::Conexao& c) -> Resultado<std::int64_t> {
    auto q = c.preparar("SELECT max(id) FROM transferencias");
    if (!q) return falha(q.erro());
    if (auto l = q->passo(); !l) return falha(l.erro());
    return q->inteiro(0);
  });
  return id ? *id : 0;
}

std::string verificacao(MotorNuvem& m, std::int64_t id) {
  auto r = m.fila().com_conexao([&](sqlite::Conexao& c) -> Resultado<std::string> {
    auto q = c.preparar("SELECT estado||'/'||verificacao||'/'||erro FROM transferencias WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, id);
    if (auto l = q->passo(); !l) return falha(l.erro());
    return q->texto(0);
  });
  return r ? *r : r.erro();
}

// Waits until none of `ids` is queued or running; the peak resident memory meanwhile.
std::uint64_t esperar(MotorNuvem& m, const std::vector<std::int64_t>& ids) {
  std::uint64_t pico = rss();
  for (;;) {
    pico = std::max(pico, rss());
    bool fim = m.ativas().contar() == 0;
    for (auto id : ids) {
      std::string v = verificacao(m, id);
      if (v.starts_with("na_fila") || v.starts_with("ativa")) fim = false;
    }
    if (fim) return pico;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

double segundos_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  std::string modelo = (fs::temp_directory_path() / "zelt-bench-nuvem-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) return 1;
  const fs::path pasta = modelo;
  const fs::path base = pasta / "base", dados = pasta / "dados";
  fs::create_directories(base);
  fs::create_directories(dados);

  // The local Google in a child process, started before this process has any thread.
  int cano[2];
  if (pipe(cano) != 0) return 1;
  pid_t google = fork();
  if (google == 0) {
    close(cano[0]);
    teste::GoogleLocal g;
    g.guardar_corpos(false);
    std::ofstream(base / "google-oauth.json") << g.google_oauth_json(true);
    std::string url = g.url() + "\n";
    if (write(cano[1], url.data(), url.size()) < 0) _exit(1);
    for (;;) pause();
  }
  close(cano[1]);
  std::string url;
  char c;
  while (read(cano[0], &c, 1) == 1 && c != '\n') url += c;
  if (url.empty()) sair("o Google local não começou");

  ChaveiroMemoria chaveiro;
  Cofre cofre{chaveiro};
  teste::NavegadorDeTeste navegador;
  AcessoGoogle acesso;
  acesso.enderecos = enderecos_em(url);
  acesso.cofre = &cofre;
  acesso.abrir_navegador = navegador.abridor();
  auto config = carregar_cliente_oauth(base.string(), acesso);
  if (!config) sair(config.erro());
  auto autorizada = autorizar_no_navegador(*config, "consent select_account", {}, navegador.abridor(), acesso);
  if (!autorizada) sair(autorizada.erro());
  (void)navegador.visitas();
  if (!cofre.gravar(kServicoNuvem, kConta, tokens_para_json(autorizada->tokens))) sair("cofre");

  const fs::path grande = pasta / "grande.bin", medio = pasta / "medio.bin";
  criar_arquivo(grande, 1024 * kMiB);
  criar_arquivo(medio, 128 * kMiB);

  AmbienteDoMotor ambiente;
  ambiente.google = acesso;
  ambiente.pasta_base = base.string();
  ambiente.opcoes.pedaco_sem_limite = 8 * kMiB;
  auto motor = MotorNuvem::abrir(dados.string(), ambiente);
  if (!motor) sair(motor.erro());
  MotorNuvem& m = **motor;
  if (auto r = registrar_conta_nuvem(m.fila(), kConta, "google_drive", "", "", instante_atual()); !r) sair(r.erro());
  m.iniciar_trabalhadores();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::uint64_t rss_parado = rss();

  // The engine: 1 GiB.
  auto t0 = std::chrono::steady_clock::now();
  const std::int64_t id = enfileirar_arquivo(m, grande, "grande.bin");
  const std::uint64_t pico_um = esperar(m, {id});
  const double s_motor = segundos_desde(t0);
  if (auto v = verificacao(m, id); v != "concluida/verificado/") sair("o envio não foi verificado: " + v);

  // curl: the same file to a new session of the same server, in one request.
  auto provedor = abrir_provedor(acesso, base.string(), kConta);
  if (!provedor) sair(provedor.erro().texto);
  const std::uint64_t tamanho = fs::file_size(grande);
  auto sessao = (*provedor)->iniciar_envio("root", "curl.bin", tamanho);
  if (!sessao) sair(sessao.erro().texto);
  const std::string faixa = "Content-Range: bytes 0-" + std::to_string(tamanho - 1) + "/" + std::to_string(tamanho);
  std::vector<std::string> args = {"curl", "-sS", "-f", "-o", "/dev/null", "-H", "Expect:", "-H", faixa, "-T",
                                   grande.string(), *sessao};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  t0 = std::chrono::steady_clock::now();
  pid_t curl;
  if (posix_spawnp(&curl, "curl", nullptr, nullptr, argv.data(), environ) != 0) sair("curl não pôde ser executado");
  int status = 0;
  waitpid(curl, &status, 0);
  const double s_curl = segundos_desde(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) sair("curl falhou");

  // Four running at once: what each adds to the resident memory.
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(enfileirar_arquivo(m, medio, "medio" + std::to_string(i) + ".bin"));
  const std::uint64_t pico_quatro = esperar(m, ids);
  for (auto i : ids)
    if (auto v = verificacao(m, i); v != "concluida/verificado/") sair("um envio simultâneo falhou: " + v);

  const double mb = static_cast<double>(tamanho) / 1e6;
  std::printf("envio_1gib_motor: %.1f MB/s (%.2f s, pedaços de 8 MiB, SHA-256 conferido)\n", mb / s_motor, s_motor);
  std::printf("envio_1gib_curl: %.1f MB/s (%.2f s, um pedido)\n", mb / s_curl, s_curl);
  std::printf("envio_1gib_razao: %.2f (curl / motor em tempo)\n", s_curl / s_motor);
  std::printf("memoria_uma_transferencia: %.1f MiB (pico menos o motor parado)\n",
              static_cast<double>(pico_um - std::min(pico_um, rss_parado)) / kMiB);
  std::printf("memoria_por_transferencia: %.1f MiB (quatro ao mesmo tempo)\n",
              static_cast<double>(pico_quatro - std::min(pico_quatro, rss_parado)) / 4 / kMiB);
  std::fflush(stdout);

  kill(google, SIGKILL);
  waitpid(google, &status, 0);
  m.parar();
  fs::remove_all(pasta);
  std::_Exit(0);
}
