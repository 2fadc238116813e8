/*
 * Answers the clock interface from the system: the wall clock, the steady clock, and a sleep that
 * always returns true.
 */
#include "plataforma/relogio.hpp"

#include <thread>

namespace zelt {

Instante RelogioDoSistema::agora() { return instante_atual(); }

std::chrono::steady_clock::time_point RelogioDoSistema::agora_monotonico() { return std::chrono::steady_clock::now(); }

bool RelogioDoSistema::dormir(std::chrono::milliseconds duracao) {
  std::this_thread::sleep_for(duracao);
  return true;
}

}  // namespace zelt
