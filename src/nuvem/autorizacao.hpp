// Authorising a Google account in the user's browser: the authorisation-code flow with PKCE (S256)
// and a state, a one-shot loopback page on 127.0.0.1 that receives Google's redirect, and the
// exchange of the code for tokens. Nothing is stored here: the callers keep the tokens.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "conta/retorno_local.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/config_oauth.hpp"
#include "nuvem/http.hpp"
#include "nuvem/tokens.hpp"

namespace zelt {

struct ResultadoAutorizacao {
  Tokens tokens;
  std::vector<std::string> escolhidos;  // ids picked on Google's consent page, in their order
  std::optional<std::string> id_token;  // Google's identity token, when the scope asked for one
  ClienteHttp cliente_http;             // the client of the exchange, for the caller's first request
};

// The browser flow: the authorisation address with client_id, redirect_uri, response_type=code,
// scope, code_challenge, code_challenge_method=S256, state, access_type=offline, prompt, then
// `extra` in its order, opened with `abrir`; the wait for the redirect (five minutes); the code
// exchanged with its verifier. A message text on any failure.
Resultado<ResultadoAutorizacao> autorizar_no_navegador(const ConfigOAuth& config, const std::string& prompt,
                                                       const ParesFormulario& extra, const AbrirNavegador& abrir,
                                                       const AcessoGoogle& acesso);

inline constexpr std::uint64_t kEsperaDoGoogle = 300;  // seconds

struct RetornoGoogle {
  std::string codigo;
  std::optional<std::string> escolhidos;  // "picked_file_ids" as sent
};

// Serves Google's redirect: requests carrying none of "state", "code" and "error" get 404 and the
// wait goes on; a request whose state is not the expected one gets the failure page and the wait
// goes on too (only the flow's own redirect can end it); the redirect with the right state gets the
// page and ends the wait with its code, or with Google's refusal. `relogio`'s monotonic part times
// the wait.
Resultado<RetornoGoogle> esperar_retorno_google(PortaLogin& ouvinte, const std::string& estado, Relogio& relogio);

// The page the browser shows after the redirect: "Conta conectada…" or "A autorização não foi
// concluída…", as a whole HTTP answer.
std::string resposta_do_google(bool conectada);

}  // namespace zelt
