#include "contas_local/entrada.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zelt::contas_local {

namespace {

// Socket deadlines are measured on the steady clock itself: poll waits real time.
using Cronometro = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kFilaDeEscuta = 128;
constexpr std::size_t kLeitura = 16384;        // bytes read at a time
constexpr int kLeiturasPorVez = 4;              // reads of one connection before the others get a turn
constexpr std::size_t kAceitesPorVez = 64;      // connections accepted before the others get a turn
constexpr std::size_t kDigitosDoPedaco = 16;    // hexadecimal digits of a chunk's size (64 bits)
// No body of this service comes near this: a length beyond it is a framing error, not a large body.
constexpr std::uint64_t kComprimentoAbsurdo = std::uint64_t{1} << 30;
constexpr milliseconds kPausaSemDescritores{20};  // no descriptor left: accept again after this
constexpr milliseconds kPausaAposFalha{20};        // the loop met an unexpected failure: go on after this
// The stack of each thread of the door: what a request needs (the bounded JSON, SQLite, the HTTP
// library's parsing) is far below it, and a flood that starts every worker reserves little memory.
constexpr std::size_t kPilha = std::size_t{2} << 20;

const char* frase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Service Unavailable";
  }
}

int ms_ate(Cronometro::time_point fim) {
  auto r = std::chrono::ceil<milliseconds>(fim - Cronometro::now()).count();
  return static_cast<int>(std::clamp<long long>(r, 0, 60000));
}

// Writes all of `dados` within `espera`: false when it could not.
bool escrever_tudo(int fd, const std::string& dados, milliseconds espera) {
  const auto fim = Cronometro::now() + espera;
  for (std::size_t feito = 0; feito < dados.size();) {
    ssize_t n = ::send(fd, dados.data() + feito, dados.size() - feito, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      feito += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT, 0};
    int resta = ms_ate(fim);
    if (resta <= 0 || ::poll(&p, 1, resta) <= 0) return false;
  }
  return true;
}

bool caractere_de_nome(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Whether `a` is `b`, ASCII letters compared without case.
bool mesmo_nome(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view aparar(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// A Content-Length value: decimal digits only, and not absurd.
std::optional<std::uint64_t> comprimento_de(std::string_view v) {
  if (v.empty() || v.size() > 19) return std::nullopt;  // 19 digits cannot overflow 64 bits
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > kComprimentoAbsurdo) return std::nullopt;
  return n;
}

// A chunk's size: 1 to 16 hexadecimal digits, and not absurd.
std::optional<std::uint64_t> tamanho_do_pedaco(std::string_view v) {
  if (v.empty() || v.size() > kDigitosDoPedaco) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    n = n << 4 | static_cast<std::uint64_t>(d);
  }
  if (n > kComprimentoAbsurdo) return std::nullopt;
  return n;
}

struct Recusa {
  int status;
  const char* codigo;
  const char* mensagem;
};

const Recusa kEnquadramento{400, "bad_request", "Invalid request framing"};
const Recusa kCabecalhoGrande{431, "request_header_fields_too_large", "Request header fields too large"};
const Recusa kLinhaDoPedidoGrande{414, "uri_too_long", "Request line too long"};
const Recusa kCorpoGrande{413, "request_too_large", "Request body larger than 1 MB"};
const Recusa kPrazo{408, "request_timeout", "The request did not arrive in time"};
const Recusa kIncompleto{400, "bad_request", "The request ended before it was complete"};
const Recusa kOcupado{503, "over_capacity", "Too many requests arriving at once"};
const Recusa kSemTrabalhador{503, "over_capacity", "No worker could be started for this request"};

// Starts `corpo` on a thread of its own with the door's stack size. False when the system gives no
// thread (EAGAIN: no threads or memory left), which is for the caller to answer, never a crash.
bool iniciar_thread(pthread_t& t, void* (*corpo)(void*), void* arg) {
  pthread_attr_t a;
  if (::pthread_attr_init(&a) != 0) return false;
  ::pthread_attr_setstacksize(&a, kPilha);
  int e = ::pthread_create(&t, &a, corpo, arg);
  ::pthread_attr_destroy(&a);
  if (e != 0) {
    std::fprintf(stderr, "[contas-local] uma thread não pôde ser iniciada: %s\n", std::strerror(e));
    return false;
  }
  return true;
}

// The workers that serve the requests read whole: started as requests need them, up to a bound. A
// worker that cannot start refuses the request that needed it; those already running go on.
class Trabalhadores {
 public:
  explicit Trabalhadores(std::size_t maximo) : maximo_(std::max<std::size_t>(maximo, 1)) {}
  Trabalhadores(const Trabalhadores&) = delete;
  Trabalhadores& operator=(const Trabalhadores&) = delete;
  // Serves what was queued, then lets every worker go.
  ~Trabalhadores() {
    {
      std::lock_guard lk(mu_);
      parar_ = true;
    }
    cv_.notify_all();
    for (pthread_t t : threads_) ::pthread_join(t, nullptr);
  }

  // Queues `tarefa`; false (nothing queued) when it needed a worker that could not start. The task
  // must not throw.
  bool enviar(std::function<void()>& tarefa) {
    std::unique_lock lk(mu_);
    if (ociosos_ <= fila_.size() && threads_.size() < maximo_) {
      threads_.reserve(maximo_);
      pthread_t t;
      if (!iniciar_thread(t, &Trabalhadores::corpo, this)) return false;
      threads_.push_back(t);
    }
    fila_.push_back(std::move(tarefa));
    lk.unlock();
    cv_.notify_one();
    return true;
  }

 private:
  static void* corpo(void* eu) {
    pthread_setname_np(pthread_self(), "contas-local");
    static_cast<Trabalhadores*>(eu)->laco();
    return nullptr;
  }
  void laco() {
    std::unique_lock lk(mu_);
    for (;;) {
      ++ociosos_;
      cv_.wait(lk, [&] { return parar_ || !fila_.empty(); });
      --ociosos_;
      if (fila_.empty()) return;  // stopping, and every queued task has run
      std::function<void()> tarefa = std::move(fila_.front());
      fila_.pop_front();
      lk.unlock();
      tarefa();
      lk.lock();
    }
  }

  const std::size_t maximo_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> fila_;
  std::vector<pthread_t> threads_;
  std::size_t ociosos_ = 0;  // workers waiting for a task
  bool parar_ = false;
};

// One connection whose request is still arriving.
struct Conexao {
  enum class Fase { linha_do_pedido, cabecalho, corpo, tamanho_do_pedaco, pedaco, fim_do_pedaco, reboque, pronto };

  int fd = -1;
  Cronometro::time_point aceita, ultima;
  bool recebeu = false;
  Fase fase = Fase::linha_do_pedido;
  std::string bruto;         // bytes received and not yet taken
  std::size_t visto = 0;     // of the head in `bruto`: the lines up to here are checked
  std::size_t campos = 0;    // header lines so far
  std::size_t reboque = 0;   // bytes of a chunked body's trailer so far
  std::vector<std::string> comprimentos, codificacoes;  // Content-Length and Transfer-Encoding values
  bool continuar = false;    // "Expect: 100-continue"
  std::string cabecalho;     // the head as the worker gets it, without its framing lines
  std::string corpo;
  std::uint64_t falta = 0;   // bytes of the body (or of the current chunk) still to come

  std::size_t peso() const { return bruto.capacity() + cabecalho.capacity() + corpo.capacity(); }
};

// Takes one CRLF-ended line, of at most `maximo` bytes with its CRLF, from the front of `bruto`:
// the line without its CRLF; nothing while it has not arrived, or, with `erro` set, when it is
// longer (`longa`) or not ended by CRLF (a framing error).
std::optional<std::string> tirar_linha(std::string& bruto, std::size_t maximo, const Recusa& longa, std::optional<Recusa>& erro) {
  std::size_t nl = bruto.find('\n');
  if (nl == std::string::npos ? bruto.size() >= maximo : nl + 1 > maximo) {
    erro = longa;
    return std::nullopt;
  }
  if (nl == std::string::npos) return std::nullopt;
  if (nl == 0 || bruto[nl - 1] != '\r') {
    erro = kEnquadramento;
    return std::nullopt;
  }
  std::string linha = bruto.substr(0, nl - 1);
  bruto.erase(0, nl + 1);
  return linha;
}

}  // namespace

struct Entrada::Laco {
  LimitesDaEntrada lim;
  Servir servir;
  CorpoDeRecusa recusa;
  int ouvinte = -1;
  int acordar = -1;  // eventfd: the loop wakes when it is written
  std::atomic<bool> parar{false};
  std::atomic<std::size_t> em_servico{0};         // requests handed to the workers, not yet answered
  std::atomic<std::size_t> memoria_em_servico{0};  // what those hold, their replies included
  std::unique_ptr<Trabalhadores> trabalhadores;
  std::map<std::uint64_t, Conexao> chegando;  // by order of arrival: the oldest first
  std::uint64_t proxima = 0;
  std::size_t memoria_chegando = 0;
  Cronometro::time_point sem_descritores_ate{};

  void rodar();
  // One turn of the loop: waits for what comes next and serves it.
  void volta(std::vector<pollfd>& espera, std::vector<std::uint64_t>& ordem);
  void aceitar();
  // Reads what arrived on a connection; false when it is done with (served, refused or gone).
  bool ler(Conexao& c);
  std::optional<Recusa> avancar(Conexao& c);
  std::optional<Recusa> cabecalho_lido(Conexao& c);
  void recusar(Conexao& c, const Recusa& r);
  void entregar(Conexao&& c);
  // Drops the oldest arriving connections, other than `menos`, until the bounds hold.
  void abrir_espaco(std::uint64_t menos, std::size_t conexoes, std::size_t memoria);
  void fechar(std::map<std::uint64_t, Conexao>::iterator it, const Recusa* r);
  void avisar() {
    std::uint64_t um = 1;
    (void)!::write(acordar, &um, sizeof um);
  }
};

void Entrada::Laco::recusar(Conexao& c, const Recusa& r) {
  std::string corpo = recusa ? recusa(r.status, r.codigo, r.mensagem) : std::string("{}");
  char cab[256];
  int n = std::snprintf(cab, sizeof cab,
                        "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                        r.status, frase(r.status), corpo.size());
  std::string resposta = std::string(cab, static_cast<std::size_t>(n)) + corpo;
  // A short reply on a connection that took nothing yet: it fits the socket's buffer. What the
  // client still sends is never read; closing over it resets the connection, and the reply,
  // already delivered, stays readable on the client's side.
  (void)::send(c.fd, resposta.data(), resposta.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Entrada::Laco::fechar(std::map<std::uint64_t, Conexao>::iterator it, const Recusa* r) {
  if (r) recusar(it->second, *r);
  memoria_chegando -= it->second.peso();
  ::close(it->second.fd);
  chegando.erase(it);
}

void Entrada::Laco::abrir_espaco(std::uint64_t menos, std::size_t conexoes, std::size_t memoria) {
  for (auto it = chegando.begin(); it != chegando.end();) {
    bool cabe = chegando.size() <= conexoes && memoria_chegando + memoria_em_servico.load() <= memoria;
    if (cabe) return;
    if (it->first == menos) {
      ++it;
      continue;
    }
    auto velha = it++;
    fechar(velha, velha->second.recebeu ? &kOcupado : nullptr);
  }
}

std::optional<Recusa> Entrada::Laco::cabecalho_lido(Conexao& c) {
  // The framing: chunks alone, or one length (repeated only with the same value), or no body.
  if (!c.codificacoes.empty()) {
    if (!c.comprimentos.empty() || c.codificacoes.size() != 1 || !mesmo_nome(c.codificacoes[0], "chunked"))
      return kEnquadramento;
    c.fase = Conexao::Fase::tamanho_do_pedaco;
  } else if (!c.comprimentos.empty()) {
    std::optional<std::uint64_t> n;
    for (const std::string& valor : c.comprimentos) {
      std::string_view resto = valor;
      for (;;) {
        std::size_t virgula = resto.find(',');
        auto v = comprimento_de(aparar(resto.substr(0, virgula)));
        if (!v || (n && *n != *v)) return kEnquadramento;
        n = v;
        if (virgula == std::string_view::npos) break;
        resto.remove_prefix(virgula + 1);
      }
    }
    if (*n > lim.corpo) return kCorpoGrande;
    c.falta = *n;
    c.corpo.reserve(static_cast<std::size_t>(*n));
    c.fase = *n == 0 ? Conexao::Fase::pronto : Conexao::Fase::corpo;
  } else {
    c.fase = Conexao::Fase::pronto;
  }
  if (c.continuar && c.fase != Conexao::Fase::pronto) {
    static constexpr char kContinuar[] = "HTTP/1.1 100 Continue\r\n\r\n";
    (void)::send(c.fd, kContinuar, sizeof kContinuar - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return std::nullopt;
}

std::optional<Recusa> Entrada::Laco::avancar(Conexao& c) {
  using Fase = Conexao::Fase;
  for (;;) {
    switch (c.fase) {
      case Fase::linha_do_pedido:
      case Fase::cabecalho: {
        // Lines are checked where they stand; the head leaves `bruto` once it is whole.
        bool primeira = c.fase == Fase::linha_do_pedido;
        std::size_t nl = c.bruto.find('\n', c.visto);
        std::size_t fim = nl == std::string::npos ? c.bruto.size() : nl + 1;
        if (fim - c.visto > lim.linha || (nl == std::string::npos && fim - c.visto == lim.linha))
          return primeira ? kLinhaDoPedidoGrande : kCabecalhoGrande;
        if (fim > lim.cabecalho) return kCabecalhoGrande;
        if (nl == std::string::npos) return std::nullopt;
        if (nl == c.visto || c.bruto[nl - 1] != '\r') return kEnquadramento;  // a line must end with CRLF
        std::string_view linha(c.bruto.data() + c.visto, nl - 1 - c.visto);
        c.visto = nl + 1;
        for (char ch : linha)
          if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f) return kEnquadramento;
        if (primeira) {
          if (linha.empty()) return kEnquadramento;
          c.cabecalho.append(linha).append("\r\n");
          c.fase = Fase::cabecalho;
          continue;
        }
        if (linha.empty()) {  // the end of the head
          c.bruto.erase(0, c.visto);
          c.visto = 0;
          if (auto r = cabecalho_lido(c)) return r;
          continue;
        }
        if (++c.campos > lim.campos) return kCabecalhoGrande;
        std::size_t dois_pontos = linha.find(':');
        if (dois_pontos == std::string_view::npos || dois_pontos == 0) return kEnquadramento;
        std::string_view nome = linha.substr(0, dois_pontos);
        if (!std::all_of(nome.begin(), nome.end(), caractere_de_nome)) return kEnquadramento;
        std::string_view valor = aparar(linha.substr(dois_pontos + 1));
        if (mesmo_nome(nome, "content-length")) c.comprimentos.emplace_back(valor);
        else if (mesmo_nome(nome, "transfer-encoding")) c.codificacoes.emplace_back(valor);
        else if (mesmo_nome(nome, "expect")) c.continuar = c.continuar || mesmo_nome(valor, "100-continue");
        else c.cabecalho.append(linha).append("\r\n");
        continue;
      }
      case Fase::corpo:
      case Fase::pedaco: {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.falta, c.bruto.size()));
        c.corpo.append(c.bruto, 0, n);
        c.bruto.erase(0, n);
        c.falta -= n;
        if (c.falta > 0) return std::nullopt;
        c.fase = c.fase == Fase::corpo ? Fase::pronto : Fase::fim_do_pedaco;
        continue;
      }
      case Fase::tamanho_do_pedaco: {
        std::optional<Recusa> erro;
        auto linha = tirar_linha(c.bruto, lim.linha, kEnquadramento, erro);
        if (erro) return erro;
        if (!linha) return std::nullopt;
        std::string_view tamanho = aparar(std::string_view(*linha).substr(0, linha->find(';')));
        auto n = tamanho_do_pedaco(tamanho);
        if (!n) return kEnquadramento;
        if (*n > lim.corpo - c.corpo.size()) return kCorpoGrande;
        c.falta = *n;
        c.fase = *n == 0 ? Fase::reboque : Fase::pedaco;
        continue;
      }
      case Fase::fim_do_pedaco:
        // Each byte is checked as it comes: a wrong one is refused without waiting for the next.
        if (!c.bruto.empty() && c.bruto[0] != '\r') return kEnquadramento;
        if (c.bruto.size() >= 2 && c.bruto[1] != '\n') return kEnquadramento;
        if (c.bruto.size() < 2) return std::nullopt;
        c.bruto.erase(0, 2);
        c.fase = Fase::tamanho_do_pedaco;
        continue;
      case Fase::reboque: {
        // Trailer fields are read and dropped; bounded as a head is.
        std::optional<Recusa> erro;
        std::size_t antes = c.bruto.size();
        auto linha = tirar_linha(c.bruto, lim.linha, kCabecalhoGrande, erro);
        if (erro) return erro;
        if (!linha) return std::nullopt;
        c.reboque += antes - c.bruto.size();
        if (c.reboque > lim.cabecalho) return kCabecalhoGrande;
        if (linha->empty()) c.fase = Fase::pronto;
        continue;
      }
      case Fase::pronto:
        return std::nullopt;
    }
  }
}

void Entrada::Laco::entregar(Conexao&& c) {
  c.cabecalho.append("Content-Length: ").append(std::to_string(c.corpo.size())).append("\r\n\r\n");
  auto pedido = std::make_shared<PedidoLido>();
  pedido->conexao = c.fd;
  pedido->cabecalho = std::move(c.cabecalho);
  pedido->corpo = std::move(c.corpo);
  const std::size_t peso = pedido->cabecalho.capacity() + pedido->corpo.capacity();
  std::function<void()> tarefa = [this, pedido, peso] {
    std::string resposta;
    try {
      resposta = servir(*pedido);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[contas-local] falha ao servir um pedido: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[contas-local] falha desconhecida ao servir um pedido\n");
    }
    // A reply of this service fits the socket's send buffer, which the system grows to megabytes:
    // a client that does not read holds the worker for no longer than the write time at worst.
    memoria_em_servico += resposta.capacity();
    escrever_tudo(pedido->conexao, resposta, lim.espera_de_escrita);
    ::close(pedido->conexao);
    memoria_em_servico -= peso + resposta.capacity();
    em_servico -= 1;
    avisar();
  };
  em_servico += 1;
  memoria_em_servico += peso;
  bool enviada = false;
  try {
    enviada = trabalhadores->enviar(tarefa);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[contas-local] um pedido não pôde ser entregue: %s\n", e.what());
  }
  if (enviada) return;
  em_servico -= 1;
  memoria_em_servico -= peso;
  recusar(c, kSemTrabalhador);
  ::close(c.fd);
}

bool Entrada::Laco::ler(Conexao& c) {
  char buf[kLeitura];
  for (int i = 0; i < kLeiturasPorVez; ++i) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      // The client ended or broke the connection before its request was whole.
      if (n == 0 && c.recebeu) recusar(c, kIncompleto);
      return false;
    }
    c.recebeu = true;
    c.ultima = Cronometro::now();
    c.bruto.append(buf, static_cast<std::size_t>(n));
    if (auto r = avancar(c)) {
      recusar(c, *r);
      return false;
    }
    if (c.fase == Conexao::Fase::pronto) return false;
  }
  return true;
}

void Entrada::Laco::aceitar() {
  for (std::size_t i = 0; i < kAceitesPorVez; ++i) {
    int fd = ::accept4(ouvinte, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: the oldest arriving connection gives its own up, or accepting waits.
        if (!chegando.empty()) fechar(chegando.begin(), chegando.begin()->second.recebeu ? &kOcupado : nullptr);
        else sem_descritores_ate = Cronometro::now() + kPausaSemDescritores;
      }
      return;
    }
    abrir_espaco(proxima, lim.chegando > 0 ? lim.chegando - 1 : 0, lim.memoria);
    Conexao c;
    c.fd = fd;
    c.aceita = c.ultima = Cronometro::now();
    const std::size_t peso = c.peso();
    try {
      chegando.emplace(proxima++, std::move(c));
    } catch (...) {
      ::close(fd);
      throw;
    }
    memoria_chegando += peso;
  }
}

void Entrada::Laco::rodar() {
  std::vector<pollfd> espera;
  std::vector<std::uint64_t> ordem;
  while (!parar) {
    // Whatever fails in a turn (memory, above all) ends that turn, never the door.
    try {
      volta(espera, ordem);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[contas-local] a entrada falhou e continua: %s\n", e.what());
      ::poll(nullptr, 0, static_cast<int>(kPausaAposFalha.count()));
    } catch (...) {
      std::fprintf(stderr, "[contas-local] a entrada falhou e continua\n");
      ::poll(nullptr, 0, static_cast<int>(kPausaAposFalha.count()));
    }
  }
  while (!chegando.empty()) fechar(chegando.begin(), nullptr);
}

void Entrada::Laco::volta(std::vector<pollfd>& espera, std::vector<std::uint64_t>& ordem) {
  const auto agora = Cronometro::now();
  // Deadlines: the whole request, and the silence while it is read.
  auto proximo_prazo = Cronometro::time_point::max();
  for (auto it = chegando.begin(); it != chegando.end();) {
    Conexao& c = it->second;
    auto fim = std::min(c.aceita + lim.prazo, c.ultima + lim.espera_de_leitura);
    if (fim <= agora) {
      auto vencida = it++;
      fechar(vencida, vencida->second.recebeu ? &kPrazo : nullptr);
      continue;
    }
    proximo_prazo = std::min(proximo_prazo, fim);
    ++it;
  }
  espera.clear();
  ordem.clear();
  espera.push_back({acordar, POLLIN, 0});
  // While the workers have a backlog, new connections wait in the listen queue.
  bool aceitando = em_servico.load() < 4 * std::max<std::size_t>(lim.trabalhadores, 1) && agora >= sem_descritores_ate;
  if (aceitando) espera.push_back({ouvinte, POLLIN, 0});
  else if (agora < sem_descritores_ate) proximo_prazo = std::min(proximo_prazo, sem_descritores_ate);
  const std::size_t inicio_das_conexoes = espera.size();
  for (auto& [k, c] : chegando) {
    espera.push_back({c.fd, POLLIN, 0});
    ordem.push_back(k);
  }
  int r = ::poll(espera.data(), espera.size(), proximo_prazo == Cronometro::time_point::max() ? -1 : ms_ate(proximo_prazo));
  if (r < 0) {
    if (errno == EINTR) return;
    // Out of memory for the poll itself, most likely: the next turn tries again.
    std::fprintf(stderr, "[contas-local] a espera por conexões falhou: %s\n", std::strerror(errno));
    ::poll(nullptr, 0, static_cast<int>(kPausaAposFalha.count()));
    return;
  }
  if (espera[0].revents != 0) {
    std::uint64_t v;
    (void)!::read(acordar, &v, sizeof v);
  }
  if (parar) return;
  for (std::size_t i = inicio_das_conexoes; i < espera.size(); ++i) {
    if (espera[i].revents == 0) continue;
    auto it = chegando.find(ordem[i - inicio_das_conexoes]);
    if (it == chegando.end()) continue;
    Conexao& c = it->second;
    memoria_chegando -= c.peso();
    bool segue;
    try {
      segue = ler(c);
    } catch (...) {
      // No memory for this request: it goes, the others stay.
      memoria_chegando += c.peso();
      fechar(it, &kOcupado);
      throw;
    }
    memoria_chegando += c.peso();
    if (c.fase == Conexao::Fase::pronto) {
      memoria_chegando -= c.peso();
      Conexao pronta = std::move(c);
      chegando.erase(it);
      try {
        entregar(std::move(pronta));
      } catch (...) {
        recusar(pronta, kOcupado);
        ::close(pronta.fd);
        throw;
      }
      continue;
    }
    if (!segue) {
      fechar(it, nullptr);
      continue;
    }
    // A connection that grew past the memory bound makes room from the older ones, or goes.
    abrir_espaco(it->first, lim.chegando, lim.memoria);
    if (memoria_chegando + memoria_em_servico.load() > lim.memoria) fechar(it, &kOcupado);
  }
  if (aceitando && espera[1].revents != 0) aceitar();
}

Resultado<std::unique_ptr<Entrada>> Entrada::abrir(const std::string& host, int porta, LimitesDaEntrada limites,
                                                   Servir servir, CorpoDeRecusa recusa) {
  addrinfo dicas{};
  dicas.ai_family = AF_UNSPEC;
  dicas.ai_socktype = SOCK_STREAM;
  dicas.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* enderecos = nullptr;
  if (int e = ::getaddrinfo(host.c_str(), std::to_string(porta).c_str(), &dicas, &enderecos); e != 0)
    return falha("endereço " + host + ": " + ::gai_strerror(e));
  int fd = -1;
  std::string erro;
  for (addrinfo* a = enderecos; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int um = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kFilaDeEscuta) != 0) {
      erro = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(enderecos);
  if (fd < 0) return falha("não foi possível escutar em " + host + ":" + std::to_string(porta) + (erro.empty() ? "" : ": " + erro));
  sockaddr_storage local{};
  socklen_t tam = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &tam);
  int acordar = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (acordar < 0) {
    ::close(fd);
    return falha(std::string("eventfd: ") + std::strerror(errno));
  }

  std::unique_ptr<Entrada> e(new Entrada());
  e->porta_ = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  e->laco_ = std::make_unique<Laco>();
  Laco& l = *e->laco_;
  l.lim = limites;
  l.servir = std::move(servir);
  l.recusa = std::move(recusa);
  l.ouvinte = fd;
  l.acordar = acordar;
  l.trabalhadores = std::make_unique<Trabalhadores>(limites.trabalhadores);
  auto corpo = [](void* laco) -> void* {
    pthread_setname_np(pthread_self(), "contas-entrada");
    static_cast<Laco*>(laco)->rodar();
    return nullptr;
  };
  if (!iniciar_thread(e->thread_, corpo, &l)) {
    ::close(fd);
    ::close(acordar);
    e->laco_.reset();
    return falha("a entrada do serviço de contas não pôde ser iniciada: o sistema não deu mais uma thread");
  }
  e->rodando_ = true;
  return e;
}

Entrada::~Entrada() { parar(); }

void Entrada::parar() {
  if (!laco_) return;
  laco_->parar = true;
  laco_->avisar();
  if (rodando_) ::pthread_join(thread_, nullptr);
  rodando_ = false;
  ::close(laco_->ouvinte);
  laco_->trabalhadores.reset();  // the requests handed over are served first
  ::close(laco_->acordar);
  laco_.reset();
}

}  // namespace zelt::contas_local
