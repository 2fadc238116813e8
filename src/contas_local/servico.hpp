// The local account service: a real implementation of the backend's authentication service
// ("/auth/v1") and REST data service ("/rest/v1") on a loopback address, over its own data folder
// (contas.sqlite and the mailbox caixa-postal.txt). Only requests addressed to this service by name
// (a Host of 127.0.0.1, localhost or [::1] with its port) are served, so that no web page can reach
// it through a name it rebinds; no cross-origin header is ever sent. Requests are read whole by the
// door (entrada.hpp) under bounds on the head, the framing, the body (1 MB) and the time, before a
// worker sees them; JSON nested deeper than the program's limit is refused before it is read. Password
// hashing is bounded in how many run at once (senhas.hpp). Every request
// must carry the publishable key; the REST service and the signed-in operations also need a live
// access token, and every row read or written belongs to that token's user. E-mails and code and
// password attempts are limited per address and per client (limites.hpp).
//
// The program `zelt-contas-local` runs it on a fixed port; tests run it in-process on port 0 and,
// through the interceptor, answer any request themselves (scripted failures, a request log).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comum/resultado.hpp"
#include "contas_local/google.hpp"
#include "contas_local/senhas.hpp"
#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"

namespace zelt::contas_local {

struct PedidoRecebido {
  std::string metodo;
  std::string alvo;  // path and query as sent
  std::map<std::string, std::string> cabecalhos;  // names in lower case
  std::string corpo;
  std::string cliente;  // the address the request came from
  int porta_cliente = 0;
};

struct RespostaPronta {
  int status = 200;
  std::string corpo;
  std::string tipo = "application/json";
  std::vector<std::pair<std::string, std::string>> cabecalhos;
};

// Sees every request before it is served; a reply it gives is sent instead of the service's own.
// It runs on the server's threads and may block (a reply that never comes).
using Interceptador = std::function<std::optional<RespostaPronta>(const PedidoRecebido&)>;

struct OpcoesServico {
  std::string pasta;  // the data folder; created when missing
  std::string host = "127.0.0.1";
  int porta = 0;      // 0: a free port chosen by the system
  std::string chave;  // the publishable key every request must carry in "apikey"
  std::uint64_t validade_acesso = 3600;  // seconds an access token lives
  bool hash_rapido = false;              // the cheapest password hashing (tests only)
  std::FILE* saida = stdout;               // where each e-mail is printed as well; null: nowhere
  // A connection that sends nothing for this long while a request's line, headers or body are read
  // is closed, and so is one whose reply has not gone out this long after it was ready, or whose
  // request is not whole `prazo_do_pedido` after it connected.
  std::chrono::milliseconds espera_de_leitura{5000};
  std::chrono::milliseconds prazo_do_pedido{10000};
  int trabalhadores = 32;  // requests served at once; the ones read whole meanwhile wait for a worker
  // Password hashes run at once (each takes 64 MiB: 4 keep hashing within 256 MiB), and how long a
  // request waits for its turn before it is answered that the service is busy (503, nothing counted).
  std::size_t hashes_simultaneos = 4;
  std::chrono::milliseconds espera_por_hash{10000};
  // Sign-up, resend and recovery reply no sooner than this after they arrive, so that the work done
  // for an existing account (a code stored) takes no longer to see than the work for none.
  std::chrono::milliseconds piso_dos_envios{100};
  OpcoesGoogle google;                     // sign-in with a Google identity token; off without a client id
  Interceptador interceptar;
};

class ServicoContas {
 public:
  // Opens the data, binds the address and starts serving on a thread of its own.
  // `es` (the mailbox) and `relogio` (token and code lifetimes, in Unix seconds) are the service's
  // environment, built by its process entry (or a test), and outlive the service.
  static Resultado<std::unique_ptr<ServicoContas>> iniciar(OpcoesServico opcoes, Es& es, Relogio& relogio);
  ~ServicoContas();
  ServicoContas(const ServicoContas&) = delete;
  ServicoContas& operator=(const ServicoContas&) = delete;

  int porta() const;
  std::string url() const;           // "http://<host>:<porta>"
  std::string caixa_postal() const;  // the mailbox file

  // Stops accepting, waits for the requests in progress and closes the data. Idempotent.
  void parar();

  // The service's password hashing, with its turns (senhas.hpp).
  Senhas& senhas();

  struct Impl;

 private:
  static Resultado<std::unique_ptr<ServicoContas>> iniciar_sem_excecao(OpcoesServico opcoes, Es& es, Relogio& relogio);
  explicit ServicoContas(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::contas_local
