#include "contas_local/senhas.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace zelt::contas_local {

Senhas::Senhas(Opcoes o) : op_(o) { op_.vagas = std::max<std::size_t>(op_.vagas, 1); }

std::optional<Senhas::Vaga> Senhas::vaga() {
  std::unique_lock lk(mu_);
  const std::uint64_t eu = proximo_++;
  fila_.push_back(eu);
  const auto vez = [&] { return fila_.front() == eu && em_uso_ < op_.vagas; };
  if (!cv_.wait_for(lk, op_.espera, vez)) {
    fila_.erase(std::find(fila_.begin(), fila_.end(), eu));
    // Whoever stood behind may be first now.
    cv_.notify_all();
    return std::nullopt;
  }
  fila_.pop_front();
  pico_ = std::max(pico_, ++em_uso_);
  // The next in line may have a turn too.
  cv_.notify_all();
  return Vaga(this);
}

void Senhas::liberar() {
  {
    std::lock_guard lk(mu_);
    --em_uso_;
  }
  cv_.notify_all();
}

std::size_t Senhas::pico() const {
  std::lock_guard lk(mu_);
  return pico_;
}

Senhas::Vaga::~Vaga() {
  if (dono_ != nullptr) dono_->liberar();
}

std::optional<std::string> Senhas::Vaga::gerar(const std::string& senha) {
  const bool rapido = dono_->op_.rapido;
  char out[crypto_pwhash_STRBYTES];
  unsigned long long ops = rapido ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t mem = rapido ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(out, senha.data(), senha.size(), ops, mem) != 0) return std::nullopt;
  return std::string(out);
}

namespace {

// What crypto_pwhash_str writes for Argon2id: "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>",
// salt and hash in base64 without padding.
struct HashLido {
  unsigned long long passadas = 0;
  std::size_t memoria = 0;
  unsigned char sal[crypto_pwhash_SALTBYTES];
  unsigned char hash[crypto_pwhash_STRBYTES];
  std::size_t tamanho = 0;
};

bool base64_de(std::string_view texto, unsigned char* destino, std::size_t maximo, std::size_t& tamanho) {
  return sodium_base642bin(destino, maximo, texto.data(), texto.size(), nullptr, &tamanho, nullptr,
                           sodium_base64_VARIANT_ORIGINAL_NO_PADDING) == 0;
}

std::optional<HashLido> ler_hash(const std::string& texto) {
  unsigned versao = 0, m = 0, t = 0, p = 0;
  int lido = 0;
  if (std::sscanf(texto.c_str(), "$argon2id$v=%u$m=%u,t=%u,p=%u$%n", &versao, &m, &t, &p, &lido) != 4 || lido <= 0)
    return std::nullopt;
  if (versao != 19 || p != 1) return std::nullopt;
  std::string_view resto(texto);
  resto.remove_prefix(static_cast<std::size_t>(lido));
  const std::size_t cifrao = resto.find('$');
  if (cifrao == std::string_view::npos) return std::nullopt;
  HashLido h;
  std::size_t sal = 0;
  if (!base64_de(resto.substr(0, cifrao), h.sal, sizeof h.sal, sal) || sal != sizeof h.sal) return std::nullopt;
  if (!base64_de(resto.substr(cifrao + 1), h.hash, sizeof h.hash, h.tamanho) || h.tamanho < crypto_pwhash_BYTES_MIN)
    return std::nullopt;
  h.passadas = t;
  h.memoria = std::size_t{m} * 1024;
  if (h.passadas < crypto_pwhash_OPSLIMIT_MIN || h.memoria < crypto_pwhash_MEMLIMIT_MIN) return std::nullopt;
  return h;
}

}  // namespace

Senhas::Conferencia Senhas::Vaga::conferir(const std::string& hash, const std::string& senha) {
  // The hash is made again from the stored salt and limits and compared here: libsodium's own check
  // answers a hash it could not make (no memory for it) as it answers a wrong password.
  if (auto h = ler_hash(hash)) {
    unsigned char feito[crypto_pwhash_STRBYTES];
    if (crypto_pwhash(feito, h->tamanho, senha.data(), senha.size(), h->sal, h->passadas, h->memoria,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
      return Conferencia::falhou;
    return sodium_memcmp(feito, h->hash, h->tamanho) == 0 ? Conferencia::confere : Conferencia::nao_confere;
  }
  // Any other form is libsodium's to check.
  return crypto_pwhash_str_verify(hash.c_str(), senha.data(), senha.size()) == 0 ? Conferencia::confere
                                                                                  : Conferencia::nao_confere;
}

}  // namespace zelt::contas_local
