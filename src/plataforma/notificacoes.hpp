// System notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <string>

#include "comum/resultado.hpp"

namespace zelt {

// Shows a notification. Without a session bus (a headless machine) there is nobody to show it to:
// that is success, silently. Any other failure is returned.
Status notificar(const std::string& titulo, const std::string& corpo);

// Whoever shows the program's notifications: the system's is built by the process entry, tests
// record what would have been shown.
class Notificador {
 public:
  virtual ~Notificador() = default;
  virtual Status notificar(const std::string& titulo, const std::string& corpo) = 0;
};

class NotificadorDoSistema final : public Notificador {
 public:
  Status notificar(const std::string& titulo, const std::string& corpo) override { return zelt::notificar(titulo, corpo); }
};

}  // namespace zelt
