// The registry of a studio's cloud transfers running now (one per studio, beside its transfer queue):
// transfer id (the queue row id) to its current speed in bytes per second. Only the transfer workers
// write it; an entry exists from a transfer's claim until its outcome is written. Its lock is held for
// one map operation and never together with another lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zelt {

using TransferenciaAtiva = std::pair<std::int64_t, double>;  // (transfer id, bytes per second)

class TransferenciasAtivas {
 public:
  // With a speed: inserts the entry or replaces its speed. Without: removes the entry.
  void marcar(std::int64_t id, std::optional<double> velocidade);
  // A copy taken under the lock, in no particular order.
  std::vector<TransferenciaAtiva> listar() const;
  std::size_t contar() const;

 private:
  mutable std::mutex mu_;
  std::map<std::int64_t, double> ativas_;
};

}  // namespace zelt
