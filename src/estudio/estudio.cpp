/*
 * Opens the studio's journal and cloud engine on first use and keeps them. Each slot has its own
 * mutex, held through the open so that two callers open it only once, and a failed open leaves the
 * slot empty so the next call tries again.
 */
#include "estudio/estudio.hpp"

#include <filesystem>

namespace zelt {

Estudio::Estudio(std::string pasta_dados, std::shared_ptr<BancoZuduvaz> banco, const AmbienteDoProcesso& ambiente)
    : pasta_dados_(std::move(pasta_dados)), banco_(std::move(banco)), ambiente_(ambiente) {}

Resultado<motor::DiarioPtr> Estudio::diario() {
  std::lock_guard<std::mutex> l(mu_diario_);
  if (diario_) return diario_;
  auto r = motor::abrir_diario_no_arquivo((std::filesystem::path(pasta_dados_) / motor::NOME_DO_DIARIO).string());
  if (!r) return r;
  diario_ = r.valor();
  return r;
}

Resultado<std::shared_ptr<MotorNuvem>> Estudio::motor_nuvem(
    const std::function<Resultado<std::shared_ptr<MotorNuvem>>()>& abrir) {
  std::lock_guard<std::mutex> l(mu_nuvem_);
  if (nuvem_) return nuvem_;
  auto r = abrir();
  if (r) nuvem_ = r.valor();
  return r;
}

std::shared_ptr<MotorNuvem> Estudio::motor_nuvem_aberto() const {
  std::lock_guard<std::mutex> l(mu_nuvem_);
  return nuvem_;
}

motor::DiarioPtr Estudio::diario_existente() {
  {
    // The lock is dropped before diario() below, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> l(mu_diario_);
    if (diario_) return diario_;
  }
  const std::string arquivo = (std::filesystem::path(pasta_dados_) / motor::NOME_DO_DIARIO).string();
  // With no journal file there is nothing to open, so none is created here.
  if (!ambiente_.es().metadados(arquivo, true)) return nullptr;
  auto r = diario();
  return r ? r.valor() : nullptr;
}

}  // namespace zelt
