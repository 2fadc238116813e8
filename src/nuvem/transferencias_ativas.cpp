#include "nuvem/transferencias_ativas.hpp"

namespace zelt {

TransferenciasAtivas& TransferenciasAtivas::global() {
  static TransferenciasAtivas registro;
  return registro;
}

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

void marcar_transferencia_ativa(std::int64_t id, std::optional<double> velocidade) {
  TransferenciasAtivas::global().marcar(id, velocidade);
}

std::vector<TransferenciaAtiva> listar_transferencias_ativas() { return TransferenciasAtivas::global().listar(); }

}  // namespace zelt
