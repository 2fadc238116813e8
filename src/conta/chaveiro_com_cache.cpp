/*
 * Implements the caching keyring. Each method copies the keyring pointer under mu_ and calls the
 * keyring outside the lock, so a call already running when usar swaps keyrings still reaches the
 * old one. The cache is filled only after a successful keyring read or write.
 */
#include "conta/chaveiro_com_cache.hpp"

namespace zelt {

namespace {
std::string chave(const std::string& s, const std::string& c) { return s + "|" + c; }
}  // namespace

void ChaveiroComCache::usar(Chaveiro& c) {
  std::lock_guard lk(mu_);
  chaveiro_ = &c;
  cache_.clear();
}

Resultado<std::optional<std::string>> ChaveiroComCache::ler(const std::string& servico, const std::string& conta) {
  std::string k = chave(servico, conta);
  Chaveiro* ch;
  {
    std::lock_guard lk(mu_);
    // A hit returns without touching the keyring.
    if (auto it = cache_.find(k); it != cache_.end()) return std::optional<std::string>{it->second};
    ch = chaveiro_;
  }
  auto r = ch->ler(servico, conta);
  if (!r) return falha("Não foi possível ler o cofre do sistema: " + r.erro());
  // An absent credential is not cached, so every read of a missing entry reaches the keyring
  // again.
  if (r.valor()) {
    std::lock_guard lk(mu_);
    cache_[k] = *r.valor();
  }
  return std::move(r).valor();
}

Status ChaveiroComCache::gravar(const std::string& servico, const std::string& conta, const std::string& valor) {
  std::string k = chave(servico, conta);
  Chaveiro* ch;
  {
    std::lock_guard lk(mu_);
    if (auto it = cache_.find(k); it != cache_.end() && it->second == valor) return {};
    ch = chaveiro_;
  }
  auto r = ch->gravar(servico, conta, valor);
  if (!r) return falha("Não foi possível guardar a credencial no cofre do sistema: " + r.erro());
  std::lock_guard lk(mu_);
  // The value is cached only after the keyring accepted it. After a failed write the next
  // identical write is tried again.
  cache_[k] = valor;
  return {};
}

Status ChaveiroComCache::apagar(const std::string& servico, const std::string& conta) {
  Chaveiro* ch;
  {
    std::lock_guard lk(mu_);
    // The entry is dropped before the keyring call, so even when the deletion fails the next read
    // goes to the keyring.
    cache_.erase(chave(servico, conta));
    ch = chaveiro_;
  }
  auto r = ch->apagar(servico, conta);
  if (!r) return falha("Não foi possível apagar a credencial: " + r.erro());
  return {};
}

}  // namespace zelt
