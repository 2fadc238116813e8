// The backend client: one blocking channel of the HTTP layer per account operation, the two request operations of
// the authentication and REST services with the translation of every failure into ErroConta, and
// the reading of a token reply into a session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comum/json.hpp"
#include "conta/config_backend.hpp"
#include "conta/erro_conta.hpp"
#include "conta/sessao.hpp"
#include "plataforma/http.hpp"

namespace zelt {

class ClienteBackend {
 public:
  ClienteBackend(ClienteBackend&&) noexcept;
  ClienteBackend& operator=(ClienteBackend&&) noexcept;
  ~ClienteBackend();

  const ConfigBackend& config() const { return config_; }

  struct Resposta {
    long status = 0;
    std::string corpo;
    std::optional<std::string> retry_after;  // the header's value, white space around it removed
  };
  // One request; a transport failure comes back as `rede` ("tempo esgotado" or "sem conexão"). To a
  // loopback backend nothing is sent unless its listening socket is this user's (`servico_alheio`);
  // its transport failures and its 503 (busy) come back as `rede` in the words of an account service
  // of this computer (porta_do_backend.hpp).
  ResultadoConta<Resposta> enviar(const std::string& metodo, const std::string& url,
                                  const std::optional<json>& corpo, const std::optional<std::string>& token,
                                  bool prefer_representacao);

 private:
  friend ResultadoConta<ClienteBackend> cliente_backend(const CamadaHttp&, const ConfigBackend&, const OpcoesHttp&);
  ClienteBackend(ConfigBackend c, OpcoesHttp http, std::unique_ptr<CanalHttp> canal);
  ConfigBackend config_;
  OpcoesHttp http_;
  std::unique_ptr<CanalHttp> canal_;
};

// Builds the client on the process's HTTP layer. Plain http is accepted only for a loopback host
// (127.0.0.0/8, localhost, [::1]); any other address, or none, is `nao_configurado`. A client that
// cannot be built is `rede`.
ResultadoConta<ClienteBackend> cliente_backend(const CamadaHttp& camada, const ConfigBackend& config,
                                               const OpcoesHttp& http = {});

// The authentication service: method "PUT" or "GET", anything else is POST; the path follows
// "/auth/v1", query included.
ResultadoConta<json> requisicao_auth(ClienteBackend& cliente, const std::string& metodo, const std::string& caminho,
                                     const std::optional<json>& corpo = std::nullopt,
                                     const std::optional<std::string>& token = std::nullopt);
// The REST service: method "PATCH" or "GET", anything else is POST; the path follows "/rest/v1".
ResultadoConta<json> requisicao_rest(ClienteBackend& cliente, const std::string& metodo, const std::string& caminho,
                                     const std::optional<json>& corpo, const std::string& token);

// Seconds of a retry-after value: an unsigned decimal number (one leading "+" allowed) made of
// visible ASCII that fits in 64 bits; 60 in every other case, absence included.
std::uint64_t segundos_de_espera(const std::optional<std::string>& retry_after);

// The classification of a reply outside 200-299 from each service.
ErroConta erro_da_auth(long status, const json& corpo, const std::optional<std::string>& retry_after);
// Nothing when the REST reply is a success.
std::optional<ErroConta> erro_do_rest(long status, const std::string& metodo, const json& corpo);

// A token reply read into a session expiring `agora` + expires_in; nothing when it holds none. The
// session's `definir_senha` is the reply's (true only when it says so: a reply without it asks nothing).
std::optional<SessaoConta> sessao_da_resposta(const json& resposta, std::uint64_t agora);

}  // namespace zelt
