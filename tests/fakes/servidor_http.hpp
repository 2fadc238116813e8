// A small HTTP/1.1 server on 127.0.0.1 for the test fakes, with faults a real server would rarely
// show on demand: a connection dropped before the answer, an answer cut in the middle of its body,
// and an answer held back. One thread per connection; keep-alive as the client asks. Bodies can be
// dropped as they arrive instead of kept (a sink for benchmarks).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelt::teste {

struct PedidoFalso {
  std::string metodo;
  std::string alvo;     // path and query as sent
  std::string caminho;  // the path, as sent (still percent-encoded)
  std::vector<std::pair<std::string, std::string>> consulta;  // form-decoded, in order
  std::map<std::string, std::string> cabecalhos;              // names in lower case
  std::string corpo;
  std::size_t descartados = 0;  // body bytes read and dropped unkept (see `descartar_corpos`)

  std::optional<std::string> parametro(const std::string& nome) const;
  std::optional<std::string> cabecalho(const std::string& nome) const;
};

struct RespostaFalsa {
  int status = 200;
  std::string corpo;
  std::string tipo = "application/json; charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> cabecalhos;

  bool derrubar = false;                     // close the connection without answering
  std::optional<std::size_t> cortar_corpo;   // the full length announced, this many body bytes sent, then closed
  std::chrono::milliseconds atraso{0};       // held back this long (or until the server stops)
};

// A reply with a status, a body and headers (JSON unless `tipo` says otherwise).
inline RespostaFalsa resposta_falsa(int status, std::string corpo = {},
                                    std::vector<std::pair<std::string, std::string>> cabecalhos = {},
                                    std::string tipo = "application/json; charset=UTF-8") {
  RespostaFalsa r;
  r.status = status;
  r.corpo = std::move(corpo);
  r.tipo = std::move(tipo);
  r.cabecalhos = std::move(cabecalhos);
  return r;
}

class ServidorHttp {
 public:
  using Atender = std::function<RespostaFalsa(const PedidoFalso&)>;

  // Starts serving on a port the system picks.
  explicit ServidorHttp(Atender atender);
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  // Requests whose head `se` accepts have their body read and dropped as it arrives (counted in
  // `descartados`, `corpo` left empty): a sink that is never the slow end of a benchmark.
  void descartar_corpos(std::function<bool(const PedidoFalso&)> se);

  int porta() const { return porta_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_); }

  // Stops accepting, ends every connection (held answers included) and joins the threads.
  void parar();

 private:
  void aceitar();
  void servir(int fd);
  bool esperar(std::chrono::milliseconds t);  // false when the server stops first

  Atender atender_;
  std::function<bool(const PedidoFalso&)> descartar_;  // set before requests arrive, or under mu_
  int ouvinte_ = -1;
  int porta_ = 0;
  std::mutex mu_;
  std::condition_variable parou_;
  bool parando_ = false;
  std::set<int> conexoes_;
  std::vector<std::thread> threads_;
  std::thread laco_;
};

}  // namespace zelt::teste
