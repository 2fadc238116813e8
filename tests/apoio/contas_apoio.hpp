// The local account service in-process for tests: port 0 in a test's folder, a script of replies
// that stand in for the service's own (any status, body, headers, or a reply that never comes), a
// log of every request and a clock the test moves forward. Also an account (the Conta) wired to it
// with a memory keyring and clocks the test moves, and a browser that opens e-mail links.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "conta/conta.hpp"
#include "contas_local/servico.hpp"
#include "nuvem/acesso_google.hpp"
#include "apoio/chaveiro_memoria.hpp"
#include "apoio/relogio_de_teste.hpp"
#include "conta/chaveiro_com_cache.hpp"

namespace zelt::teste {

inline constexpr const char* kChaveDeTeste = "zelt_local_pub_chave_dos_testes_nativos_000001";

class ServicoDeTeste {
 public:
  explicit ServicoDeTeste(std::filesystem::path pasta, contas_local::OpcoesGoogle google = {},
                          std::function<void(contas_local::OpcoesServico&)> ajustar = {});
  ~ServicoDeTeste();

  std::string url() const;
  ConfigBackend config() const { return {url(), kChaveDeTeste, "teste"}; }
  contas_local::ServicoContas& servico() { return *servico_; }

  // What happens to a request: `antes` runs first, then after `atraso` it gets `resposta`, or the
  // service's own reply when there is none; with `travar` it gets no reply until the service stops;
  // with `perder_resposta` the service serves it, but its reply never reaches the client.
  struct Programacao {
    std::optional<contas_local::RespostaPronta> resposta;
    bool travar = false;
    std::chrono::milliseconds atraso{0};
    std::function<void()> antes;
    bool perder_resposta = false;
  };
  // The next `vezes` requests whose target starts with `prefixo` ("/auth/v1/token") meet `p`.
  void programar(const std::string& prefixo, Programacao p, int vezes = 1);
  void programar(const std::string& prefixo, contas_local::RespostaPronta r, int vezes = 1) {
    Programacao p;
    p.resposta = std::move(r);
    programar(prefixo, std::move(p), vezes);
  }
  void travar(const std::string& prefixo) {
    Programacao p;
    p.travar = true;
    programar(prefixo, std::move(p));
  }
  void perder_resposta(const std::string& prefixo, int vezes = 1) {
    Programacao p;
    p.perder_resposta = true;
    programar(prefixo, std::move(p), vezes);
  }

  std::vector<contas_local::PedidoRecebido> pedidos() const;
  std::size_t contar(const std::string& prefixo) const;
  void limpar_pedidos();

  // Stops it and starts it again over the same folder (the port changes).
  void reiniciar();
  void parar();

  const CamadaHttp& http() const { return http_; }

  // A confirmed user, signed up and confirmed through the service itself. Its id.
  std::string criar_usuario(const std::string& email, const std::string& senha, const std::string& nome = "Ana");
  std::string caixa_postal() const;
  // The latest link and code of a kind ("signup" or "recovery") in the mailbox; empty when none.
  std::string ultimo_link(const std::string& tipo) const;
  std::string ultimo_codigo(const std::string& email, const std::string& tipo) const;

  // Moves the service's clock forward (codes and links expire by it).
  void adiantar(std::uint64_t segundos) { adiantado_ += segundos; }

 private:
  void iniciar();
  std::optional<contas_local::RespostaPronta> interceptar(const contas_local::PedidoRecebido& p);

  struct Programada {
    std::string prefixo;
    Programacao p;
    int vezes;
  };
  std::filesystem::path pasta_;
  CamadaHttp http_;  // the service's, and that of the clients it makes for itself
  contas_local::OpcoesGoogle google_;
  std::function<void(contas_local::OpcoesServico&)> ajustar_;
  std::unique_ptr<contas_local::ServicoContas> servico_;
  mutable std::mutex mu_;
  std::condition_variable solta_;
  bool parando_ = false;
  std::vector<Programada> script_;
  std::vector<contas_local::PedidoRecebido> pedidos_;
  std::atomic<std::uint64_t> adiantado_{0};
  RelogioDeTeste relogio_;  // the system's, `adiantado_` seconds ahead
};

struct RespostaDoServico {
  int status = 0;  // 0: no reply
  json corpo;      // null when not JSON
  std::string location;
  std::string retry_after;
};

// A raw client of the service: the requests go out exactly as written, with the key (when set) and
// a Bearer token (when given).
struct ClienteDoServico {
  std::string url;
  std::string chave = kChaveDeTeste;
  std::string origem = "";  // the local IPv4 address the requests come from ("127.0.0.2"); empty: the system's

  RespostaDoServico enviar(const std::string& metodo, const std::string& alvo, const json* corpo = nullptr,
                           const std::string& token = "") const;
  RespostaDoServico post(const std::string& alvo, const json& corpo, const std::string& token = "") const {
    return enviar("POST", alvo, &corpo, token);
  }
  RespostaDoServico entrar(const std::string& email, const std::string& senha) const {
    return post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", senha}});
  }
  RespostaDoServico renovar(const std::string& token) const {
    return post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}});
  }
};

// The service in a test's folder and a raw client of it.
struct ServicoLocal : testing::Test {
  PastaTemp pasta;
  ServicoDeTeste s{pasta.caminho()};
  ClienteDoServico http{s.url()};
};

// What came back on a raw connection: everything read until the peer closed.
struct RespostaBruta {
  bool conectou = false;
  std::string bytes;
  int status() const;  // from the status line; 0 when there is none
  std::string cabecalho(const std::string& nome) const;  // first header of that name (any case)
};

// Sends `pedacos` one after the other (each its own write, `pausa` between them) to 127.0.0.1:porta,
// with `fechar_envio` then ends its sending side, and reads until the peer closes (10 s at most).
RespostaBruta pedir_bruto(int porta, const std::vector<std::string>& pedacos,
                          std::chrono::milliseconds pausa = std::chrono::milliseconds(0), bool fechar_envio = false);

// A browser opening an e-mail link: GET the link (no key), and when it redirects to this computer,
// GET that address too. The last answer, raw.
RespostaBruta abrir_link(const std::string& link);

// The port of a loopback return address inside a request target ("...redirect_to=http%3A%2F%2F127.0.0.1%3A{port}...").
int porta_do_retorno(const std::string& alvo);

// A loopback port where nothing listens (bound, never listening); with `escutar`, one that listens
// (and never accepts).
class PortaFechada {
 public:
  explicit PortaFechada(bool escutar = false);
  ~PortaFechada();
  int porta() const { return porta_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_); }
  // The program's loopback page at this port, form-encoded as a redirect_to value.
  std::string retorno() const { return "http%3A%2F%2F127.0.0.1%3A" + std::to_string(porta_) + "%2Fauth%2Fretorno"; }

 private:
  int fd_ = -1;
  int porta_ = 0;
};

// An account talking to a service, with its own HTTP layer, its own keyring store over a memory keyring
// and a clock, and the Google access a state holding it gets (its HTTP layer, keyring store and clocks are the account's).
struct ContaDeTeste {
  CamadaHttp http;
  ChaveiroMemoria chaveiro;
  ChaveiroComCache chaveiro_com_cache{chaveiro};
  std::atomic<std::uint64_t> relogio{1'800'000'000};
  RelogioDeTeste relogio_da_conta;  // its wall clock reads `relogio`
  // Each reading of the monotonic clock moves it forward by this many seconds (0: the steady clock).
  std::atomic<std::uint64_t> passo_monotonico{0};
  std::atomic<std::uint64_t> monotonico_adiantado{0};
  std::shared_ptr<Conta> conta;
  AcessoGoogle google;

  explicit ContaDeTeste(const ConfigBackend& config, long total_ms = 5000, AcessoGoogle google = {});
  // The stored session's text, as the keyring holds it.
  std::optional<std::string> item() { return chaveiro.ler(conta->servico(), "sessao").valor(); }
};

// The program's command table over a state holding a test account, talking to its own service, and
// a base folder: the account commands as the pages call them.
struct ComandosDaConta : testing::Test {
  explicit ComandosDaConta(long total_ms = 3000) : c(std::make_unique<ContaDeTeste>(servico->config(), total_ms)) {}
  void SetUp() override;
  Resposta chamar(const std::string& nome, json args = json::object(), const std::string& janela = "nova") {
    return shell->chamar(janela, nome, std::move(args));
  }

  PastaTemp pasta;
  PastaTemp base;
  std::unique_ptr<ServicoDeTeste> servico = std::make_unique<ServicoDeTeste>(pasta.caminho());
  std::unique_ptr<ContaDeTeste> c;
  std::unique_ptr<ShellSemTela> shell;
};

}  // namespace zelt::teste
