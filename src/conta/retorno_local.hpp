// The loopback page a browser is sent back to after an e-mail link: a listener on 127.0.0.1 at a port
// the system picks, and the smallest HTTP server that reads the redirect's query and answers the
// browser with a fixed page. No framework and no thread of its own: the waiting task serves one
// connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comum/resultado.hpp"
#include "conta/erro_conta.hpp"
#include "plataforma/relogio.hpp"

namespace zelt {

// A listening socket, closed when destroyed.
class PortaLogin {
 public:
  PortaLogin() = default;
  explicit PortaLogin(int fd) : fd_(fd) {}
  PortaLogin(PortaLogin&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  PortaLogin& operator=(PortaLogin&& o) noexcept;
  PortaLogin(const PortaLogin&) = delete;
  PortaLogin& operator=(const PortaLogin&) = delete;
  ~PortaLogin() { fechar(); }

  int fd() const { return fd_; }
  // The local port, or the system's error text.
  Resultado<int> porta() const;
  // Stops listening at once: connections are refused from now on and a thread polling the socket
  // wakes up. The descriptor stays open (and its number taken) until fechar.
  void parar_de_escutar() const;
  void fechar();

 private:
  int fd_ = -1;
};

// A TCP listener on 127.0.0.1 at a port the system chooses, address reuse on, backlog 128; or the
// system's error text.
Resultado<PortaLogin> abrir_porta_login();

struct OpcoesRetorno {
  explicit OpcoesRetorno(Relogio& r) : relogio(&r) {}

  std::uint64_t limite = 1800;  // seconds; the time-out text names them in whole minutes
  // The process's clock, whose monotonic part times the wait (it stops while the computer sleeps, so
  // sleep lengthens the wait); never null.
  Relogio* relogio;
  // Set, before the listener stops, when a newer link replaced this one: the wait then ends with
  // `cancelado` "Nenhum link pendente.".
  const std::atomic<bool>* substituido = nullptr;
};

inline constexpr const char* kNenhumLinkPendente = "Nenhum link pendente.";
inline constexpr const char* kLinkExpirado = "O link expirou ou já foi usado. Peça um novo.";

// How the waiting side answers one request that reached the loopback page.
struct Atendimento {
  std::string resposta;  // the whole HTTP answer
  bool encerra = false;  // the wait is over once it is written
};
// Decides on one request from the query of its target (nothing when the target has none).
using AtenderRetorno = std::function<Atendimento(const std::optional<std::string>& consulta)>;

enum class FimDaEspera { atendida, prazo_esgotado, substituida };

// Serves the browser one connection at a time until `atender` ends the wait, the time limit passes
// or a newer link replaces this one. Each connection is read until its request line is complete (at
// most 8192 bytes and 5 seconds; a failed read keeps what came before it) and closed after the
// answer. A failure of the listener is the system's text.
Resultado<FimDaEspera> servir_pedidos(PortaLogin& ouvinte, const OpcoesRetorno& opcoes, const AtenderRetorno& atender);

// "HTTP/1.1 404 Not Found" with no body: the answer to a request that carries nothing expected.
inline constexpr std::string_view kRespostaNaoEncontrado = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// A 200 answer holding the HTML page, with its length and "Connection: close".
std::string resposta_html(std::string_view pagina);

// What the program does with a code that reached the page, before the page answers: nothing when it
// is done, else why it was not.
using ConcluirRetorno = std::function<std::optional<ErroConta>(const std::string& codigo)>;

// Serves the browser until a request brings `code` or `error` in its query, answering the page;
// other requests get 404 and the wait goes on. A code is first given to `concluir` (when set), so
// that the page tells what came of it. The code, or `cancelado` with the browser's refusal, the
// expired link or the time-out; what `concluir` said; `servidor` when the listener fails.
ResultadoConta<std::string> servir_retorno(PortaLogin& ouvinte, const OpcoesRetorno& opcoes,
                                           const ConcluirRetorno& concluir = {});

// The query of a request target (after "?", before "#"); nothing without "?".
std::optional<std::string> consulta_do_alvo(std::string_view alvo);
// The first value of the parameter `nome` in a query, form-decoded (invalid UTF-8 replaced); nothing
// without a query or without that parameter.
std::optional<std::string> parametro_da_consulta(const std::optional<std::string>& consulta, std::string_view nome);

}  // namespace zelt
