// Whose turn it is with each card (source drive, by id) of a studio: a rename of a card's folder on
// the destinations holds its card for as long as it runs, and every step of a job (start, resume,
// retry, discard, rename, letting a drive go) holds the cards of that job while it reads their names.
// A step therefore waits only for a rename of its own cards, and never for another card's.
//
// Cards are taken all at once or not at all (no holder ever waits while holding some), so two steps
// can never wait on each other. The thread that holds a card may take it again (a step that finishes
// its card's pending rename).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelt::motor {

class VezDosCartoes {
 public:
  // The cards one holder took; they are let go when it ends.
  class Posse {
   public:
    Posse() = default;
    Posse(Posse&& o) noexcept : dono_(o.dono_), cartoes_(std::move(o.cartoes_)) { o.dono_ = nullptr; }
    Posse& operator=(Posse&& o) noexcept;
    Posse(const Posse&) = delete;
    Posse& operator=(const Posse&) = delete;
    ~Posse() { soltar(); }

   private:
    friend class VezDosCartoes;
    Posse(VezDosCartoes* dono, std::vector<std::string> cartoes) : dono_(dono), cartoes_(std::move(cartoes)) {}
    void soltar();
    VezDosCartoes* dono_ = nullptr;
    std::vector<std::string> cartoes_;
  };

  // Every card of `cartoes` at once, waiting while another thread holds any of them: at most `limite`,
  // or as long as it takes without one. Nothing when the time ran out (then none is held).
  std::optional<Posse> tomar(std::vector<std::string> cartoes,
                             std::optional<std::chrono::milliseconds> limite = std::nullopt);

 private:
  struct Vez {
    std::thread::id dono;
    int vezes = 0;
  };
  bool livres(const std::vector<std::string>& cartoes) const;  // under mu_
  void soltar(const std::vector<std::string>& cartoes);

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Vez> vezes_;
};

}  // namespace zelt::motor
