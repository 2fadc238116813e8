// The registry of a studio's cloud transfers running now (one per studio, beside its transfer queue):
// transfer id (the queue row id) to its current speed in bytes per second, and the pause or cancel
// request waiting for each running transfer. Only the transfer workers register and unregister; the
// queue commands read the speeds and send requests.
//
// A request exists only during the run it was sent to: it is recorded only for a transfer that is
// running and still takes requests (the caller learns when it is not, and can say so); when the run
// ends its worker closes the transfer to requests and takes whatever still waits, and unregistering
// removes the rest. So a stale request never reaches a later run of the same transfer, and a request
// that was accepted is never dropped unseen. One lock guards both maps, so that a request and the end
// of its run cannot cross; it is held for one operation and never together with another lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelt {

using TransferenciaAtiva = std::pair<std::int64_t, double>;  // (transfer id, bytes per second)

class TransferenciasAtivas {
 public:
  // With a speed: inserts the entry (taking requests) or replaces its speed. Without: removes the entry
  // and any request still waiting for it.
  void marcar(std::int64_t id, std::optional<double> velocidade);
  // The run is ending: no request is accepted for it from now on; the one still waiting, if any, is
  // removed and returned. The entry stays listed until it is unregistered.
  std::optional<std::string> encerrar_pedidos(std::int64_t id);
  // A copy taken under the lock, in no particular order.
  std::vector<TransferenciaAtiva> listar() const;
  std::size_t contar() const;

  // Records "pausar" or "cancelar" for a running transfer, replacing an earlier request; false (and
  // nothing recorded) when the transfer is not running or its run is ending.
  bool pedir_controle(std::int64_t id, const std::string& pedido);
  // The request recorded for the transfer, removed; nothing when there is none.
  std::optional<std::string> retirar_pedido(std::int64_t id);
  // Whether a request waits for the transfer (left in place).
  bool tem_pedido(std::int64_t id) const;

 private:
  mutable std::mutex mu_;
  struct Ativa {
    double velocidade = 0;
    bool aceita_pedidos = true;
  };
  std::map<std::int64_t, Ativa> ativas_;
  std::map<std::int64_t, std::string> pedidos_;
};

}  // namespace zelt
