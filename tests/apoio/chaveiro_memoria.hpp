// The keyring's double: items in memory, every call counted, and a switch that makes every call fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "plataforma/chaveiro.hpp"

namespace zelt {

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
