// The udisks2 ejector over a given way of calling the daemon: the system bus in the program
// (ejetor_do_sistema), a scripted daemon in tests.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "plataforma/ejetor.hpp"

namespace zelt {

inline constexpr const char* TEXTO_SEM_UDISKS = "udisks2 indisponível";

// Calls `metodo` of `interface` on the daemon's object `objeto` with `parametros` (a floating tuple
// or nullptr, consumed) and waits at most `limite_ms`. Gives the reply, which the caller releases,
// or nullptr with `erro` set.
using ChamadaUdisks = std::function<GVariant*(const std::string& objeto, const std::string& interface,
                                              const std::string& metodo, GVariant* parametros, int limite_ms,
                                              GError** erro)>;

std::shared_ptr<Ejetor> ejetor_udisks(ChamadaUdisks chamada);

}  // namespace zelt
