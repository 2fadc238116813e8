// A notifier that keeps every notification (title, body) instead of showing it.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/notificacoes.hpp"

namespace zelt {

class NotificadorDeTeste : public Notificador {
 public:
  Status notificar(const std::string& titulo, const std::string& corpo) override {
    std::lock_guard lk(mu_);
    notificacoes_.emplace_back(titulo, corpo);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> notificacoes() const {
    std::lock_guard lk(mu_);
    return notificacoes_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> notificacoes_;
};

}  // namespace zelt
