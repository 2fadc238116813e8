// The one HTTP layer over libcurl that every client of the program goes through (the account
// backend, the update store, Google). It owns the library's global set-up (once per process, before
// any handle), which addresses may be reached (https; plain http only to this computer), and the
// settings every request shares: time limits, the low-speed limit, redirects (never, or to https
// only), the user agent, no proxy for this computer, no signals and no verbose output, so that no token
// reaches a log. It also reads header lines and keeps a reply under a cap. Each client keeps its own
// requests and turns the library's failures into its own texts.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comum/produto.hpp"

namespace zelt {

// True for an https address, or an http one whose host is a loopback address (127.0.0.0/8,
// localhost, [::1]); never for an authority holding user information.
bool endereco_aceito(std::string_view url);
// An accepted plain-http address: this computer, reached without TLS and without a proxy.
bool endereco_de_loopback(std::string_view url);

// The origin of an absolute address: scheme, host and port (the scheme's own when none is written),
// scheme and host lower-cased; nothing when unreadable or when it carries user information.
struct OrigemHttp {
  std::string esquema, host, porta;
  bool operator==(const OrigemHttp&) const = default;
};
std::optional<OrigemHttp> origem_de(const std::string& url);

// The user agent of a product: its name, a slash and the program's version.
std::string agente_http(std::string_view produto);

// The account backend's and the update store's client; the defaults are the program's. Tests shorten
// the time-outs.
struct OpcoesHttp {
  long conectar_ms = 15000;
  long total_ms = 30000;  // connecting, sending and reading the whole reply
  std::string agente = agente_http(kNomeProduto);
};

// One request as the layer sets it up.
struct RequisicaoHttp {
  std::string metodo = "GET";  // anything but GET sends a body
  std::string url;
  std::vector<std::string> cabecalhos;  // "Name: value"; an untyped body goes out without a type
  // The body of every method but GET; the caller keeps the bytes alive until the request ends.
  // Nothing: the caller gives the body through a read function (and its size).
  std::optional<std::string_view> corpo = std::string_view();
  std::string agente;
  long conectar_ms = 0;
  long total_ms = 0;  // 0: no overall limit
  long parado_s = 0;  // > 0: ends when less than one byte per second moved for this many seconds
  long redirecionamentos = 0;  // > 0: followed, at most this many, and only to https
  // When set, called once the connection is made (or reused), before anything is sent on it, with
  // the address and port reached; false ends the request there (CURLE_ABORTED_BY_CALLBACK) with
  // nothing sent.
  std::function<bool(const std::string& ip, int porta)> antes_de_enviar;
};

using CabecalhosHttp = std::vector<std::pair<std::string, std::string>>;  // names in lower case

// The last value of the header `nome` (any case), white space around it removed.
std::optional<std::string> cabecalho_de(const CabecalhosHttp& c, std::string_view nome);

// One line of a reply's header block as libcurl hands it over.
struct LinhaDeCabecalho {
  enum class Tipo { status, campo, fim, outra } tipo = Tipo::outra;
  long status = 0;    // of a status line (which starts a new block)
  std::string nome;   // of a field, in lower case
  std::string valor;  // of a field, white space around it removed
};
LinhaDeCabecalho ler_linha_de_cabecalho(std::string_view linha);

// Retry-After's value in seconds from `agora` (Unix seconds): a number, or an HTTP date; nothing when
// it is neither. A number beyond 64 bits is the largest one.
std::optional<std::int64_t> segundos_de_retry_after(std::string_view valor, std::uint64_t agora);

// A whole reply read by CanalHttp::executar.
struct RespostaInteira {
  bool recusada = false;      // the address was refused; nothing was sent
  bool grande_demais = false; // the body passed the cap; the request ended there
  CURLcode codigo = CURLE_OK;
  long status = 0;
  CabecalhosHttp cabecalhos;  // of the last header block
  std::string corpo;
};

// One easy handle: the requests made on it one after another reuse its connection.
class CanalHttp {
 public:
  explicit CanalHttp(CURL* h);
  CanalHttp(const CanalHttp&) = delete;
  CanalHttp& operator=(const CanalHttp&) = delete;
  ~CanalHttp();

  CURL* handle() const { return h_; }
  // Clears the handle and sets it up for `r`: address, method, body, headers and every shared setting.
  // The caller may add callbacks before the transfer. False, with nothing set, for a refused address.
  bool preparar(const RequisicaoHttp& r);
  // `r` from start to end on this thread, its body kept up to `maximo` bytes.
  RespostaInteira executar(const RequisicaoHttp& r, std::size_t maximo);

 private:
  static int ao_conectar(void* canal, char* ip, char* ip_local, int porta, int porta_local);

  CURL* h_;
  curl_slist* cabecalhos_ = nullptr;  // of the request prepared last
  std::function<bool(const std::string&, int)> antes_de_enviar_;  // of the request prepared last
};

// The process's HTTP layer, built once by whoever starts the process (a test builds its own) and
// handed by reference to every client.
class CamadaHttp {
 public:
  CamadaHttp();
  CamadaHttp(const CamadaHttp&) = delete;
  CamadaHttp& operator=(const CamadaHttp&) = delete;

  // The library's own text when its global set-up failed; nothing when it is ready.
  std::optional<std::string> falha_de_inicio() const;
  // A new channel; nullptr when the library is not set up or made no handle.
  std::unique_ptr<CanalHttp> canal() const;

 private:
  CURLcode inicio_;
};

}  // namespace zelt
