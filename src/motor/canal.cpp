/*
 * Hands out chunk buffers in power-of-two size classes and takes them back when a chunk dies,
 * keeping freed buffers per class under one mutex up to a bound on the kept bytes.
 */
#include "motor/canal.hpp"

namespace zelt::motor {

Pedaco::~Pedaco() {
  if (reserva && dados) reserva->devolver(std::move(dados), capacidade);
}

std::size_t ReservaDePedacos::classe(std::size_t capacidade) {
  std::size_t c = 0;
  // Counts the doublings from 64 KiB needed to reach the capacity, capped at 8 MiB: 100 KiB gives
  // class 1 (128 KiB), and anything above 8 MiB gives class 7.
  for (std::size_t t = MENOR; t < capacidade && t < MAIOR; t <<= 1) ++c;
  return c;
}

std::unique_ptr<Pedaco> ReservaDePedacos::tomar(std::size_t minimo) {
  const std::size_t c = classe(minimo);
  const std::size_t capacidade = MENOR << c;
  auto p = std::make_unique<Pedaco>();
  p->capacidade = capacidade;
  p->reserva = shared_from_this();
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto& livres = livres_[c];
    if (!livres.empty()) {
      p->dados = std::move(livres.back());
      livres.pop_back();
      guardados_ -= capacidade;
    }
  }
  // Not zeroed: every byte sent is first read into it.
  if (!p->dados) p->dados.reset(new std::uint8_t[capacidade]);
  return p;
}

void ReservaDePedacos::devolver(std::unique_ptr<std::uint8_t[]> dados, std::size_t capacidade) {
  std::lock_guard<std::mutex> l(mutex_);
  if (guardados_ + capacidade > GUARDADOS_NO_MAXIMO) return;  // freed as `dados` goes
  guardados_ += capacidade;
  livres_[classe(capacidade)].push_back(std::move(dados));
}

}  // namespace zelt::motor
