// The HTTP client of every Google request, on the process's HTTP layer: https only outside this
// computer, the system's proxy settings and certificate store, redirects never followed (an upload
// session's 308 means "incomplete"), and no verbose output ever, so that no token reaches a log. A reply is read
// whole or, for downloads, as a stream that is read in pieces; a body is sent from memory or read on
// demand (an upload chunk). A request can be ended by its caller while it waits, or when nothing moves
// for too long; transport failures carry Portuguese texts.
//
// A client keeps a few finished connections for reuse (an upload's chunks follow one another on one
// connection); it may be shared between threads (each request takes a channel of its own).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nuvem/erro_nuvem.hpp"
#include "nuvem/fluxo_bytes.hpp"
#include "plataforma/http.hpp"

namespace zelt {

// How the client behaves; the defaults are the program's. Tests shorten the limits.
struct OpcoesHttpGoogle {
  long conectar_ms = 20000;
  long total_ms = 30000;    // a request that sets no limit of its own
  long pedido_ms = 60000;   // one Drive or token request
  long pedaco_ms = 900000;  // one upload chunk
  long curto_ms = 20000;    // an account picture, a revocation
  // A request without a time limit (a download) ends when less than one byte per second arrived
  // over this many seconds.
  long lento_s = 60;
  std::string agente = agente_http("RaruzivStudio");
};

inline constexpr long kLimiteDoCliente = -1;  // the client's overall limit
inline constexpr long kSemLimite = 0;         // no time limit: the low-speed limit stands in

struct PedidoHttp {
  std::string metodo = "GET";
  std::string url;
  std::vector<std::string> cabecalhos;  // "Name: value"
  // Sent by every method but GET (empty: a zero-length body). The caller keeps the bytes alive.
  std::string_view corpo;
  // Instead of `corpo`: a body read while it is sent (an upload chunk). It is never sent twice behind
  // the caller's back: where libcurl would send it again on a reused connection that died, the
  // request fails instead, because the server may hold part of it.
  FonteDeCorpo* fonte = nullptr;
  long limite_ms = kLimiteDoCliente;
  // Besides the time limit: the request ends when no byte moved either way for this many seconds
  // (0: only the time limit; a request without a time limit always has the client's `lento_s`).
  long parado_s = 0;
  // Asked while the request waits for the network; true ends it at once with kTextoInterrompido. For
  // a streamed reply, also while its body is read.
  Interromper interromper;
};

inline constexpr const char* kTextoInterrompido = "transferência interrompida";

struct RespostaRede {
  long status = 0;
  CabecalhosHttp cabecalhos;
  std::string corpo;
  std::optional<std::string> cabecalho(std::string_view nome) const { return cabecalho_de(cabecalhos, nome); }
};

// A reply whose status and headers are in and whose body is read on demand.
class RespostaEmFluxo : public FluxoBytes {
 public:
  struct Impl;
  explicit RespostaEmFluxo(std::unique_ptr<Impl> impl);
  ~RespostaEmFluxo() override;

  long status() const;
  const CabecalhosHttp& cabecalhos() const;
  std::optional<std::string> cabecalho(std::string_view nome) const { return cabecalho_de(cabecalhos(), nome); }

  // A transport failure in the middle of the body is `conexao` (after the bytes that did arrive).
  ResultadoNuvem<std::size_t> ler(char* destino, std::size_t n) override;
  // The rest of the body; more than `maximo` bytes is `temporario` "resposta grande demais".
  ResultadoNuvem<std::string> ler_tudo(std::size_t maximo);

 private:
  std::unique_ptr<Impl> impl_;
};

class ClienteHttp {
 public:
  explicit ClienteHttp(const CamadaHttp& camada, OpcoesHttpGoogle opcoes = {});
  ClienteHttp(ClienteHttp&&) noexcept;
  ClienteHttp& operator=(ClienteHttp&&) noexcept;
  ~ClienteHttp();

  const OpcoesHttpGoogle& opcoes() const;

  // One request with its whole reply (at most 16 MiB). A failure before a status arrived is
  // `falha_de_rede`; an address that is neither https nor on this computer is refused unsent.
  ResultadoNuvem<RespostaRede> enviar(const PedidoHttp& pedido);
  // The same, returning as soon as the status and headers are in.
  ResultadoNuvem<std::unique_ptr<RespostaEmFluxo>> abrir(const PedidoHttp& pedido);

  struct Reserva;

 private:
  std::shared_ptr<Reserva> reserva_;
};

// A new client on the process's HTTP layer: the program's user agent and limits.
ClienteHttp cliente_http_google(const CamadaHttp& camada, const OpcoesHttpGoogle& opcoes = {});

// A transport failure (a libcurl code) as `conexao` with a Portuguese text: "tempo esgotado" when the
// time limit ran out or nothing moved for too long, "sem conexão com o servidor" when no connection
// could be made, and so on; the library's own description goes to the log.
ErroNuvem falha_de_rede(int codigo_curl);

}  // namespace zelt
