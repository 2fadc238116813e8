// The hosted backend's configuration: base address, publishable key and environment name.
#pragma once

#include <string>

namespace zelt {

struct ConfigBackend {
  std::string url;       // base address without a trailing slash
  std::string chave;     // publishable key, sent as "apikey"
  std::string ambiente;  // "producao", or "teste" in the test build
};

// The production build gives the built-in configuration. The test build gives environment "teste"
// and takes the base address from ZELT_BACKEND_URL (loopback fakes, a local trial).
ConfigBackend config_backend();

// True only when the environment is exactly "producao". Never cached.
bool em_producao();

}  // namespace zelt
