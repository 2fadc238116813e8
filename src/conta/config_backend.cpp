/*
 * Builds the backend configuration from build-time constants; only the test variant changes the
 * environment name and may override the address.
 */
#include "conta/config_backend.hpp"

#include <cstdlib>

#include "config_build.hpp"

namespace zelt {

ConfigBackend config_backend() {
  ConfigBackend c{std::string(build::kBackendUrl), std::string(build::kBackendChave), "producao"};
  if constexpr (build::kVarianteTeste) {
    c.ambiente = "teste";
    // Unset or empty keeps the built-in address; trailing slashes are trimmed.
    if (const char* url = std::getenv("ZELT_BACKEND_URL"); url != nullptr && *url != '\0') {
      c.url = url;
      while (!c.url.empty() && c.url.back() == '/') c.url.pop_back();
    }
  }
  return c;
}

bool em_producao() { return config_backend().ambiente == "producao"; }

}  // namespace zelt
