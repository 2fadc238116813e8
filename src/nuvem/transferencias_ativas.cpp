#include "nuvem/transferencias_ativas.hpp"

namespace zelt {

void TransferenciasAtivas::marcar(std::int64_t id, std::optional<double> velocidade) {
  std::lock_guard lk(mu_);
  if (velocidade)
    ativas_[id] = *velocidade;
  else
    ativas_.erase(id);
}

std::vector<TransferenciaAtiva> TransferenciasAtivas::listar() const {
  std::lock_guard lk(mu_);
  return {ativas_.begin(), ativas_.end()};
}

std::size_t TransferenciasAtivas::contar() const {
  std::lock_guard lk(mu_);
  return ativas_.size();
}

}  // namespace zelt
