/*
 * Keeps the turns of cards: tomar waits on cv_ under mu_ until no other thread holds any wanted
 * card, then records the calling thread as owner and raises each card's count. The returned Posse
 * gives its cards back through soltar when destroyed or reassigned. soltar erases a card once its
 * count reaches zero and wakes every waiter.
 */
#include "motor/vez_dos_cartoes.hpp"

#include <algorithm>

namespace zelt::motor {

VezDosCartoes::Posse& VezDosCartoes::Posse::operator=(Posse&& o) noexcept {
  if (this != &o) {
    // The cards this holder already had are given back first, so taking over another holder's
    // cards loses none.
    soltar();
    dono_ = o.dono_;
    cartoes_ = std::move(o.cartoes_);
    o.dono_ = nullptr;
  }
  return *this;
}

void VezDosCartoes::Posse::soltar() {
  if (dono_ != nullptr) dono_->soltar(cartoes_);
  dono_ = nullptr;
  cartoes_.clear();
}

bool VezDosCartoes::livres(const std::vector<std::string>& cartoes) const {
  const auto eu = std::this_thread::get_id();
  return std::all_of(cartoes.begin(), cartoes.end(), [&](const std::string& c) {
    auto it = vezes_.find(c);
    return it == vezes_.end() || it->second.dono == eu;
  });
}

std::optional<VezDosCartoes::Posse> VezDosCartoes::tomar(std::vector<std::string> cartoes,
                                                          std::optional<std::chrono::milliseconds> limite) {
  std::sort(cartoes.begin(), cartoes.end());
  // Sorted and without duplicates, so a card asked twice is counted once.
  cartoes.erase(std::unique(cartoes.begin(), cartoes.end()), cartoes.end());
  std::unique_lock lk(mu_);
  auto pronto = [&] { return livres(cartoes); };
  if (limite) {
    if (!cv_.wait_for(lk, *limite, pronto)) return std::nullopt;
  } else {
    cv_.wait(lk, pronto);
  }
  for (const auto& c : cartoes) {
    Vez& v = vezes_[c];
    v.dono = std::this_thread::get_id();
    // A second take by the same owning thread raises the count to 2, and the card stays held until
    // both Posse objects let it go.
    ++v.vezes;
  }
  return Posse(this, std::move(cartoes));
}

void VezDosCartoes::soltar(const std::vector<std::string>& cartoes) {
  {
    std::lock_guard lk(mu_);
    for (const auto& c : cartoes) {
      auto it = vezes_.find(c);
      if (it != vezes_.end() && --it->second.vezes <= 0) vezes_.erase(it);
    }
  }
  cv_.notify_all();
}

}  // namespace zelt::motor
