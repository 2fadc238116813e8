// The pacing of a running transfer: after every piece it moves (an upload chunk Google accepted, a
// piece of a download written), the transfer sleeps long enough to keep within its share of the speed
// limit `limite_bps`, its speed is registered, and the pages are told at most every 250 ms.
//
// The limit is shared equally by the transfers registered at that moment (also one that has not moved
// a byte yet), re-read while sleeping, and enforced per window of at most 10 seconds: a transfer that
// fell behind in a window does not catch up in the next. A limit below the number of transfers still
// limits (each gets a fraction of a byte per second). The sleep is taken in slices and ends early
// when a pause or cancel request arrives or the engine stops, so a low limit never keeps a request
// waiting for long.
#pragma once

#include <chrono>
#include <cstdint>

#include "nuvem/motor.hpp"

namespace zelt {

// One run's pacing state, owned by its worker.
struct Ritmo {
  std::uint64_t total = 0;                           // bytes in the current window
  std::chrono::steady_clock::time_point inicio;      // start of the window
  std::chrono::steady_clock::time_point ultimo_aviso;  // the run's last "nuvem-mudou"

  // Both times now: the run starts moving bytes.
  static Ritmo comecar(MotorNuvem& motor) {
    auto t = motor.agora_monotonico();
    return Ritmo{0, t, t};
  }
};

// `n` bytes of transfer `id` just moved.
void controlar_ritmo(MotorNuvem& motor, Ritmo& ritmo, std::int64_t id, std::uint64_t n);

}  // namespace zelt
