// The login throttle: password sign-ins refused as wrong credentials, counted for every address
// together, block further attempts locally from the fifth on (30 s, doubling, at most 15 minutes).
// A success frees it; it lives as long as the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace zelt {

class TravaLogin {
 public:
  // Seconds left while blocked at `agora`; nothing when a request may go out.
  std::optional<std::uint64_t> espera(std::uint64_t agora);
  // One more refusal; from the fifth, a wait of min(30 × 2^min(falhas − 5, 5), 900) seconds.
  void recusa(std::uint64_t agora);
  void sucesso();

 private:
  std::mutex mu_;  // held only to read or change the two fields
  std::uint64_t bloqueado_ate_ = 0;
  std::uint32_t falhas_ = 0;
};

}  // namespace zelt
