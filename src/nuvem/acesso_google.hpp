// What every Google call needs from outside, handed in by whoever builds it (the program once, a
// test its own): Google's addresses, the built-in OAuth client, the process's HTTP layer and how the
// HTTP client behaves on it, the keyring store for refreshed tokens, the clocks and the browser opener.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "nuvem/http.hpp"
#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"

namespace zelt {

class Chaveiro;

// Google's four fixed addresses: the OAuth authorisation, token and revocation endpoints and the
// Drive API's base (scheme and host, no trailing slash).
struct EnderecosGoogle {
  std::string autorizacao = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string token = "https://oauth2.googleapis.com/token";
  std::string revogacao = "https://oauth2.googleapis.com/revoke";
  std::string api = "https://www.googleapis.com";
};

// The four paths on one base address, as the local Google of the tests serves them.
EnderecosGoogle enderecos_em(const std::string& base);

// Google's addresses. The test build takes a base address from ZELT_GOOGLE_URL (https, or http on
// this computer) for all four; the production build never reads it.
EnderecosGoogle enderecos_google();

// The OAuth client built into the program: id and secret are settings of the build, never values of
// the sources. Empty when the build set none.
struct ClienteEmbutido {
  std::string id;
  std::string segredo;
};
ClienteEmbutido cliente_embutido();

// Opens an address in the browser; a failure text, or nothing.
using AbrirNavegador = std::function<std::optional<std::string>(const std::string& url)>;

struct AcessoGoogle {
  EnderecosGoogle enderecos;
  ClienteEmbutido embutido;
  const CamadaHttp* camada = nullptr;      // required: the process's HTTP layer
  OpcoesHttpGoogle http;
  Chaveiro* chaveiro = nullptr;            // where a stored account's refreshed tokens go
  Es* es = nullptr;                        // required: the process's file seam (google-oauth.json)
  // The process's clock: token lifetimes (Unix seconds) and the wait for the browser; required.
  Relogio* relogio = nullptr;
  AbrirNavegador abrir_navegador;  // the system's browser (xdg-open) when empty

  // A new client on the layer with these options.
  ClienteHttp cliente_http() const;
  std::uint64_t agora() const;
  std::chrono::steady_clock::time_point agora_monotonico() const;
  std::optional<std::string> abrir(const std::string& url) const;
};

}  // namespace zelt
