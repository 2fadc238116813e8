// SHA-256 through libcrypto's EVP interface; the digest is fetched once per process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zelt {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void atualizar(const void* dados, std::size_t n);
  void atualizar(std::string_view s) { atualizar(s.data(), s.size()); }
  Digest finalizar();  // the object can be reused afterwards

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Digest sha256(const void* dados, std::size_t n);
inline Digest sha256(std::string_view s) { return sha256(s.data(), s.size()); }
std::string hex_minusculo(const Digest& d);
std::string base64(const void* dados, std::size_t n);

}  // namespace zelt
