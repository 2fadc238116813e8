// The only way any credential of the program is read, written or deleted: a keyring behind a value
// cache ("service|account" → text). A repeated read and the write of an unchanged value never reach
// the keyring; a deletion always does, and empties the cache entry first. The process entry builds
// the one store over the system keyring and puts it into the process's environment as its keyring.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt {

class ChaveiroComCache : public Chaveiro {
 public:
  explicit ChaveiroComCache(Chaveiro& chaveiro) : chaveiro_(&chaveiro) {}
  ChaveiroComCache(const ChaveiroComCache&) = delete;
  ChaveiroComCache& operator=(const ChaveiroComCache&) = delete;

  Resultado<std::optional<std::string>> ler(const std::string& servico, const std::string& conta) override;
  Status gravar(const std::string& servico, const std::string& conta, const std::string& valor) override;
  Status apagar(const std::string& servico, const std::string& conta) override;

  // Talks to another keyring from now on, with an empty cache.
  void usar(Chaveiro& chaveiro);

 private:
  Chaveiro* chaveiro_;
  std::mutex mu_;  // the cache and the keyring pointer; never held across a keyring call
  std::map<std::string, std::string> cache_;
};

}  // namespace zelt
