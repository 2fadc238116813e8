/*
 * Checks a Google ID token and turns it into an identity, and builds the options that say whose
 * tokens are accepted. verificar_id_token splits the token into its three base64url parts and
 * parses the header and claims as JSON. It then fetches the issuer's key set over HTTP, rebuilds
 * the RSA key named by the header's kid with OpenSSL, and verifies the RS256 signature before it
 * reads any claim. Issuer, audience, times, nonce, subject, e-mail and e-mail confirmation are
 * checked in that order. Failures to fetch or read the key set carry true as RecusaGoogle's first
 * field; refusals of the token itself carry false.
 */
#include "contas_local/google.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "comum/json.hpp"
#include "comum/sha256.hpp"
#include "conta/cliente.hpp"
#include "config_build.hpp"

namespace zelt::contas_local {

namespace {

// Used on both sides. With exp 1000, a token still passes at agora 1059 and counts as expired at
// 1060; an iat of 1060 is accepted at agora 1000.
constexpr std::uint64_t kFolga = 60;  // seconds of clock difference tolerated

Falha<RecusaGoogle> recusa(std::string codigo, std::string mensagem) {
  return Falha<RecusaGoogle>{{false, std::move(codigo), std::move(mensagem)}};
}
// Every refusal made here has the code invalid_credentials, and the reason is appended to a fixed
// prefix.
Falha<RecusaGoogle> invalido(const std::string& porque) { return recusa("invalid_credentials", "Invalid ID token: " + porque); }

// Decoded data is never longer than its text, so a buffer of the input's size is enough; it is
// then cut to the n bytes actually written. Padding or characters outside the URL-safe alphabet
// make it fail.
std::optional<std::string> de_base64url(std::string_view s) {
  std::string out(s.size(), '\0');
  std::size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(n);
  return out;
}

// A missing member, a non-object or a value of another JSON type all give nullopt, so callers test
// one condition.
std::optional<std::string> texto(const json& o, const char* n) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(n);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only JSON integers count: a time written as a float, such as 1.7e9, reads as absent.
std::optional<std::int64_t> inteiro(const json& o, const char* n) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(n);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// One deleter with an overload per OpenSSL type, so every early return below frees whatever was
// already built.
struct Liberar {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Liberar>;

// An RSA public key of at least 2048 bits from a key set entry's modulus and exponent.
Ptr<EVP_PKEY> chave_rsa(const json& jwk) {
  // A missing n or e decodes as empty, and the next line rejects that.
  auto n = de_base64url(texto(jwk, "n").value_or(""));
  auto e = de_base64url(texto(jwk, "e").value_or(""));
  if (!n || !e || n->empty() || e->empty()) return nullptr;
  // Both values are big-endian unsigned bytes, as a key set entry carries them.
  Ptr<BIGNUM> bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr));
  Ptr<BIGNUM> be(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr));
  Ptr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  if (!bn || !be || !bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) != 1)
    return nullptr;
  Ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* bruta = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &bruta, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  Ptr<EVP_PKEY> chave(bruta);
  // A key that builds correctly but is smaller than 2048 bits is still refused.
  if (EVP_PKEY_get_bits(chave.get()) < 2048) return nullptr;
  return chave;
}

// With no padding set, OpenSSL verifies RSA signatures as PKCS#1 v1.5, which is what RS256 means.
bool assinatura_confere(EVP_PKEY* chave, std::string_view assinado, const std::string& assinatura) {
  Ptr<EVP_MD_CTX> md(EVP_MD_CTX_new());
  return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, chave) == 1 &&
         EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(assinatura.data()), assinatura.size(),
                          reinterpret_cast<const unsigned char*>(assinado.data()), assinado.size()) == 1;
}

// Accepts boolean true or the string "true"; absence or any other value counts as false.
bool e_verdade(const json& o, const char* n) {
  if (!o.is_object()) return false;
  auto it = o.find(n);
  if (it == o.end()) return false;
  return (it->is_boolean() && it->get<bool>()) || (it->is_string() && it->get_ref<const std::string&>() == "true");
}

// aud may be one string or an array; a single matching string element in the array is enough.
bool audiencia_confere(const json& claims, const std::string& cliente) {
  auto it = claims.find("aud");
  if (it == claims.end()) return false;
  if (it->is_string()) return it->get_ref<const std::string&>() == cliente;
  if (it->is_array())
    return std::any_of(it->begin(), it->end(), [&](const json& a) { return a.is_string() && a.get_ref<const std::string&>() == cliente; });
  return false;
}

// Lowercases ASCII letters only and leaves other bytes as they are, so the result does not depend
// on the locale.
std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

OpcoesGoogle google_do_programa() {
  OpcoesGoogle g;
  g.cliente_id = std::string(build::kGoogleClienteId);
  g.emissores = {"https://accounts.google.com", "accounts.google.com"};
  g.url_chaves = "https://www.googleapis.com/oauth2/v3/certs";
  if constexpr (build::kVarianteTeste) {
    if (const char* url = std::getenv("ZELT_GOOGLE_URL"); url != nullptr && *url != '\0') {
      std::string base = url;
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (endereco_aceito(base)) {
        g.emissores = {base};
        g.url_chaves = base + "/oauth2/v3/certs";
      }
    }
  }
  return g;
}

Resultado<IdentidadeGoogle, RecusaGoogle> verificar_id_token(const std::string& token, const std::string& nonce,
                                                           const OpcoesGoogle& op, std::uint64_t agora) {
  // Exactly two dots are required: "a.b" leaves p2 at npos, and "a.b.c.d" fails the search for a
  // third dot.
  std::size_t p1 = token.find('.');
  std::size_t p2 = p1 == std::string::npos ? p1 : token.find('.', p1 + 1);
  if (p2 == std::string::npos || token.find('.', p2 + 1) != std::string::npos) return invalido("malformed");
  auto cab_txt = de_base64url(std::string_view(token).substr(0, p1));
  auto claims_txt = de_base64url(std::string_view(token).substr(p1 + 1, p2 - p1 - 1));
  auto assinatura = de_base64url(std::string_view(token).substr(p2 + 1));
  if (!cab_txt || !claims_txt || !assinatura) return invalido("malformed");
  LeituraJson cab = ler_json(*cab_txt);
  LeituraJson claims = ler_json(*claims_txt);
  if (!cab || !claims || !cab.valor.is_object() || !claims.valor.is_object()) return invalido("malformed");
  // An absent alg compares unequal too, so only RS256 passes.
  if (texto(cab.valor, "alg") != std::optional<std::string>("RS256")) return invalido("unsupported algorithm");
  auto kid = texto(cab.valor, "kid");
  if (!kid) return invalido("no key id");

  // The issuer's keys are fetched for each sign-in: they rotate, and sign-ins are rare.
  ClienteHttp http = cliente_http_google(*op.camada, op.http);
  PedidoHttp pedido;
  pedido.url = op.url_chaves;
  pedido.limite_ms = op.http.pedido_ms;
  auto r = http.enviar(pedido);
  if (!r || r->status != 200) return Falha<RecusaGoogle>{{true, "unexpected_failure", "the issuer's keys could not be fetched"}};
  LeituraJson chaves = ler_json(r->corpo);
  // contains is checked first, so operator[] only reads an existing member.
  const json* lista = chaves && chaves.valor.is_object() && chaves.valor.contains("keys") ? &chaves.valor["keys"] : nullptr;
  if (lista == nullptr || !lista->is_array()) return Falha<RecusaGoogle>{{true, "unexpected_failure", "the issuer's keys are unreadable"}};
  // The first entry with the same kid and an RSA type is used.
  auto jwk = std::find_if(lista->begin(), lista->end(), [&](const json& k) {
    return texto(k, "kid") == kid && texto(k, "kty") == std::optional<std::string>("RSA");
  });
  if (jwk == lista->end()) return invalido("unknown key");
  auto chave = chave_rsa(*jwk);
  if (!chave) return invalido("unusable key");
  // The signed input is the token's own text up to the second dot, not JSON encoded again.
  if (!assinatura_confere(chave.get(), std::string_view(token).substr(0, p2), *assinatura)) return invalido("bad signature");

  const json& c = claims.valor;
  auto iss = texto(c, "iss");
  if (!iss || std::find(op.emissores.begin(), op.emissores.end(), *iss) == op.emissores.end())
    return invalido("unexpected issuer");
  if (!audiencia_confere(c, op.cliente_id)) return invalido("unexpected audience");
  auto exp = inteiro(c, "exp");
  auto iat = inteiro(c, "iat");
  auto t = static_cast<std::int64_t>(agora);
  // exp is required; iat, on the next line, is checked only when present.
  if (!exp || *exp + static_cast<std::int64_t>(kFolga) <= t) return invalido("expired");
  if (iat && *iat > t + static_cast<std::int64_t>(kFolga)) return invalido("issued in the future");
  auto do_token = texto(c, "nonce");
  // Both nonces must be absent, or both present and matching. The token's value must be the
  // lowercase hex SHA-256 of the nonce that was passed in.
  if (do_token.has_value() != !nonce.empty() || (do_token && *do_token != hex_minusculo(sha256(nonce))))
    return recusa("invalid_credentials", "Passed nonce and nonce in id_token should either both exist or not, and match.");
  auto sub = texto(c, "sub");
  auto email = texto(c, "email");
  if (!sub || sub->empty() || !email || email->empty()) return invalido("no subject or e-mail");
  if (!e_verdade(c, "email_verified")) return recusa("email_not_confirmed", "Email not confirmed");
  // The e-mail is lowercased so identities compare alike; a missing name becomes empty.
  return IdentidadeGoogle{*sub, minusculas(*email), texto(c, "name").value_or("")};
}

}  // namespace zelt::contas_local
