// Signing in with a Google account: one consent in the browser signs the user in to the studio
// account (the backend accepts Google's identity token, bound to a nonce) and authorises the same
// Google account for Drive, whose tokens go to the keyring and whose identity is left in
// google-do-login.json for the cloud engine to take over. It drives both the account (conta/) and
// the Google client beside it; the account knows nothing of Google.
#pragma once

#include <string>

#include "comum/json.hpp"
#include "conta/conta.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/provedor.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// The nonce pair of one sign-in: 24 random bytes as 48 lowercase hex digits go to the backend; the
// SHA-256 of those 48 characters, as 64 lowercase hex digits, goes to Google.
struct NonceGoogle {
  std::string simples;
  std::string resumo;
};
ResultadoConta<NonceGoogle> gerar_nonce();

// google-do-login.json: {email, foto_url, id, nome, provedor}, compact, members in that order.
std::string texto_do_login_google(const DadosConta& d);

// The whole sign-in through `google` (the process's Google access); {usuario} on success.
// google-do-login.json is written through `es`.
ResultadoConta<json> entrar_com_google(Conta& conta, const AcessoGoogle& google, Es& es, const std::string& pasta_base);

}  // namespace zelt
