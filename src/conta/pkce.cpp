/*
 * Makes the S256 PKCE pair: gerar_pkce draws 48 bytes through gerar_aleatorio, base64url-encodes
 * them as the verifier, and the challenge is the base64url of the SHA-256 of that verifier text.
 */
#include "conta/pkce.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "comum/sha256.hpp"
#include "plataforma/es.hpp"

namespace zelt {

std::string base64url(const void* dados, std::size_t n) {
  std::string s = base64(dados, n);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return s;
}

std::string desafio_s256(const std::string& verificador) {
  Digest d = sha256(verificador);
  return base64url(d.data(), d.size());
}

Resultado<std::vector<std::uint8_t>> gerar_aleatorio(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t feito = 0; feito < n;) {
    // getentropy refuses requests over 256 bytes, so a larger n is read in chunks; 600 bytes take
    // calls of 256, 256 and 88.
    std::size_t k = std::min<std::size_t>(256, n - feito);
    if (::getentropy(b.data() + feito, k) != 0) return falha("gerador aleatório: " + texto_do_errno(errno));
    feito += k;
  }
  return b;
}

ResultadoConta<ParPkce> gerar_pkce() {
  auto b = gerar_aleatorio(48);
  if (!b) return falha(ErroConta::servidor(b.erro()));
  ParPkce p;
  p.verificador = base64url(b->data(), b->size());
  p.desafio = desafio_s256(p.verificador);
  return p;
}

}  // namespace zelt
