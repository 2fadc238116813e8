// Password hashing of the local account service, bounded. Each hash (Argon2id at the interactive
// limits) takes 64 MiB of memory and a core for tens of milliseconds, and a flood of sign-ins would
// otherwise run one per request: at most `vagas` hashes run at once (4: 256 MiB), and the others wait
// for a turn in order of arrival, so that a request sent during a flood is served after the ones
// already waiting and never after later ones. A request that gets no turn within `espera`, or whose
// hash found no memory, was not checked: the caller says the service is busy and counts no attempt.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zelt::contas_local {

class Senhas {
 public:
  struct Opcoes {
    std::size_t vagas = 4;                     // hashes at once
    std::chrono::milliseconds espera{10000};  // for a turn
    bool rapido = false;                       // the cheapest hashing (tests only)
  };

  explicit Senhas(Opcoes o);
  Senhas(const Senhas&) = delete;
  Senhas& operator=(const Senhas&) = delete;

  enum class Conferencia { confere, nao_confere, falhou };

  // One turn to hash, held while it lives.
  class Vaga {
   public:
    Vaga(Vaga&& o) noexcept : dono_(std::exchange(o.dono_, nullptr)) {}
    Vaga& operator=(Vaga&&) = delete;
    ~Vaga();

    // A crypto_pwhash_str text of `senha`; nothing when it could not be made (no memory).
    std::optional<std::string> gerar(const std::string& senha);
    // `senha` against a crypto_pwhash_str text; `falhou` when the check itself could not run.
    Conferencia conferir(const std::string& hash, const std::string& senha);

   private:
    friend class Senhas;
    explicit Vaga(Senhas* dono) : dono_(dono) {}
    Senhas* dono_;
  };

  // A turn as soon as one is free and every earlier request had its own; nothing after `espera`.
  std::optional<Vaga> vaga();

  // The most hashes that ever ran at once.
  std::size_t pico() const;

 private:
  void liberar();

  Opcoes op_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::uint64_t> fila_;  // the tickets waiting, oldest first
  std::uint64_t proximo_ = 0;
  std::size_t em_uso_ = 0;
  std::size_t pico_ = 0;
};

}  // namespace zelt::contas_local
