// Signed packages in the minisign format over Ed25519 (libsodium). The public key setting is the
// base64 of the two-line key file (an untrusted comment, then "Ed", the 8-byte key id and the 32-byte
// key in base64); a signature is the base64 of the four-line signature file: an untrusted comment,
// the signature line ("ED" and a signature of the file's BLAKE2b-512 hash, the default, or "Ed" and
// a signature of the file itself), the trusted comment, and the global signature that binds the
// trusted comment to the signature. Both signatures must hold and the key ids must match.
//
// The trusted comment of a package names what it is: "zelt-studio {version} {platform}", for example
// "zelt-studio 0.2.0 linux-x86_64", so that a package signed for one version can never be passed off
// as another by a manifest, which is not signed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "atualizacao/versao.hpp"
#include "comum/resultado.hpp"

namespace zelt {

struct ChavePublica {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> chave{};
};

struct Assinatura {
  bool pre_hash = true;  // "ED": the file's BLAKE2b-512 hash was signed; "Ed": the file itself
  std::array<std::uint8_t, 8> id_da_chave{};
  std::array<std::uint8_t, 64> assinatura{};
  std::string comentario_confiavel;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> assinatura_global{};
};

Resultado<ChavePublica> ler_chave_publica(std::string_view base64_do_arquivo);
Resultado<Assinatura> ler_assinatura(std::string_view base64_do_arquivo);

// The version and platform a package's trusted comment names; nothing when the comment is not
// exactly "zelt-studio", a space, a version, a space and a platform.
struct IdentidadeDoPacote {
  std::string versao;  // as written
  Versao versao_lida;
  std::string plataforma;
};
inline constexpr std::string_view kProdutoDoPacote = "zelt-studio";
std::optional<IdentidadeDoPacote> ler_identidade_do_pacote(std::string_view comentario);

// Checks the key id and the global signature: the trusted comment is the key holder's. Needs no file.
Status verificar_comentario(const Assinatura& assinatura, const ChavePublica& chave);

// Checks the file at `caminho` against the signature and the key, and the trusted comment as above;
// reads the file once.
Status verificar_assinatura(const std::string& caminho, const Assinatura& assinatura, const ChavePublica& chave);

}  // namespace zelt
