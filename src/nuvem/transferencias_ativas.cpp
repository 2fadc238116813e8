/*
 * Keeps the running transfers (speed, and whether each still takes requests) and their waiting
 * pause or cancel requests in two maps under one mutex. A worker registers with `marcar(id,
 * speed)`, closes the run with `encerrar_pedidos`, then unregisters with `marcar(id, nullopt)`;
 * commands call `pedir_controle`.
 */
#include "nuvem/transferencias_ativas.hpp"

namespace zelt {

void TransferenciasAtivas::marcar(std::int64_t id, std::optional<double> velocidade) {
  std::lock_guard lk(mu_);
  if (velocidade) {
    // `operator[]` creates a default entry that takes requests on first registration; later speed
    // updates leave `aceita_pedidos` untouched, even after `encerrar_pedidos`.
    ativas_[id].velocidade = *velocidade;
  } else {
    ativas_.erase(id);
    pedidos_.erase(id);
  }
}

std::optional<std::string> TransferenciasAtivas::encerrar_pedidos(std::int64_t id) {
  std::lock_guard lk(mu_);
  // Closing before taking the request means a later `pedir_controle` gets false rather than
  // leaving a request nobody reads.
  if (auto a = ativas_.find(id); a != ativas_.end()) a->second.aceita_pedidos = false;
  auto it = pedidos_.find(id);
  if (it == pedidos_.end()) return std::nullopt;
  std::string p = std::move(it->second);
  pedidos_.erase(it);
  return p;
}

std::vector<TransferenciaAtiva> TransferenciasAtivas::listar() const {
  std::lock_guard lk(mu_);
  std::vector<TransferenciaAtiva> v;
  v.reserve(ativas_.size());
  for (const auto& [id, a] : ativas_) v.emplace_back(id, a.velocidade);
  return v;
}

std::size_t TransferenciasAtivas::contar() const {
  std::lock_guard lk(mu_);
  return ativas_.size();
}

bool TransferenciasAtivas::pedir_controle(std::int64_t id, const std::string& pedido) {
  std::lock_guard lk(mu_);
  auto a = ativas_.find(id);
  if (a == ativas_.end() || !a->second.aceita_pedidos) return false;
  pedidos_[id] = pedido;
  return true;
}

std::optional<std::string> TransferenciasAtivas::retirar_pedido(std::int64_t id) {
  std::lock_guard lk(mu_);
  auto it = pedidos_.find(id);
  if (it == pedidos_.end()) return std::nullopt;
  std::string p = std::move(it->second);
  pedidos_.erase(it);
  return p;
}

bool TransferenciasAtivas::tem_pedido(std::int64_t id) const {
  std::lock_guard lk(mu_);
  return pedidos_.contains(id);
}

}  // namespace zelt
