/*
 * A loopback HTTP/1.1 server that runs one thread per connection. The constructor binds a port the
 * system picks and starts `aceitar`, which polls the listening socket, accepts connections and
 * starts `servir` for each. `servir` reads requests in a keep-alive loop, parses each into a
 * `PedidoFalso`, asks `atender_` for the reply and writes it, applying the reply's delay, drop or
 * cut. `mu_` guards `parando_`, `conexoes_`, `threads_` and `descartar_`. `parar` sets `parando_`,
 * shuts every connection down, wakes held replies and joins all threads.
 */
#include "fakes/servidor_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "conta/texto.hpp"

namespace zelt::teste {

namespace {

// A request head that grows past this without a blank line closes the connection unanswered.
constexpr std::size_t kMaximoCabecalhos = 64 * 1024;
// Only kept bodies are limited; a larger Content-Length closes the connection, while bodies being
// dropped have no limit.
constexpr std::size_t kMaximoCorpo = std::size_t{1100} << 20;  // a kept body of at most 1 GiB and a little

std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string aparar(std::string s) {
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// Statuses not listed still go out with their number, followed by a generic word.
const char* frase(int s) {
  switch (s) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 308: return "Resume Incomplete";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// send may write only part of the buffer, so this loops until all is sent. MSG_NOSIGNAL turns a
// peer that already closed into a false return instead of SIGPIPE.
bool enviar_tudo(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> PedidoFalso::parametro(const std::string& nome) const {
  for (auto& [k, v] : consulta)
    if (k == nome) return v;
  return std::nullopt;
}

// Names are lower-cased on both sides, so lookups ignore case. A repeated header keeps its last
// value, because parsing overwrites the map entry.
std::optional<std::string> PedidoFalso::cabecalho(const std::string& nome) const {
  auto it = cabecalhos.find(minusculas(nome));
  if (it == cabecalhos.end()) return std::nullopt;
  return it->second;
}

ServidorHttp::ServidorHttp(Atender atender) : atender_(std::move(atender)) {
  ouvinte_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int um = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0, so bind takes a free port, and getsockname then reads back which one.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (ouvinte_ < 0 || ::setsockopt(ouvinte_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um) != 0 ||
      ::bind(ouvinte_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ouvinte_, 64) != 0 ||
      ::getsockname(ouvinte_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("servidor de teste: não foi possível escutar");
  porta_ = ntohs(a.sin_port);
  // The accept loop starts last, once `porta_` is known.
  laco_ = std::thread([this] { aceitar(); });
}

ServidorHttp::~ServidorHttp() { parar(); }

void ServidorHttp::descartar_corpos(std::function<bool(const PedidoFalso&)> se) {
  std::lock_guard lk(mu_);
  descartar_ = std::move(se);
}

// Repeat calls return early once stopping has been recorded and the loop joined. Shutting each
// connection unblocks its `recv`, and notify_all wakes replies held in `esperar`.
void ServidorHttp::parar() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    if (parando_ && !laco_.joinable()) return;
    parando_ = true;
    for (int fd : conexoes_) ::shutdown(fd, SHUT_RDWR);
  }
  parou_.notify_all();
  if (ouvinte_ >= 0) ::shutdown(ouvinte_, SHUT_RDWR);
  // The loop is joined before `threads_` is taken. `aceitar` adds threads only while `parando_` is
  // false, so after the join no new thread can appear.
  if (laco_.joinable()) laco_.join();
  {
    std::lock_guard lk(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  // The listening socket is closed only after the loop that polls it has ended.
  if (ouvinte_ >= 0) ::close(ouvinte_);
  ouvinte_ = -1;
}

bool ServidorHttp::esperar(std::chrono::milliseconds t) {
  std::unique_lock lk(mu_);
  // True when the whole delay passed; false as soon as `parando_` is set. The predicate also
  // guards against spurious wakeups.
  return !parou_.wait_for(lk, t, [this] { return parando_; });
}

void ServidorHttp::aceitar() {
  for (;;) {
    pollfd p{ouvinte_, POLLIN, 0};
    // The 100 ms timeout lets the loop recheck `parando_` even when shutdown does not wake poll.
    int r = ::poll(&p, 1, 100);
    {
      std::lock_guard lk(mu_);
      if (parando_) return;
    }
    if (r <= 0) continue;
    int c = ::accept4(ouvinte_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    int um = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    // `parando_` is checked again under the lock. Otherwise `parar` could already have shut down
    // the connections and swapped `threads_`, leaving this one neither ended nor joined.
    std::lock_guard lk(mu_);
    if (parando_) {
      ::close(c);
      return;
    }
    conexoes_.insert(c);
    threads_.emplace_back([this, c] { servir(c); });
  }
}

void ServidorHttp::servir(int fd) {
  // Holds bytes read past the current request, such as the head of the next pipelined one; they
  // carry over between loop turns.
  std::string lido;
  char buf[65536];
  auto receber = [&]() -> bool {
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      lido.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  };
  for (;;) {
    std::size_t fim;
    while ((fim = lido.find("\r\n\r\n")) == std::string::npos) {
      if (lido.size() > kMaximoCabecalhos || !receber()) goto fechar;
    }
    {
      PedidoFalso p;
      std::string cab = lido.substr(0, fim);
      lido.erase(0, fim + 4);
      std::size_t eol = cab.find("\r\n");
      std::string linha = cab.substr(0, eol);
      // For "GET /a?b=1 HTTP/1.1" the target lies between the first and last space. A line with a
      // single space has s2 == s1 and closes the connection.
      std::size_t s1 = linha.find(' '), s2 = linha.rfind(' ');
      if (s1 == std::string::npos || s2 <= s1) goto fechar;
      p.metodo = linha.substr(0, s1);
      p.alvo = linha.substr(s1 + 1, s2 - s1 - 1);
      std::size_t q = p.alvo.find('?');
      p.caminho = p.alvo.substr(0, q);
      if (q != std::string::npos) {
        std::string_view consulta = std::string_view(p.alvo).substr(q + 1);
        while (!consulta.empty()) {
          std::size_t e = consulta.find('&');
          std::string_view par = consulta.substr(0, e);
          std::size_t igual = par.find('=');
          // Empty pairs, as in "a=1&&b", are skipped; a name without '=' gets "".
          if (!par.empty())
            p.consulta.emplace_back(decodificar_formulario(par.substr(0, igual)),
                                    igual == std::string_view::npos ? "" : decodificar_formulario(par.substr(igual + 1)));
          if (e == std::string_view::npos) break;
          consulta.remove_prefix(e + 1);
        }
      }
      std::size_t pos = eol == std::string::npos ? cab.size() : eol + 2;
      while (pos < cab.size()) {
        std::size_t f = cab.find("\r\n", pos);
        std::string l = cab.substr(pos, f == std::string::npos ? std::string::npos : f - pos);
        std::size_t dp = l.find(':');
        // Lines without ':' are ignored; values are trimmed of spaces, tabs and line ends.
        if (dp != std::string::npos) p.cabecalhos[minusculas(l.substr(0, dp))] = aparar(l.substr(dp + 1));
        if (f == std::string::npos) break;
        pos = f + 2;
      }
      std::size_t tamanho = 0;
      if (auto cl = p.cabecalho("content-length")) tamanho = std::stoull(*cl);
      // The predicate is copied under the lock and called outside it, so `descartar_corpos` can
      // replace it while requests are being read.
      std::function<bool(const PedidoFalso&)> descartar;
      {
        std::lock_guard lk(mu_);
        descartar = descartar_;
      }
      if (descartar && descartar(p)) {
        // Body bytes already buffered are dropped first; `min` keeps any bytes of a following
        // request in `lido`. With a 10 MiB body and 30000 bytes buffered, 30000 are erased and the
        // rest is drained in 1 MiB reads.
        const std::size_t ja = std::min(lido.size(), tamanho);
        lido.erase(0, ja);
        p.descartados = ja;
        std::vector<char> ralo(std::size_t{1} << 20);
        while (p.descartados < tamanho) {
          // MSG_TRUNC: TCP drops the bytes without copying them out.
          ssize_t n = ::recv(fd, ralo.data(), std::min(ralo.size(), tamanho - p.descartados), MSG_TRUNC);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) goto fechar;
          p.descartados += static_cast<std::size_t>(n);
        }
      } else {
        if (tamanho > kMaximoCorpo) goto fechar;
        // Without a Content-Length `tamanho` is 0, so the body is empty.
        while (lido.size() < tamanho)
          if (!receber()) goto fechar;
        p.corpo = lido.substr(0, tamanho);
        lido.erase(0, tamanho);
      }

      // Runs on this connection's thread, so it can be called concurrently with other connections.
      RespostaFalsa r = atender_(p);
      // A held reply whose server stops first is never sent; the connection just closes.
      if (r.atraso.count() > 0 && !esperar(r.atraso)) goto fechar;
      if (r.derrubar) goto fechar;
      // 204, 304 and HEAD replies carry neither Content-Length nor a body.
      bool sem_corpo = r.status == 204 || r.status == 304 || p.metodo == "HEAD";
      std::string saida = "HTTP/1.1 " + std::to_string(r.status) + " " + frase(r.status) + "\r\n";
      bool tem_tipo = false;
      for (auto& [k, v] : r.cabecalhos) {
        saida += k + ": " + v + "\r\n";
        if (minusculas(k) == "content-type") tem_tipo = true;
      }
      // The default type is added only when the reply's own headers set none and there is a body.
      if (!tem_tipo && !r.corpo.empty() && !r.tipo.empty()) saida += "Content-Type: " + r.tipo + "\r\n";
      // The full length is announced even when `cortar_corpo` sends less, so the client sees a
      // short body, then the close.
      if (!sem_corpo) saida += "Content-Length: " + std::to_string(r.corpo.size()) + "\r\n";
      // Connections stay open for the next request unless the client asked to close; then the
      // reply says so and the server closes after sending.
      bool fechar_depois = minusculas(p.cabecalho("connection").value_or("")) == "close";
      if (fechar_depois) saida += "Connection: close\r\n";
      saida += "\r\n";
      if (!sem_corpo) saida += r.cortar_corpo ? r.corpo.substr(0, *r.cortar_corpo) : r.corpo;
      if (!enviar_tudo(fd, saida) || r.cortar_corpo || fechar_depois) goto fechar;
    }
  }
// The fd leaves `conexoes_` before it is closed, so `parar` never shuts down an fd number that was
// closed and possibly reused.
fechar:
  {
    std::lock_guard lk(mu_);
    conexoes_.erase(fd);
  }
  ::close(fd);
}

}  // namespace zelt::teste
