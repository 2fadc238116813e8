// The system keyring: generic secrets identified by service and account. The real one is the
// Secret Service (libsecret); tests use the memory double of the test-support library. There is never a plain-file fallback.
#pragma once

#include <optional>
#include <string>

#include "comum/resultado.hpp"

namespace zelt {

class Chaveiro {
 public:
  virtual ~Chaveiro() = default;
  // The secret, nothing when the item is absent, or the keyring's description of the failure.
  virtual Resultado<std::optional<std::string>> ler(const std::string& servico, const std::string& conta) = 0;
  virtual Status gravar(const std::string& servico, const std::string& conta, const std::string& valor) = 0;
  // Removing an absent item succeeds.
  virtual Status apagar(const std::string& servico, const std::string& conta) = 0;
};

// Secret Service items with the attributes "service" and "account", readable by standard tools.
Chaveiro& chaveiro_do_sistema();

}  // namespace zelt
