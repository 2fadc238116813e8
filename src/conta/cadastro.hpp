// Creating an account and the password flows: sign-up (confirmed by the e-mail's link or its
// 6-digit code), a new confirmation e-mail, recovery by link or code, and a new password. A new
// password shorter than 8 bytes is refused before anything else happens: no link, no request.
#pragma once

#include <string>

#include "comum/json.hpp"
#include "conta/conta.hpp"

namespace zelt {

// {usuario} when the backend signs the new user in at once (session stored), else {confirmar: true}
// with the sign-up link pending. nome, estudio and email are trimmed; the password never is.
ResultadoConta<json> cadastrar(Conta& conta, const std::string& nome, const std::string& estudio,
                               const std::string& email, const std::string& senha);

// "ok", whether or not the address has an account; only `rede` and `muitas_tentativas` pass.
ResultadoConta<json> reenviar_confirmacao(Conta& conta, const std::string& email);

// {usuario} of the session the sign-up code opens (stored); with `definir_senha`: true when the
// backend kept no password for the account (several sign-ups named the address), which its holder
// then chooses with nova_senha.
ResultadoConta<json> confirmar_cadastro(Conta& conta, const std::string& email, const std::string& codigo);

// "ok" as for resending; the recovery link stays pending.
ResultadoConta<json> pedir_recuperacao(Conta& conta, const std::string& email);

// With the recovery code: a session, the new password set with it, then the session stored: {usuario}.
ResultadoConta<json> redefinir_senha(Conta& conta, const std::string& email, const std::string& codigo,
                                     const std::string& senha);

// The signed-in user's new password (after a recovery link signed them in): "ok".
ResultadoConta<json> nova_senha(Conta& conta, const std::string& senha);

}  // namespace zelt
