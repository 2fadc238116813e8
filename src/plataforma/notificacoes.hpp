// System notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <string>

#include "comum/resultado.hpp"

namespace zelt {

// Shows a notification. Without a session bus (a headless machine) there is nobody to show it to:
// that is success, silently. Any other failure is returned.
Status notificar(const std::string& titulo, const std::string& corpo);

}  // namespace zelt
