/*
 * Keeps keyring items in a map keyed by the pair of strings, under one mutex. Every call
 * increments its counter before the `falha` check, so a failed call still counts. Reading a
 * missing item succeeds with an empty optional.
 */
#include "apoio/chaveiro_memoria.hpp"

namespace zelt {

Resultado<std::optional<std::string>> ChaveiroMemoria::ler(const std::string& s, const std::string& c) {
  std::lock_guard lk(mu_);
  ++leituras;
  // `zelt::falha` is the error builder, not the member of the same name.
  if (falha) return zelt::falha(*falha);
  auto it = itens_.find({s, c});
  if (it == itens_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Status ChaveiroMemoria::gravar(const std::string& s, const std::string& c, const std::string& v) {
  std::lock_guard lk(mu_);
  ++gravacoes;
  if (falha) return zelt::falha(*falha);
  itens_[{s, c}] = v;
  return {};
}

Status ChaveiroMemoria::apagar(const std::string& s, const std::string& c) {
  std::lock_guard lk(mu_);
  ++remocoes;
  if (falha) return zelt::falha(*falha);
  itens_.erase({s, c});
  return {};
}

}  // namespace zelt
