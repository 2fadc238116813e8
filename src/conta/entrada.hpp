// Signing in with e-mail and password (behind the login throttle), signing out, and the session
// check the pages ask for.
#pragma once

#include <string>

#include "comum/json.hpp"
#include "conta/conta.hpp"

namespace zelt {

// {usuario} of the new session, stored in the keyring and in memory. A refusal, and every failure of
// the request or its reply, writes "[conta] login recusado ({codigo}) para {masked e-mail}".
ResultadoConta<json> entrar(Conta& conta, const std::string& email, const std::string& senha);

// Ends the session at the backend when it can (the outcome is ignored) and always deletes it here.
void sair(Conta& conta);

// {estado: "sem_sessao" | "conectado" | "encerrada" | "indisponivel", usuario when conectado (and
// definir_senha: true while the account still has no password of its own choice), motivo when
// encerrada and when indisponivel for a reason the user can act on, configurado: true, ambiente}.
// Every call asks the backend for new tokens.
json situacao(Conta& conta);

}  // namespace zelt
