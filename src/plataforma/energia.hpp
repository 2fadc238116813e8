// Keeping the computer from idle sleep while a backup runs: a logind inhibitor lock
// ("idle:sleep", mode "block") taken over the system bus, held as long as its descriptor is open.
#pragma once

#include <memory>
#include <string>

#include "comum/resultado.hpp"

namespace zelt {

// Held while alive; destroying it releases the lock.
class InibicaoDeSono {
 public:
  virtual ~InibicaoDeSono() = default;
};

// Takes the lock with `motivo` as the reason users see; fails without a system bus or logind.
Resultado<std::unique_ptr<InibicaoDeSono>> inibir_sono(const std::string& motivo);

}  // namespace zelt
