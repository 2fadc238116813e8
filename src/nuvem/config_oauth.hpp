// Which OAuth client the program presents to Google: read anew on every use from an optional
// google-oauth.json in the base folder, or the client built into the program.
#pragma once

#include <string>
#include <string_view>

#include "comum/resultado.hpp"
#include "nuvem/acesso_google.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// Google's full Drive scope and its per-file scope.
inline constexpr std::string_view kEscopoDrive = "https://www.googleapis.com/auth/drive";
inline constexpr std::string_view kEscopoArquivos = "https://www.googleapis.com/auth/drive.file";

struct ConfigOAuth {
  std::string client_id;  // never empty
  std::string client_secret;
  std::string url_autorizacao;
  std::string url_token;
  std::string url_revogacao;
  std::string url_api;  // scheme and host only
  std::string escopo;   // kEscopoDrive or kEscopoArquivos (Google sign-in adds its own in front)
  std::string fonte;    // "arquivo" or "embutida"
};

// google-oauth.json of `pasta_base` (its "installed" object or its top level; "escopo": "drive" at
// the top level selects the full scope), or the built-in client with the per-file scope when the
// file is absent or unreadable. The endpoint addresses are `acesso`'s either way. A message text when
// the file is not JSON, has no client id, or there is neither a file nor a built-in client.
Resultado<ConfigOAuth> carregar_cliente_oauth(const std::string& pasta_base, const AcessoGoogle& acesso);

// A client file the user chose (`origem`, any name) checked as google-oauth.json is checked above and,
// when it passes, written whole as `pasta_base`/google-oauth.json (through a temporary name, the
// folder flushed), replacing the one there. The check's or the write's text when it fails; nothing
// is written then.
Status instalar_cliente_oauth(const std::string& origem, const std::string& pasta_base, Es& es);

}  // namespace zelt
