/*
 * Streams a file through an OpenSSL EVP MD5 context in 1 MiB reads and writes the digest as
 * lowercase hex. The algorithm is fetched once into a function-local static. A missing algorithm
 * or a failed context setup throws, while file errors are returned.
 */
#include "nuvem/md5.hpp"

#include <fcntl.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace zelt {

namespace {

const EVP_MD* digest_md5() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (md == nullptr) throw std::runtime_error("MD5 indisponível na libcrypto");
  return md;
}

struct LiberarContexto {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

ResultadoEs<std::string> md5_do_arquivo(Es& es, const std::string& caminho) {
  std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), digest_md5(), nullptr) != 1) throw std::runtime_error("EVP_DigestInit falhou");
  auto fd = es.abrir(caminho, O_RDONLY | O_CLOEXEC, 0);
  if (!fd) return falha_es(fd.erro());
  DescritorEs arquivo(es, *fd);
  std::vector<unsigned char> peca(std::size_t{1} << 20);
  for (;;) {
    auto lidos = es.ler(arquivo.fd(), peca.data(), peca.size());
    if (!lidos) return falha_es(lidos.erro());
    if (*lidos == 0) break;
    EVP_DigestUpdate(ctx.get(), peca.data(), *lidos);
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &n);
  // Two characters per byte, high nibble first: byte 0x3f gives "3f", so a 16-byte MD5 becomes 32
  // characters.
  static const char* const k = "0123456789abcdef";
  std::string s;
  for (unsigned int i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

}  // namespace zelt
