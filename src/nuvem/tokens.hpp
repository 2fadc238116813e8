// One Google account's tokens, Google's token endpoint and its revocation endpoint. The tokens live
// only in the keyring (service kServicoNuvem, account = the cloud account id) and in memory: never in
// a log line, an error text or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comum/json.hpp"
#include "nuvem/erro_nuvem.hpp"
#include "nuvem/http.hpp"

namespace zelt {

// The keyring service of the Drive tokens, the same in every environment.
inline constexpr const char* kServicoNuvem = "com.dideravarove.zuduvaz.nuvem";

struct Tokens {
  std::string acesso;     // access token
  std::string renovacao;  // refresh token
  std::int64_t expira = 0;  // Unix seconds at which `acesso` expires
  std::string escopo;       // the scopes Google granted, separated by spaces; may be empty

  bool operator==(const Tokens&) const = default;
};

// A token reply: "access_token" (required), "refresh_token" (else `reserva`, else nothing), a
// lifetime of "expires_in" seconds when it is a non-negative integer (else 3600) from `agora`, and
// "scope" (else empty).
std::optional<Tokens> ler_tokens(const json& resposta, const std::optional<std::string>& reserva, std::uint64_t agora);

// The stored form: one compact object, members in the order acesso, renovacao, expira, escopo.
std::string tokens_para_json(const Tokens& t);
// Reads the stored form: members in any order, others ignored; acesso, renovacao and expira (an
// integer) required, escopo empty when absent.
std::optional<Tokens> tokens_de_json(std::string_view texto);

using ParesFormulario = std::vector<std::pair<std::string, std::string>>;

// The pairs form-encoded, in their order.
std::string formulario(const ParesFormulario& pares);

// A POST of the form to the token endpoint: the reply's JSON on 2xx (a body that is not JSON reads
// as null); 400 or 401 → `autorizacao` ("a autorização foi revogada ou expirou" for invalid_grant,
// else the "error" member); any other status → `temporario` "o Google não respondeu ao pedido de
// acesso (HTTP {status})".
ResultadoNuvem<json> pedir_tokens(ClienteHttp& cliente, const std::string& url_token, const ParesFormulario& pares);

// Asks Google to revoke a token (a refresh token revokes its access tokens too). The reply, whatever
// it is, is ignored.
void revogar_token(ClienteHttp& cliente, const std::string& url_revogacao, const std::string& token);

}  // namespace zelt
