/*
 * Keeps the single prepared link as a shared entry, so a wait can keep holding it after a newer
 * link replaces it. preparar swaps in the new entry and flags the old one, tomar hands out at most
 * one wait per entry, and the wait's destructor clears the slot and closes the listener.
 */
#include "conta/link_pendente.hpp"

namespace zelt {

void LinkPendente::preparar(Preparado p) {
  auto nova = std::make_shared<Entrada>(std::move(p));
  std::shared_ptr<Entrada> antiga;
  {
    std::lock_guard lk(mu_);
    antiga = std::exchange(atual_, nova);
    if (antiga) {
      antiga->substituido = true;
      // A wait holds the descriptor: stop it listening, and the wait closes it. Otherwise the last
      // reference goes below and closes it.
      if (antiga->em_espera) antiga->link.ouvinte.parar_de_escutar();
    }
  }
}

std::unique_ptr<LinkPendente::Espera> LinkPendente::tomar() {
  std::lock_guard lk(mu_);
  if (!atual_ || atual_->em_espera) return nullptr;
  atual_->em_espera = true;
  return std::make_unique<Espera>(*this, atual_);
}

bool LinkPendente::existe() const {
  std::lock_guard lk(mu_);
  return atual_ != nullptr;
}

LinkPendente::Espera::~Espera() {
  {
    std::lock_guard lk(dono_.mu_);
    // The slot is cleared only if no newer link replaced this entry meanwhile.
    if (dono_.atual_ == e_) dono_.atual_.reset();
  }
  e_->link.ouvinte.fechar();
}

const std::string& LinkPendente::Espera::tipo() const { return e_->link.tipo; }
const std::string& LinkPendente::Espera::verificador() const { return e_->link.verificador; }
PortaLogin& LinkPendente::Espera::ouvinte() { return e_->link.ouvinte; }
const std::atomic<bool>& LinkPendente::Espera::substituido() const { return e_->substituido; }

}  // namespace zelt
