/*
 * Implements the test mount source. The volume list, home folder, denied mount points and failure
 * reason all sit under one mutex; the test's setters change them and volumes, montada and
 * pasta_pessoal read them. Two helper functions build ready-made records for an SD card and a USB
 * disk.
 */
#include "apoio/fonte_fake.hpp"

#include <functional>

namespace zelt {

Resultado<std::vector<VolumeBruto>> FonteFake::volumes() {
  // Counted before the failure check, so failed listings count too.
  ++listagens_;
  std::lock_guard<std::mutex> l(mu_);
  if (falha_) return falha(*falha_);
  // Works on a copy, so writability is recomputed from the folder's present state on each listing
  // without changing the stored records.
  std::vector<VolumeBruto> r = vs_;
  for (auto& v : r) {
    // A root volume is tested for writing on the home folder, not its mount point. With no home
    // set, the folder is empty and the volume is reported not writable.
    std::string pasta = v.raiz ? home_.value_or("") : v.montagem;
    // negar_escrita wins; pode_gravar runs only for a mount point that is not denied and a folder
    // that is not empty.
    v.gravavel = !sem_escrita_.count(v.montagem) && !pasta.empty() && pode_gravar(pasta);
  }
  return r;
}

bool FonteFake::montada(const std::string& ponto, const std::string& dispositivo) {
  std::lock_guard<std::mutex> l(mu_);
  // While a failure reason is set, no mount point is reported as mounted.
  if (falha_) return false;
  for (const auto& v : vs_)
    if (v.montagem == ponto && (dispositivo.empty() || v.dispositivo == dispositivo)) return true;
  return false;
}

std::optional<std::string> FonteFake::pasta_pessoal() {
  std::lock_guard<std::mutex> l(mu_);
  return home_;
}

void FonteFake::definir(std::vector<VolumeBruto> vs) {
  std::lock_guard<std::mutex> l(mu_);
  vs_ = std::move(vs);
}

void FonteFake::adicionar(VolumeBruto v) {
  std::lock_guard<std::mutex> l(mu_);
  vs_.push_back(std::move(v));
}

bool FonteFake::remover(const std::string& montagem) {
  std::lock_guard<std::mutex> l(mu_);
  // Removes every volume at that mount point; true when at least one went.
  auto n = std::erase_if(vs_, [&](const VolumeBruto& v) { return v.montagem == montagem; });
  return n > 0;
}

bool FonteFake::alterar(const std::string& montagem, const std::function<void(VolumeBruto&)>& f) {
  std::lock_guard<std::mutex> l(mu_);
  // Only the first volume at that mount point is changed. f runs under the non-recursive mutex, so
  // it must not call back into this object.
  for (auto& v : vs_)
    if (v.montagem == montagem) {
      f(v);
      return true;
    }
  return false;
}

void FonteFake::falhar(std::optional<std::string> motivo) {
  std::lock_guard<std::mutex> l(mu_);
  // Passing nothing clears the failure.
  falha_ = std::move(motivo);
}

void FonteFake::definir_home(std::optional<std::string> home) {
  std::lock_guard<std::mutex> l(mu_);
  home_ = std::move(home);
}

void FonteFake::negar_escrita(const std::string& montagem) {
  std::lock_guard<std::mutex> l(mu_);
  sem_escrita_.insert(montagem);
}

// An exFAT card at a fixed device path, marked internal, removable and ejectable.
VolumeBruto volume_cartao_sd(const std::string& pasta, const std::string& nome, const std::string& uuid,
                             std::uint64_t capacidade, std::uint64_t livre) {
  VolumeBruto v;
  v.montagem = pasta;
  v.dispositivo = "/dev/mmcblk0p1";
  v.sistema_arquivos = "exfat";
  v.capacidade = capacidade;
  v.livre = livre;
  DescricaoDisco d;
  d.nome_volume = nome;
  d.protocolo = "Secure Digital";
  d.uuid = uuid;
  d.interno = true;
  d.removivel = true;
  d.ejetavel = true;
  v.descricao = d;
  return v;
}

// An ext4 disk marked ejectable; interno and removivel keep DescricaoDisco's defaults.
VolumeBruto volume_disco_usb(const std::string& pasta, const std::string& nome, const std::string& uuid,
                             std::uint64_t capacidade, std::uint64_t livre) {
  VolumeBruto v;
  v.montagem = pasta;
  v.dispositivo = "/dev/sdb1";
  v.sistema_arquivos = "ext4";
  v.capacidade = capacidade;
  v.livre = livre;
  DescricaoDisco d;
  d.nome_volume = nome;
  d.protocolo = "USB";
  d.fabricante = "Fabricante";
  d.modelo = "Disco Externo";
  d.uuid = uuid;
  d.ejetavel = true;
  v.descricao = d;
  return v;
}

}  // namespace zelt
