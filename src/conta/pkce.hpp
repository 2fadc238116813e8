// The PKCE pair of an e-mail link (S256): a verifier the program keeps and the challenge the backend
// stores with the link, so that only this program can turn the link's code into a session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "conta/erro_conta.hpp"

namespace zelt {

struct ParPkce {
  std::string verificador;  // 48 random bytes as base64url: 64 characters
  std::string desafio;      // base64url of the verifier's SHA-256: 43 characters
};

// n bytes from the system's random source, read at most 256 at a time; or "gerador aleatório: {}"
// with the system's error.
Resultado<std::vector<std::uint8_t>> gerar_aleatorio(std::size_t n);

// URL-safe base64 (RFC 4648) without trailing "=".
std::string base64url(const void* dados, std::size_t n);

// The S256 challenge of a verifier.
std::string desafio_s256(const std::string& verificador);

// A new pair from the system's random source; `servidor` "gerador aleatório: {}" when it fails.
ResultadoConta<ParPkce> gerar_pkce();

}  // namespace zelt
