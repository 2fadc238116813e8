// Google sign-in at the local account service: an identity token is accepted only when one of the
// issuer's current signing keys (fetched from its key set) signed it with RS256, it names an
// accepted issuer and this program's OAuth client as its audience, it has not expired, its nonce is
// the SHA-256 of the nonce the program sent, and Google verified its e-mail address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/http.hpp"

namespace zelt::contas_local {

struct OpcoesGoogle {
  std::string cliente_id;              // the audience a token must name; empty: Google sign-in is off
  std::vector<std::string> emissores;  // accepted "iss" values
  std::string url_chaves;              // the issuer's key set (JWKS)
  const CamadaHttp* camada = nullptr;  // the process's HTTP layer; required when `cliente_id` is set
  OpcoesHttpGoogle http;
};

// Google's issuers and key set with the build's client id. The test build takes the local Google's
// address from ZELT_GOOGLE_URL instead.
OpcoesGoogle google_do_programa();

struct IdentidadeGoogle {
  std::string sub;    // Google's id of the person
  std::string email;  // lower-cased
  std::string nome;   // may be empty
};

// Why a token was not accepted: the authentication error code and message to answer with, or a
// failure of the service itself (the key set could not be fetched).
struct RecusaGoogle {
  bool do_servico = false;
  std::string codigo;
  std::string mensagem;
};

Resultado<IdentidadeGoogle, RecusaGoogle> verificar_id_token(const std::string& token, const std::string& nonce,
                                                           const OpcoesGoogle& opcoes, std::uint64_t agora);

}  // namespace zelt::contas_local
