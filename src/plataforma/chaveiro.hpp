// The system keyring: generic secrets identified by service and account. The real one is the
// Secret Service (libsecret); tests use the memory double. There is never a plain-file fallback.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

class ChaveiroMemoria : public Chaveiro {
 public:
  Resultado<std::optional<std::string>> ler(const std::string& s, const std::string& c) override;
  Status gravar(const std::string& s, const std::string& c, const std::string& v) override;
  Status apagar(const std::string& s, const std::string& c) override;

  int leituras = 0, gravacoes = 0, remocoes = 0;  // calls that reached the keyring
  std::optional<std::string> falha;               // when set, every call fails with this text

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> itens_;
};

}  // namespace zelt
