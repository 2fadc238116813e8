// The pacing of a running transfer: after every piece it moves (an upload chunk Google accepted, a
// piece of a download written), the transfer sleeps long enough to keep within its share of the speed
// limit `limite_bps`, its speed is registered, and the pages are told at most every 250 ms.
//
// The limit is shared equally by the transfers registered at that moment (also one that has not moved
// a byte yet), re-read while sleeping, and enforced per window of at most 10 seconds: a transfer that
// fell behind in a window does not catch up in the next. A change of the limit starts a new window at
// once: what moved under the old limit is neither paced again (no long silence after a lowering) nor
// counted as credit (no burst after a raise). A change in the number of transfers starts a new window
// carrying only the bytes not yet paced for. A limit below the number of transfers still limits (each
// gets a fraction of a byte per second). The sleep is taken in slices and ends early when a pause or
// cancel request arrives or the engine stops, so a low limit never keeps a request waiting for long.
//
// The speed registered is what the transfer achieved over its last five seconds or so (at least its
// last piece), sleeps included, whatever the pacing windows do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "nuvem/motor.hpp"

namespace zelt {

// One run's pacing state, owned by its worker.
struct Ritmo {
  using Momento = std::chrono::steady_clock::time_point;
  std::uint64_t total = 0;  // bytes in the current window
  Momento inicio;          // start of the window
  Momento ultimo_aviso;    // the run's last "nuvem-mudou"
  std::uint64_t limite = 0;     // the limit the window paces for
  std::size_t transferencias = 1;  // the transfers sharing it
  std::uint64_t movidos = 0;    // bytes the run moved
  std::deque<std::pair<Momento, std::uint64_t>> amostras;  // (when, `movidos` then): the speed's base

  // Both times now: the run starts moving bytes under the limit and share of this moment.
  static Ritmo comecar(MotorNuvem& motor);
};

// `n` bytes of transfer `id` just moved.
void controlar_ritmo(MotorNuvem& motor, Ritmo& ritmo, std::int64_t id, std::uint64_t n);

}  // namespace zelt
