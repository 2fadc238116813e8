// The only way any credential of the program is read, written or deleted: a keyring behind a value
// cache ("service|account" → text). A repeated read and the write of an unchanged value never reach
// the keyring; a deletion always does, and empties the cache entry first. The process entry builds
// the one store over the system keyring and hands it to whoever needs it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt {

class Cofre {
 public:
  explicit Cofre(Chaveiro& chaveiro) : chaveiro_(&chaveiro) {}
  Cofre(const Cofre&) = delete;
  Cofre& operator=(const Cofre&) = delete;

  Resultado<std::optional<std::string>> ler(const std::string& servico, const std::string& conta);
  Status gravar(const std::string& servico, const std::string& conta, const std::string& valor);
  Status apagar(const std::string& servico, const std::string& conta);

  // Talks to another keyring from now on, with an empty cache.
  void usar(Chaveiro& chaveiro);

 private:
  Chaveiro* chaveiro_;
  std::mutex mu_;  // the cache and the keyring pointer; never held across a keyring call
  std::map<std::string, std::string> cache_;
};

}  // namespace zelt
