// The one e-mail link this process has prepared: its kind ("signup" or "recovery"), its PKCE
// verifier and its loopback listener. Preparing another stops the earlier listener at once, even
// while a wait holds it; a wait closes its listener when it ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "conta/retorno_local.hpp"

namespace zelt {

class LinkPendente {
  struct Entrada;

 public:
  struct Preparado {
    std::string tipo;
    std::string verificador;
    PortaLogin ouvinte;
  };

  // One wait on the prepared link. Destroying it ends the wait: the slot forgets the link and its
  // port is closed.
  class Espera {
   public:
    Espera(LinkPendente& dono, std::shared_ptr<Entrada> e) : dono_(dono), e_(std::move(e)) {}
    ~Espera();
    Espera(const Espera&) = delete;
    Espera& operator=(const Espera&) = delete;

    const std::string& tipo() const;
    const std::string& verificador() const;
    PortaLogin& ouvinte();
    // Set when a newer link replaced this one.
    const std::atomic<bool>& substituido() const;

   private:
    LinkPendente& dono_;
    std::shared_ptr<Entrada> e_;
  };

  LinkPendente() = default;
  LinkPendente(const LinkPendente&) = delete;
  LinkPendente& operator=(const LinkPendente&) = delete;

  // Makes `p` the prepared link; an earlier one stops listening now.
  void preparar(Preparado p);
  // The prepared link for one wait; nothing when none is prepared or a wait already holds it. The
  // slot must outlive the wait.
  std::unique_ptr<Espera> tomar();
  // Whether a link is prepared (waited for or not).
  bool existe() const;

 private:
  struct Entrada {
    explicit Entrada(Preparado p) : link(std::move(p)) {}
    Preparado link;
    std::atomic<bool> substituido{false};
    bool em_espera = false;  // under mu_
  };

  // The listener of the current entry is stopped only under this mutex, and a wait closes it only
  // after taking its entry out under it, so a descriptor number is never touched once closed.
  mutable std::mutex mu_;
  std::shared_ptr<Entrada> atual_;
};

}  // namespace zelt
