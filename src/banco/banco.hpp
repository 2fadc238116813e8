// BancoZuduvaz: the one connection to the studio database, behind a mutex, shared by reference
// count (EstadoApp holds one reference, the safety-copy thread another).
//
// Every use of the connection happens while holding the lock, for one whole operation (one
// document, one attachment, one copy, one restore). A holder that lets an exception escape poisons
// the lock: from then on every travar() answers "Banco travado por um erro anterior." until the
// program restarts, because the connection may be in a state nobody can vouch for.
//
//   auto g = banco.travar();
//   if (!g) return falha(g.erro());
//   gravar_documento(g->conexao(), ...);
//
// or, for one operation that returns a Resultado / Status:
//
//   auto r = banco.com_conexao([&](sqlite::Conexao& c) { return ler_documento(c, col, id); });
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "banco/erros.hpp"
#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

class BancoZuduvaz {
 public:
  explicit BancoZuduvaz(sqlite::Conexao conexao) : conexao_(std::move(conexao)) {}
  BancoZuduvaz(const BancoZuduvaz&) = delete;
  BancoZuduvaz& operator=(const BancoZuduvaz&) = delete;

  // The held lock. Destroyed while an exception unwinds past it, it poisons the handle.
  class Guarda {
   public:
    Guarda(Guarda&& o) noexcept
        : banco_(std::exchange(o.banco_, nullptr)), trava_(std::move(o.trava_)), excecoes_(o.excecoes_) {}
    Guarda& operator=(Guarda&&) = delete;
    Guarda(const Guarda&) = delete;
    ~Guarda() {
      if (banco_ != nullptr && std::uncaught_exceptions() > excecoes_) banco_->envenenado_.store(true);
    }

    sqlite::Conexao& conexao() { return banco_->conexao_; }

   private:
    friend class BancoZuduvaz;
    Guarda(BancoZuduvaz* banco, std::unique_lock<std::mutex> trava)
        : banco_(banco), trava_(std::move(trava)), excecoes_(std::uncaught_exceptions()) {}

    BancoZuduvaz* banco_;
    std::unique_lock<std::mutex> trava_;
    int excecoes_;
  };

  // Waits for the lock. A poisoned handle gives "Banco travado por um erro anterior.".
  Resultado<Guarda> travar() {
    std::unique_lock<std::mutex> trava(mu_);
    if (envenenado_.load()) return falha(std::string(TEXTO_BANCO_TRAVADO));
    return Guarda(this, std::move(trava));
  }

  // Runs f(conexao) under the lock; f returns a Resultado<T> or a Status.
  template <class F>
  auto com_conexao(F&& f) -> std::invoke_result_t<F, sqlite::Conexao&> {
    auto g = travar();
    if (!g) return falha(g.erro());
    return std::forward<F>(f)(g->conexao());
  }

  bool envenenado() const { return envenenado_.load(); }

 private:
  std::mutex mu_;
  std::atomic<bool> envenenado_{false};
  sqlite::Conexao conexao_;
};

}  // namespace zelt
