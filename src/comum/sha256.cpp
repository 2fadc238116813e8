/*
 * Computes SHA-256 digests through libcrypto's EVP interface and encodes bytes as lowercase hex or
 * base64. A `Sha256` owns one EVP context through its `Impl`: `atualizar` feeds bytes and
 * `finalizar` returns the digest, then readies the context for a new message. The free `sha256`
 * wraps that sequence for one buffer.
 */
#include "comum/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace zelt {

namespace {
const EVP_MD* digest_sha256() {
  // The static is initialised once per process. A fetch that gives null stays null, so every later
  // call throws.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw std::runtime_error("SHA-256 indisponível na libcrypto");
  return md;
}
}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (impl_->ctx == nullptr || EVP_DigestInit_ex2(impl_->ctx, digest_sha256(), nullptr) != 1)
    throw std::runtime_error("EVP_DigestInit falhou");
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::atualizar(const void* dados, std::size_t n) {
  // A zero-length update is skipped, so an empty message goes straight to finalisation.
  if (n > 0) EVP_DigestUpdate(impl_->ctx, dados, n);
}

Digest Sha256::finalizar() {
  Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(impl_->ctx, d.data(), &n);
  // Re-initialising here lets the same object hash a new message with no new context.
  EVP_DigestInit_ex2(impl_->ctx, digest_sha256(), nullptr);
  return d;
}

Digest sha256(const void* dados, std::size_t n) {
  Sha256 h;
  h.atualizar(dados, n);
  return h.finalizar();
}

std::string hex_minusculo(const Digest& d) {
  static const char* const k = "0123456789abcdef";
  // Each byte becomes two characters, so the 32-byte digest fills exactly 64.
  std::string s(64, '0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    // For 0xA7, the high nibble 10 gives 'a' and the low nibble 7 gives '7'.
    s[2 * i] = k[d[i] >> 4];
    s[2 * i + 1] = k[d[i] & 15];
  }
  return s;
}

std::string base64(const void* dados, std::size_t n) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes, plus a terminating NUL. For
  // n = 4 that is 4*2+1 = 9 bytes, and the resize drops the NUL.
  std::string s(4 * ((n + 2) / 3) + 1, '\0');
  int escrito = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()),
                                static_cast<const unsigned char*>(dados), static_cast<int>(n));
  s.resize(static_cast<std::size_t>(escrito));
  return s;
}

}  // namespace zelt
