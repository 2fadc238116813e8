// E-mail links of sign-up and recovery that come back to this program: before the request, a link is
// prepared (a PKCE pair and a loopback listener, the return address given to the backend); the wait
// then serves the browser's redirect and exchanges its code for a session.
#pragma once

#include <string>

#include "comum/json.hpp"
#include "conta/conta.hpp"

namespace zelt {

struct LinkParaPedido {
  std::string desafio;           // the PKCE challenge, sent with method "s256"
  std::string redirecionamento;  // "http://127.0.0.1:{port}/auth/retorno"
};

// Makes a new link of kind `tipo` ("signup" or "recovery") the pending one, closing any earlier one.
ResultadoConta<LinkParaPedido> preparar_link(Conta& conta, const std::string& tipo);

// Waits up to 30 minutes for the pending link's redirect, signs in with its code and stores the
// session: {usuario, tipo}, with `definir_senha`: true when the account has no password to sign in
// with yet (see confirmar_cadastro). The link serves this one wait only.
ResultadoConta<json> aguardar_link(Conta& conta);

}  // namespace zelt
