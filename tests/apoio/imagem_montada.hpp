// A small file-system image (FAT32, exFAT) mounted on a loop device for the duration of a test. Needs
// root, the mkfs tool and kernel support; `motivo` says why it could not be mounted otherwise.
#pragma once

#include <filesystem>
#include <string>

namespace zelt::teste {

class ImagemMontada {
 public:
  // tipo: "vfat" (FAT32) or "exfat".
  ImagemMontada(const std::filesystem::path& pasta, const std::string& tipo, int megabytes);
  ~ImagemMontada();
  ImagemMontada(const ImagemMontada&) = delete;
  ImagemMontada& operator=(const ImagemMontada&) = delete;

  bool montada() const { return montada_; }
  const std::string& motivo() const { return motivo_; }
  const std::filesystem::path& ponto() const { return ponto_; }

 private:
  std::filesystem::path imagem_;
  std::filesystem::path ponto_;
  bool montada_ = false;
  std::string motivo_;
};

}  // namespace zelt::teste
