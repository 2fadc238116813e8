// The local account service's door: it accepts the connections and reads each request whole, its
// head and its body, under fixed bounds, before any worker sees it. One thread waits on every
// connection at once, so a client that sends slowly holds no worker, and each request has a
// deadline for all of it, not only for each read: a client that trickles a line every few seconds
// is dropped when its time is up. The head is bounded in lines, in the length of each and in all
// (431, or 414 for the request line); the framing must be plain: one Content-Length of digits, or
// "Transfer-Encoding: chunked" alone, and no length beyond any body's reach (400 at once
// otherwise); the body is bounded as it is decoded (413 as soon as it is known to be too large). The connections still arriving are bounded in
// number and, with the requests waiting for a worker, in the memory they hold: past either bound
// the oldest arriving one is dropped, as the likeliest to be stalled.
//
// What a worker gets is the request in one form only: its request line and header lines as sent,
// less the framing ones, and one Content-Length of the decoded body.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <pthread.h>

#include <memory>
#include <string>

#include "comum/resultado.hpp"

namespace zelt::contas_local {

struct LimitesDaEntrada {
  std::size_t linha = 8192;       // bytes of one line of the head, its CRLF included
  std::size_t cabecalho = 32768;  // bytes of the whole head (and, apart, of a chunked body's trailer)
  std::size_t campos = 100;       // header lines
  std::size_t corpo = 1u << 20;   // bytes of the body, as decoded
  std::chrono::milliseconds prazo{10000};             // for the whole request, from its connection
  std::chrono::milliseconds espera_de_leitura{5000};  // of silence while it is read
  std::chrono::milliseconds espera_de_escrita{5000};  // for a reply to go out
  std::size_t chegando = 256;        // connections whose request is still arriving
  std::size_t memoria = 64u << 20;   // bytes held by those and by the requests being served
  std::size_t trabalhadores = 32;    // requests served at once
};

// A request read whole, and the connection it came on (for its addresses; the door owns it).
struct PedidoLido {
  int conexao = -1;
  std::string cabecalho;  // request line and header lines, each with its CRLF, and the empty line
  std::string corpo;
};

// Serves a request read whole: the bytes of its reply, which the door sends before it closes the
// connection.
using Servir = std::function<std::string(const PedidoLido&)>;

// The JSON body of a reply the door gives by itself (a request refused before any worker saw it).
using CorpoDeRecusa = std::function<std::string(int status, const std::string& codigo, const std::string& mensagem)>;

class Entrada {
 public:
  // Listens on host:porta (0: a free port) and starts reading. `servir` runs on one of the workers
  // for each request read whole; a worker is started when a request finds none free, and when the
  // system gives no thread for it, that request is answered 503 and the door goes on.
  static Resultado<std::unique_ptr<Entrada>> abrir(const std::string& host, int porta, LimitesDaEntrada limites, Servir servir,
                                                   CorpoDeRecusa recusa);
  ~Entrada();
  Entrada(const Entrada&) = delete;
  Entrada& operator=(const Entrada&) = delete;

  int porta() const { return porta_; }
  // Stops accepting, drops the requests still arriving and waits for those being served. Idempotent.
  void parar();

  struct Laco;

 private:
  Entrada() = default;

  int porta_ = 0;
  std::unique_ptr<Laco> laco_;
  pthread_t thread_{};
  bool rodando_ = false;
};

}  // namespace zelt::contas_local
