// A readable stream of bytes: how a download's content reaches whoever writes it to disk.
#pragma once

#include <cstddef>

#include "nuvem/erro_nuvem.hpp"

namespace zelt {

class FluxoBytes {
 public:
  virtual ~FluxoBytes() = default;
  // Up to n bytes into `destino`; 0 at the end of the stream. A failure ends the stream.
  virtual ResultadoNuvem<std::size_t> ler(char* destino, std::size_t n) = 0;
};

}  // namespace zelt
