// The only way any credential of the program is read, written or deleted: the system keyring
// behind a process-wide value cache ("service|account" → text).
#pragma once

#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt {

// Replaces the keyring the store talks to (tests install the memory double); empties the cache.
void usar_chaveiro(Chaveiro& chaveiro);

Resultado<std::optional<std::string>> cofre_ler(const std::string& servico, const std::string& conta);
Status cofre_gravar(const std::string& servico, const std::string& conta, const std::string& valor);
Status cofre_apagar(const std::string& servico, const std::string& conta);

}  // namespace zelt
