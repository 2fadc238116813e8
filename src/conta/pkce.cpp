#include "conta/pkce.hpp"

#include <unistd.h>

#include <cerrno>

#include "comum/sha256.hpp"
#include "plataforma/arquivos.hpp"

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

ResultadoConta<ParPkce> gerar_pkce() {
  unsigned char b[48];
  if (::getentropy(b, sizeof b) != 0) return falha(ErroConta::servidor("gerador aleatório: " + texto_do_errno(errno)));
  ParPkce p;
  p.verificador = base64url(b, sizeof b);
  p.desafio = desafio_s256(p.verificador);
  return p;
}

}  // namespace zelt
