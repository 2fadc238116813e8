// Who may still write an account's refreshed tokens back to the keyring, or mark the account for
// reconnection. Every Drive client the transfer engine opens for a stored account holds the account's
// current lease; disconnecting the account, and storing new tokens for it (a reconnection, Google's
// picker, a Google sign-in taken over), end that lease first, so that no client opened before (a
// worker's cached one, a transfer still running) can put old tokens back or undo the reconnection
// afterwards, and the workers drop their cached clients of that account the next time they look.
//
// Lock order: a lease's lock may be held while the queue's lock is taken (a failure marking the
// account), never the reverse.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zelt {

class VinculoDaConta {
 public:
  bool vigente() const {
    std::lock_guard lk(mu_);
    return !revogado_;
  }
  // Runs `gravar` unless the lease has ended. The lock is held across `gravar` (a keyring or queue
  // write) so that `revogar` cannot slip between the check and the write: once `revogar` returned,
  // nothing of this lease is written any more.
  bool gravar_se_vigente(const std::function<void()>& gravar) {
    std::lock_guard lk(mu_);
    if (revogado_) return false;
    gravar();
    return true;
  }
  void revogar() {
    std::lock_guard lk(mu_);
    revogado_ = true;
  }

 private:
  mutable std::mutex mu_;
  bool revogado_ = false;
};

// The current lease of each account of one engine.
class VinculosDasContas {
 public:
  std::shared_ptr<VinculoDaConta> atual(const std::string& conta) {
    std::lock_guard lk(mu_);
    auto& v = vinculos_[conta];
    if (!v) v = std::make_shared<VinculoDaConta>();
    return v;
  }
  // Ends the account's current lease (waiting for a write in progress); later clients get a new one.
  void revogar(const std::string& conta) {
    std::shared_ptr<VinculoDaConta> velho;
    {
      std::lock_guard lk(mu_);
      auto it = vinculos_.find(conta);
      if (it == vinculos_.end()) return;
      velho = std::move(it->second);
      vinculos_.erase(it);
    }
    velho->revogar();
  }

 private:
  std::mutex mu_;  // the map; never held while a lease's own lock is taken
  std::map<std::string, std::shared_ptr<VinculoDaConta>> vinculos_;
};

}  // namespace zelt
