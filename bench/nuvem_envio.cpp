// Figures of Drive uploads. A 1 GiB file goes to the local Google twice over, in turns: sent by the
// transfer engine (each 8 MiB chunk read from the file while it is sent, the file's SHA-256 computed on
// a second thread, the row verified at the end), and by libcurl driven as the curl program drives an
// upload (the file read into libcurl's buffer as it sends; nothing hashed) doing the same resumable
// upload: the same 8 MiB chunks, each a PUT with its Content-Range, one after the other on one kept
// connection. The local Google drops the bytes as they arrive and answers each chunk at once.
//
// What bounds the figures is printed beside them: the local Google's own speed (one raw 1 GiB request
// from memory, no file and no HTTP library), far above both, and the SHA-256 speed of one core, which
// the engine cannot beat however the work is arranged (the file's checksum is one chain of blocks).
// Then four engine uploads run at once, and the resident memory each running transfer adds is printed.
// The local Google runs in a child process, so that the memory measured is the engine's.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comum/sha256.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "fakes/google_local.hpp"
#include "fakes/navegador_de_teste.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/tokens.hpp"
#include "apoio/chaveiro_memoria.hpp"

using namespace zelt;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kTamanho = 1024 * kMiB;
constexpr std::size_t kPedaco = 8 * kMiB;
constexpr int kRodadas = 5;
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

std::string carga() {
  std::ifstream f("/proc/loadavg");
  std::string um;
  f >> um;
  return um;
}

double segundos_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The file, and its SHA-256 (which the sink declares for every finished upload).
std::string criar_arquivo(const fs::path& p, std::uint64_t bytes) {
  std::mt19937_64 g(42);
  std::vector<std::uint64_t> bloco(kMiB / 8);
  std::ofstream f(p, std::ios::binary);
  Sha256 soma;
  for (std::uint64_t feito = 0; feito < bytes; feito += kMiB) {
    for (auto& x : bloco) x = g();
    const auto n = static_cast<std::size_t>(std::min(kMiB, bytes - feito));
    f.write(reinterpret_cast<const char*>(bloco.data()), static_cast<std::streamsize>(n));
    soma.atualizar(bloco.data(), n);
  }
  if (!f) sair("não foi possível criar " + p.string());
  return hex_minusculo(soma.finalizar());
}

// One core hashing 256 MiB in memory, in 8 MiB pieces.
double velocidade_sha256() {
  std::vector<std::uint8_t> v(kPedaco, 0x5a);
  Sha256 s;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 32; ++i) s.atualizar(v.data(), v.size());
  (void)s.finalizar();
  return 32.0 * kPedaco / segundos_desde(t0);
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

std::string situacao(MotorNuvem& m, std::int64_t id) {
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
      std::string v = situacao(m, id);
      if (v.starts_with("na_fila") || v.starts_with("ativa")) fim = false;
    }
    if (fim) return pico;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// libcurl as the curl program drives an upload of a file: read into its buffer while it sends.
struct Leitura {
  int fd;
  std::uint64_t falta;
};
std::size_t ler_do_arquivo(char* destino, std::size_t tam, std::size_t n, void* dados) {
  auto* l = static_cast<Leitura*>(dados);
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(tam * n, l->falta));
  ssize_t r = ::read(l->fd, destino, k);
  if (r < 0) return CURL_READFUNC_ABORT;
  l->falta -= static_cast<std::uint64_t>(r);
  return static_cast<std::size_t>(r);
}
std::size_t descartar(char*, std::size_t tam, std::size_t n, void*) { return tam * n; }

// The resumable upload by curl: chunk after chunk on one connection; the seconds it took.
double enviar_com_curl(const fs::path& arquivo, const std::string& sessao) {
  int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) sair("não foi possível abrir " + arquivo.string());
  CURL* h = curl_easy_init();
  auto t0 = std::chrono::steady_clock::now();
  long status = 0;
  for (std::uint64_t de = 0; de < kTamanho; de += kPedaco) {
    const std::uint64_t n = std::min<std::uint64_t>(kPedaco, kTamanho - de);
    Leitura l{fd, n};
    curl_slist* cab = curl_slist_append(nullptr, "Expect:");
    const std::string faixa =
        "Content-Range: bytes " + std::to_string(de) + "-" + std::to_string(de + n - 1) + "/" + std::to_string(kTamanho);
    cab = curl_slist_append(cab, faixa.c_str());
    curl_easy_setopt(h, CURLOPT_URL, sessao.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(n));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ler_do_arquivo);
    curl_easy_setopt(h, CURLOPT_READDATA, &l);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &descartar);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cab);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(cab);
    if (rc != CURLE_OK) sair(std::string("curl falhou: ") + curl_easy_strerror(rc));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  }
  const double s = segundos_desde(t0);
  curl_easy_cleanup(h);
  ::close(fd);
  if (status != 200) sair("o upload do curl não terminou: " + std::to_string(status));
  return s;
}

// The local Google's own speed: one PUT of 1 GiB from a buffer in memory over a plain socket, to a
// session of its own; the seconds until the reply arrived.
double enviar_cru(const std::string& sessao) {
  const std::string base = "http://127.0.0.1:";
  if (!sessao.starts_with(base)) sair("endereço de sessão inesperado: " + sessao);
  const std::size_t barra = sessao.find('/', base.size());
  const int porta = std::stoi(sessao.substr(base.size(), barra - base.size()));
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) sair("conexão crua recusada");
  const std::string cabecalho = "PUT " + sessao.substr(barra) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Range: bytes 0-" +
                                std::to_string(kTamanho - 1) + "/" + std::to_string(kTamanho) +
                                "\r\nContent-Length: " + std::to_string(kTamanho) + "\r\n\r\n";
  std::vector<char> bloco(2 * kMiB, 'x');
  auto t0 = std::chrono::steady_clock::now();
  if (::send(s, cabecalho.data(), cabecalho.size(), MSG_NOSIGNAL) < 0) sair("envio cru falhou");
  for (std::uint64_t feito = 0; feito < kTamanho;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bloco.size(), kTamanho - feito));
    ssize_t r = ::send(s, bloco.data(), n, MSG_NOSIGNAL);
    if (r <= 0) sair("envio cru falhou");
    feito += static_cast<std::uint64_t>(r);
  }
  char resposta[4096];
  if (::recv(s, resposta, sizeof resposta, 0) <= 0) sair("o Google local não respondeu ao envio cru");
  const double segundos = segundos_desde(t0);
  ::close(s);
  if (std::strncmp(resposta, "HTTP/1.1 200", 12) != 0) sair("o envio cru não terminou");
  return segundos;
}

}  // namespace

int main() {
  std::string modelo = (fs::temp_directory_path() / "zelt-bench-nuvem-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) return 1;
  const fs::path pasta = modelo;
  const fs::path base = pasta / "base", dados = pasta / "dados";
  fs::create_directories(base);
  fs::create_directories(dados);
  const std::string carga_antes = carga();
  const fs::path arquivo = pasta / "grande.bin";
  const std::string sha = criar_arquivo(arquivo, kTamanho);

  // The local Google in a child process, started before this process has any thread; its uploads go
  // to the sink, declaring the file's checksum.
  int cano[2];
  if (pipe(cano) != 0) return 1;
  pid_t google = fork();
  if (google == 0) {
    close(cano[0]);
    teste::GoogleLocal g;
    g.guardar_corpos(false);
    g.sumidouro(sha);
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
  // The program's HTTP layer; its global set-up of libcurl also serves the baseline's handles.
  CamadaHttp camada;

  ChaveiroMemoria chaveiro;
  ChaveiroComCache chaveiro_com_cache{chaveiro};
  teste::NavegadorDeTeste navegador;
  RelogioDoSistema relogio;
  AcessoGoogle acesso;
  acesso.enderecos = enderecos_em(url);
  acesso.relogio = &relogio;
  acesso.es = es_do_sistema().get();
  acesso.camada = &camada;
  acesso.chaveiro = &chaveiro_com_cache;
  acesso.abrir_navegador = navegador.abridor();
  auto config = carregar_cliente_oauth(base.string(), acesso);
  if (!config) sair(config.erro());
  auto autorizada = autorizar_no_navegador(*config, "consent select_account", {}, navegador.abridor(), acesso);
  if (!autorizada) sair(autorizada.erro());
  (void)navegador.visitas();
  if (!chaveiro_com_cache.gravar(kServicoNuvem, kConta, tokens_para_json(autorizada->tokens))) sair("chaveiro");
  auto provedor = abrir_provedor(acesso, base.string(), kConta);
  if (!provedor) sair(provedor.erro().texto);
  auto nova_sessao = [&](const std::string& nome) {
    auto s = (*provedor)->iniciar_envio("root", nome, kTamanho);
    if (!s) sair(s.erro().texto);
    return *s;
  };

  AmbienteDoMotor ambiente;
  ambiente.google = acesso;
  ambiente.pasta_base = base.string();
  ambiente.es = es_do_sistema();
  ambiente.relogio = &relogio;
  ambiente.opcoes.pedaco_sem_limite = kPedaco;
  ambiente.opcoes.ocioso = std::chrono::milliseconds(1);  // a queued upload is taken at once
  auto motor = MotorNuvem::abrir(dados.string(), ambiente);
  if (!motor) sair(motor.erro());
  MotorNuvem& m = **motor;
  if (auto r = registrar_conta_nuvem(m.fila(), kConta, "google_drive", "", "", instante_atual()); !r) sair(r.erro());
  m.iniciar_trabalhadores();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // In turns, so that whatever else the machine does weighs on both alike.
  std::vector<double> motor_s, curl_s, cru_s;
  // Memory: the peak while transfers run less the process just before they were queued (what the
  // libcurl runs between them left with the allocator is not theirs).
  std::uint64_t mais_um = 0;
  for (int i = 0; i < kRodadas; ++i) {
    const std::uint64_t antes = rss();
    auto t0 = std::chrono::steady_clock::now();
    const std::int64_t id = enfileirar_arquivo(m, arquivo, "motor" + std::to_string(i) + ".bin");
    const std::uint64_t pico = esperar(m, {id});
    mais_um = std::max(mais_um, pico - std::min(pico, antes));
    motor_s.push_back(segundos_desde(t0));
    if (auto v = situacao(m, id); v != "concluida/verificado/") sair("o envio não foi verificado: " + v);
    curl_s.push_back(enviar_com_curl(arquivo, nova_sessao("curl" + std::to_string(i) + ".bin")));
    cru_s.push_back(enviar_cru(nova_sessao("cru" + std::to_string(i) + ".bin")));
  }
  const double sha_bps = velocidade_sha256();

  // Four at once: what each adds to the resident memory.
  std::vector<std::int64_t> ids;
  const std::uint64_t antes_dos_quatro = rss();
  for (int i = 0; i < 4; ++i) ids.push_back(enfileirar_arquivo(m, arquivo, "quatro" + std::to_string(i) + ".bin"));
  const std::uint64_t pico_quatro = esperar(m, ids);
  for (auto i : ids)
    if (auto v = situacao(m, i); v != "concluida/verificado/") sair("um envio simultâneo falhou: " + v);

  const double mb = static_cast<double>(kTamanho) / 1e6;
  const double motor_mbs = mb / mediana(motor_s), curl_mbs = mb / mediana(curl_s);
  std::printf("carga_da_maquina: %s antes, %s depois (média de 1 minuto)\n", carga_antes.c_str(), carga().c_str());
  std::printf("google_local_recebe: %.1f MB/s (um PUT cru de 1 GiB da memória, sem arquivo; o servidor não limita)\n",
              mb / mediana(cru_s));
  std::printf("sha256_um_nucleo: %.1f MB/s (o teto do motor: a soma do arquivo é uma cadeia só)\n", sha_bps / 1e6);
  std::printf("envio_1gib_motor: %.1f MB/s (mediana de %d, pedaços de 8 MiB, lidos enquanto saem, SHA-256 conferido)\n",
              motor_mbs, kRodadas);
  std::printf("envio_1gib_curl: %.1f MB/s (mediana de %d, o mesmo envio retomável em pedaços de 8 MiB numa conexão)\n",
              curl_mbs, kRodadas);
  std::printf("envio_1gib_razao: %.2f (motor / curl)\n", motor_mbs / curl_mbs);
  std::printf("envio_1gib_razao_possivel: %.2f (o teto do SHA-256 / curl, no máximo 1)\n",
              std::min(1.0, sha_bps / 1e6 / curl_mbs));
  std::printf("memoria_uma_transferencia: %.1f MiB (pico menos o processo logo antes, a maior de %d)\n",
              static_cast<double>(mais_um) / kMiB, kRodadas);
  std::printf("memoria_por_transferencia: %.1f MiB (quatro ao mesmo tempo)\n",
              static_cast<double>(pico_quatro - std::min(pico_quatro, antes_dos_quatro)) / 4 / kMiB);
  std::fflush(stdout);

  int status = 0;
  kill(google, SIGKILL);
  waitpid(google, &status, 0);
  m.parar();
  fs::remove_all(pasta);
  std::_Exit(0);
}
