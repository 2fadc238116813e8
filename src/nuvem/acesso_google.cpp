/*
 * Builds Google's addresses and the built-in OAuth client from build settings, and answers
 * AcessoGoogle's helpers from the HTTP layer, clock and browser opener it holds.
 */
#include "nuvem/acesso_google.hpp"

#include <cstdlib>

#include "config_build.hpp"
#include "conta/cliente.hpp"
#include "conta/sessao.hpp"
#include "plataforma/navegador.hpp"

namespace zelt {

EnderecosGoogle enderecos_em(const std::string& base) {
  return {base + "/o/oauth2/v2/auth", base + "/token", base + "/revoke", base};
}

EnderecosGoogle enderecos_google() {
  if constexpr (build::kVarianteTeste) {
    if (const char* url = std::getenv("ZELT_GOOGLE_URL"); url != nullptr && *url != '\0') {
      std::string base = url;
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (endereco_aceito(base)) return enderecos_em(base);
    }
  }
  // A missing, empty or refused address leaves the default Google addresses.
  return {};
}

ClienteEmbutido cliente_embutido() {
  return {std::string(build::kGoogleClienteId), std::string(build::kGoogleClienteSegredo)};
}

// Each call builds a new client from the layer and the options.
ClienteHttp AcessoGoogle::cliente_http() const { return cliente_http_google(*camada, http); }

std::uint64_t AcessoGoogle::agora() const { return relogio->segundos_unix(); }

std::chrono::steady_clock::time_point AcessoGoogle::agora_monotonico() const { return relogio->agora_monotonico(); }

std::optional<std::string> AcessoGoogle::abrir(const std::string& url) const {
  return abrir_navegador ? abrir_navegador(url) : abrir_navegador_do_sistema(url);
}

}  // namespace zelt
