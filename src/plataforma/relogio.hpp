// The program's one clock: the wall clock (what is written down and compared with dates), the
// monotonic clock (what measures waits and speeds, unmoved by changes of the system time) and the
// sleep of every periodic thread. The process entry builds the system's and hands it down; a test
// hands its own, so that schedules run without waiting and dates are fixed.
#pragma once

#include <chrono>
#include <cstdint>

#include "comum/tempo.hpp"

namespace zelt {

class Relogio {
 public:
  virtual ~Relogio() = default;
  virtual Instante agora() = 0;
  virtual std::chrono::steady_clock::time_point agora_monotonico() = 0;
  // Waits that long. False ends the loop that waits (the system's clock always answers true; a test's
  // clock ends a schedule with it).
  virtual bool dormir(std::chrono::milliseconds duracao) = 0;

  // The wall clock in whole Unix seconds.
  std::uint64_t segundos_unix() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(agora().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
  }
};

// The system's clocks and sleep. It holds no state.
class RelogioDoSistema final : public Relogio {
 public:
  Instante agora() override;
  std::chrono::steady_clock::time_point agora_monotonico() override;
  bool dormir(std::chrono::milliseconds duracao) override;
};

}  // namespace zelt
