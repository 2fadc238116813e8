/*
 * Reads minisign public keys and signatures and verifies update packages with libsodium's Ed25519
 * and BLAKE2b. The readers first decode the outer base64, then split it into lines, then decode
 * each inner base64 field, and they check the exact byte length of every field.
 * verificar_assinatura streams the package file and checks the main signature. It then calls
 * verificar_comentario, so a package passes only when both signatures hold under the same key id.
 * ler_identidade_do_pacote reads the trusted comment text. It only means something after
 * verificar_comentario has accepted that comment.
 */
#include "atualizacao/assinatura.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zelt {

namespace {

// A file signed the legacy way ("Ed") is verified in memory; beyond this it is refused.
constexpr std::size_t kMaximoSemPreHash = 256u << 20;

bool iniciar_sodium() {
  // A function-local static: sodium_init runs once even with concurrent first callers, and every
  // later call reuses its result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::vector<std::uint8_t>> de_base64(std::string_view t, const char* ignorar) {
  // Room for 3 bytes per 4 characters, plus slack for a final partial group.
  std::vector<std::uint8_t> b(t.size() / 4 * 3 + 3);
  std::size_t n = 0;
  const char* fim = nullptr;
  // Requiring fim at the end rejects text with anything left after the base64; inner fields pass
  // nullptr, so no whitespace is tolerated inside them.
  if (sodium_base642bin(b.data(), b.size(), t.data(), t.size(), ignorar, &n, &fim, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fim != t.data() + t.size())
    return std::nullopt;
  b.resize(n);
  return b;
}

// The lines of a decoded file, without their "\r\n" or "\n"; a last empty line is dropped.
std::vector<std::string> linhas(const std::vector<std::uint8_t>& b) {
  std::vector<std::string> r;
  std::string atual;
  for (std::uint8_t c : b) {
    if (c == '\n') {
      if (!atual.empty() && atual.back() == '\r') atual.pop_back();
      r.push_back(std::move(atual));
      atual.clear();
    } else {
      atual.push_back(static_cast<char>(c));
    }
  }
  if (!atual.empty()) r.push_back(std::move(atual));
  return r;
}

constexpr std::string_view kNaoConfiavel = "untrusted comment:";
constexpr std::string_view kConfiavel = "trusted comment: ";

}  // namespace

Resultado<ChavePublica> ler_chave_publica(std::string_view texto) {
  const char* erro = "chave pública de atualização inválida";
  auto arquivo = de_base64(texto, " \t\r\n");
  if (!arquivo) return falha(erro);
  auto ls = linhas(*arquivo);
  if (ls.size() != 2 || !ls[0].starts_with(kNaoConfiavel)) return falha(erro);
  auto chave = de_base64(ls[1], nullptr);
  // 42 bytes: the two algorithm bytes "Ed", 8 of key id and 32 of key, copied from offsets 2 and
  // 10.
  if (!chave || chave->size() != 42 || (*chave)[0] != 'E' || (*chave)[1] != 'd') return falha(erro);
  ChavePublica c;
  std::memcpy(c.id.data(), chave->data() + 2, 8);
  std::memcpy(c.chave.data(), chave->data() + 10, 32);
  return c;
}

Resultado<Assinatura> ler_assinatura(std::string_view texto) {
  const char* erro = "assinatura do pacote ilegível";
  auto arquivo = de_base64(texto, " \t\r\n");
  if (!arquivo) return falha(erro);
  auto ls = linhas(*arquivo);
  if (ls.size() != 4 || !ls[0].starts_with(kNaoConfiavel) || !ls[2].starts_with(kConfiavel)) return falha(erro);
  auto sig = de_base64(ls[1], nullptr);
  auto global = de_base64(ls[3], nullptr);
  // The signature line decodes to 74 bytes (2 algorithm, 8 key id, 64 signature); the global
  // signature line to exactly 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return falha(erro);
  Assinatura a;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') a.pre_hash = true;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') a.pre_hash = false;
  else return falha("algoritmo de assinatura desconhecido");
  std::memcpy(a.id_da_chave.data(), sig->data() + 2, 8);
  std::memcpy(a.assinatura.data(), sig->data() + 10, 64);
  a.comentario_confiavel = ls[2].substr(kConfiavel.size());
  std::memcpy(a.assinatura_global.data(), global->data(), 64);
  return a;
}

Status verificar_assinatura(const std::string& caminho, const Assinatura& a, const ChavePublica& chave) {
  if (!iniciar_sodium()) return falha("libsodium não pôde ser iniciada");
  if (a.id_da_chave != chave.id) return falha("o pacote foi assinado com outra chave");
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return falha("pacote baixado ilegível: " + std::string(std::strerror(errno)));
  crypto_generichash_state estado;
  crypto_generichash_init(&estado, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> inteiro;
  // 64 KiB blocks: a prehashed package is never held whole in memory.
  std::vector<std::uint8_t> bloco(1u << 16);
  while (true) {
    ssize_t n = ::read(fd, bloco.data(), bloco.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return falha("pacote baixado ilegível: " + std::string(std::strerror(e)));
    }
    if (n == 0) break;
    if (a.pre_hash) {
      crypto_generichash_update(&estado, bloco.data(), static_cast<std::size_t>(n));
    } else {
      // Legacy signatures cover the raw bytes, so the file is accumulated, but never past 256 MiB.
      if (inteiro.size() + static_cast<std::size_t>(n) > kMaximoSemPreHash) {
        ::close(fd);
        return falha("pacote grande demais para uma assinatura sem hash");
      }
      inteiro.insert(inteiro.end(), bloco.begin(), bloco.begin() + n);
    }
  }
  ::close(fd);
  int ok;
  if (a.pre_hash) {
    // BLAKE2b-512 with no key, as started by crypto_generichash_init; the 64-byte digest is what
    // an "ED" signature signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> resumo{};
    crypto_generichash_final(&estado, resumo.data(), resumo.size());
    ok = crypto_sign_verify_detached(a.assinatura.data(), resumo.data(), resumo.size(), chave.chave.data());
  } else {
    ok = crypto_sign_verify_detached(a.assinatura.data(), inteiro.data(), inteiro.size(), chave.chave.data());
  }
  if (ok != 0) return falha("a assinatura do pacote não confere");
  // Reached only when the file's signature holds; the comment check decides the final result.
  return verificar_comentario(a, chave);
}

Status verificar_comentario(const Assinatura& a, const ChavePublica& chave) {
  if (!iniciar_sodium()) return falha("libsodium não pôde ser iniciada");
  // Repeated here so the function can be called alone on an unverified signature.
  if (a.id_da_chave != chave.id) return falha("o pacote foi assinado com outra chave");
  // The trusted comment is signed together with the signature.
  std::vector<std::uint8_t> global(a.assinatura.begin(), a.assinatura.end());
  global.insert(global.end(), a.comentario_confiavel.begin(), a.comentario_confiavel.end());
  if (crypto_sign_verify_detached(a.assinatura_global.data(), global.data(), global.size(), chave.chave.data()) != 0)
    return falha("a assinatura do comentário confiável do pacote não confere");
  return {};
}

std::optional<IdentidadeDoPacote> ler_identidade_do_pacote(std::string_view c) {
  // The byte after the product name must be a space, so "zelt-studiox 1.0 linux" is refused.
  if (!c.starts_with(kProdutoDoPacote) || c.size() <= kProdutoDoPacote.size() || c[kProdutoDoPacote.size()] != ' ')
    return std::nullopt;
  c.remove_prefix(kProdutoDoPacote.size() + 1);
  // For "zelt-studio 0.2.0 linux-x86_64" the rest is "0.2.0 linux-x86_64": the version ends at the
  // first space and the platform is everything after it.
  std::size_t espaco = c.find(' ');
  if (espaco == std::string_view::npos) return std::nullopt;
  IdentidadeDoPacote id;
  id.versao = std::string(c.substr(0, espaco));
  id.plataforma = std::string(c.substr(espaco + 1));
  auto lida = ler_versao_semantica(id.versao);
  if (!lida || id.plataforma.empty()) return std::nullopt;
  // Any further space, or any other character outside letters, digits, '-' and '_', makes the
  // platform invalid.
  for (char ch : id.plataforma)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_'))
      return std::nullopt;
  id.versao_lida = std::move(*lida);
  return id;
}

}  // namespace zelt
