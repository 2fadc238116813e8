// Streams of bytes between the transfer engine and the network: a download's content read in pieces
// (`FluxoBytes`), an upload chunk's body read on demand while it is sent (`FonteDeCorpo`), and the
// question a transfer's request asks while it waits for the network (`Interromper`).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "nuvem/erro_nuvem.hpp"

namespace zelt {

class FluxoBytes {
 public:
  virtual ~FluxoBytes() = default;
  // Up to n bytes into `destino`; 0 at the end of the stream. A failure ends the stream.
  virtual ResultadoNuvem<std::size_t> ler(char* destino, std::size_t n) = 0;
};

// A request body produced while the request is sent.
class FonteDeCorpo {
 public:
  virtual ~FonteDeCorpo() = default;
  virtual std::uint64_t tamanho() const = 0;
  // The next read starts again at the first byte (the request is sent again from its start).
  virtual void recomecar() = 0;
  // Up to `n` of the next bytes into `destino`; 0 at the end. Nothing when the body cannot be
  // produced: the request then ends unsent, and the source keeps why.
  virtual std::optional<std::size_t> ler(std::uint8_t* destino, std::size_t n) = 0;
};

// A body already in memory; the caller keeps the bytes alive.
class FonteNaMemoria : public FonteDeCorpo {
 public:
  explicit FonteNaMemoria(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t tamanho() const override { return bytes_.size(); }
  void recomecar() override { pos_ = 0; }
  std::optional<std::size_t> ler(std::uint8_t* destino, std::size_t n) override {
    const std::size_t k = std::min(n, bytes_.size() - pos_);
    if (k > 0) std::memcpy(destino, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Asked over and over while a transfer's request waits for the network: true ends the request at once
// (a pause or cancel request came, or the engine is stopping).
using Interromper = std::function<bool()>;

}  // namespace zelt
