// A deterministic mount source for tests: volumes are records the test sets, usually pointing at
// temporary folders, so that every backup test runs without real drives. Writability is asked of the
// folder itself (access), unless the test forces it. It counts listings, and fails them when told.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "unidades/fonte.hpp"

namespace zelt {

class FonteFake : public FonteMontagens {
 public:
  Resultado<std::vector<VolumeBruto>> volumes() override;
  std::optional<std::string> pasta_pessoal() override;
  std::uint64_t memoria() override { return memoria_; }
  bool montada(const std::string& ponto, const std::string& dispositivo) override;

  void definir(std::vector<VolumeBruto> vs);
  void adicionar(VolumeBruto v);
  bool remover(const std::string& montagem);
  // Changes the volume mounted at `montagem` in place; false when there is none.
  bool alterar(const std::string& montagem, const std::function<void(VolumeBruto&)>& f);
  void definir_home(std::optional<std::string> home);
  void definir_memoria(std::uint64_t m) { memoria_ = m; }
  // Volumes at these mount points are reported not writable, whatever access() says.
  void negar_escrita(const std::string& montagem);
  // Listings fail with this reason until it is cleared (nothing); `montada` then answers no.
  void falhar(std::optional<std::string> motivo);

  int listagens() const { return listagens_.load(); }

 private:
  mutable std::mutex mu_;
  std::vector<VolumeBruto> vs_;
  std::optional<std::string> home_;
  std::set<std::string> sem_escrita_;
  std::optional<std::string> falha_;
  std::atomic<std::uint64_t> memoria_{16ull << 30};
  std::atomic<int> listagens_{0};
};

// Records of common drives, mounted at `pasta` (an existing folder). Sizes are given; UUIDs as the
// system writes them (upper case).
VolumeBruto volume_cartao_sd(const std::string& pasta, const std::string& nome, const std::string& uuid,
                             std::uint64_t capacidade = 32'000'000'000ull, std::uint64_t livre = 16'000'000'000ull);
VolumeBruto volume_disco_usb(const std::string& pasta, const std::string& nome, const std::string& uuid,
                             std::uint64_t capacidade = 2'000'000'000'000ull,
                             std::uint64_t livre = 1'000'000'000'000ull);

}  // namespace zelt
