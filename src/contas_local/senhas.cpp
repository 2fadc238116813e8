#include "contas_local/senhas.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>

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

Senhas::Conferencia Senhas::Vaga::conferir(const std::string& hash, const std::string& senha) {
  // A mismatch says EINVAL, and a text that is no hash says nothing; anything else (ENOMEM) is a
  // check that did not run.
  errno = 0;
  if (crypto_pwhash_str_verify(hash.c_str(), senha.data(), senha.size()) == 0) return Conferencia::confere;
  return errno == EINVAL || errno == 0 ? Conferencia::nao_confere : Conferencia::falhou;
}

}  // namespace zelt::contas_local
