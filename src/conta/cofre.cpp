/*
 * Keeps a process-wide credential store as free functions. An atomic keyring pointer falls back to
 * the system keyring while none has been set, and a mutex-guarded map caches values under
 * "service|account". Reads and writes consult the cache under the lock, call the keyring outside
 * it, and fill the cache only after a keyring success. A deletion always reaches the keyring.
 */
#include "conta/cofre.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace zelt {

namespace {

std::atomic<Chaveiro*> g_chaveiro{nullptr};
std::mutex g_mu;  // the cache; never held across a keyring call
std::map<std::string, std::string> g_cache;

Chaveiro& chaveiro() {
  Chaveiro* c = g_chaveiro.load();
  // Until usar_chaveiro is called, every call goes to chaveiro_do_sistema().
  return c != nullptr ? *c : chaveiro_do_sistema();
}

std::string chave(const std::string& s, const std::string& c) { return s + "|" + c; }

}  // namespace

void usar_chaveiro(Chaveiro& c) {
  g_chaveiro.store(&c);
  std::lock_guard lk(g_mu);
  // The pointer is stored before the cache is cleared, so a value cached earlier from the previous
  // keyring can still be returned until the clear runs.
  g_cache.clear();
}

Resultado<std::optional<std::string>> cofre_ler(const std::string& servico, const std::string& conta) {
  std::string k = chave(servico, conta);
  {
    std::lock_guard lk(g_mu);
    if (auto it = g_cache.find(k); it != g_cache.end()) return std::optional<std::string>{it->second};
  }
  auto r = chaveiro().ler(servico, conta);
  if (!r) return falha("Não foi possível ler o cofre do sistema: " + r.erro());
  // An absent credential is not cached, so each read of a missing entry reaches the keyring again.
  if (r.valor()) {
    std::lock_guard lk(g_mu);
    g_cache[k] = *r.valor();
  }
  return std::move(r).valor();
}

Status cofre_gravar(const std::string& servico, const std::string& conta, const std::string& valor) {
  std::string k = chave(servico, conta);
  {
    std::lock_guard lk(g_mu);
    // An unchanged value returns without a keyring call. After a failed write nothing is cached,
    // so the next identical write is tried again.
    if (auto it = g_cache.find(k); it != g_cache.end() && it->second == valor) return {};
  }
  auto r = chaveiro().gravar(servico, conta, valor);
  if (!r) return falha("Não foi possível guardar a credencial no cofre do sistema: " + r.erro());
  std::lock_guard lk(g_mu);
  g_cache[k] = valor;
  return {};
}

Status cofre_apagar(const std::string& servico, const std::string& conta) {
  {
    std::lock_guard lk(g_mu);
    // The entry is removed before the keyring call, so even a failed deletion sends the next read
    // to the keyring.
    g_cache.erase(chave(servico, conta));
  }
  auto r = chaveiro().apagar(servico, conta);
  if (!r) return falha("Não foi possível apagar a credencial: " + r.erro());
  return {};
}

}  // namespace zelt
