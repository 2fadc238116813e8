/*
 * Counts refused logins and the deadline they set, both under one mutex: recusa moves the deadline
 * from the fifth refusal on, espera reports the time left, and sucesso clears both.
 */
#include "conta/trava_login.hpp"

#include <algorithm>
#include <limits>

namespace zelt {

std::optional<std::uint64_t> TravaLogin::espera(std::uint64_t agora) {
  std::lock_guard lk(mu_);
  if (bloqueado_ate_ > agora) return bloqueado_ate_ - agora;
  return std::nullopt;
}

void TravaLogin::recusa(std::uint64_t agora) {
  std::lock_guard lk(mu_);
  if (falhas_ < std::numeric_limits<std::uint32_t>::max()) ++falhas_;
  if (falhas_ < 5) return;
  std::uint32_t k = std::min<std::uint32_t>(falhas_ - 5, 5);
  // From the tenth refusal on, k stays 5, so 30 << 5 = 960, which is capped at 900.
  std::uint64_t espera = std::min<std::uint64_t>(30ull << k, 900);
  bloqueado_ate_ = agora + espera;
}

void TravaLogin::sucesso() {
  std::lock_guard lk(mu_);
  falhas_ = 0;
  bloqueado_ate_ = 0;
}

}  // namespace zelt
