// A clock whose parts are what the test sets: the wall clock, the monotonic clock and the sleep. A
// part left empty is the system's.
#pragma once

#include <chrono>
#include <functional>

#include "plataforma/relogio.hpp"

namespace zelt {

class RelogioDeTeste : public Relogio {
 public:
  std::function<Instante()> parede;
  std::function<std::chrono::steady_clock::time_point()> monotonico;
  std::function<bool(std::chrono::milliseconds)> sono;

  Instante agora() override { return parede ? parede() : sistema_.agora(); }
  std::chrono::steady_clock::time_point agora_monotonico() override {
    return monotonico ? monotonico() : sistema_.agora_monotonico();
  }
  bool dormir(std::chrono::milliseconds d) override { return sono ? sono(d) : sistema_.dormir(d); }

 private:
  RelogioDoSistema sistema_;
};

}  // namespace zelt
