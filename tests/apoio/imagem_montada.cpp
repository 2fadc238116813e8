#include "apoio/imagem_montada.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zelt::teste {

namespace {

int rodar(const std::string& comando) {
  int r = std::system((comando + " >/dev/null 2>&1").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

}  // namespace

ImagemMontada::ImagemMontada(const std::filesystem::path& pasta, const std::string& tipo, int megabytes)
    : imagem_(pasta / (tipo + ".img")), ponto_(pasta / (tipo + "-montada")) {
  if (::geteuid() != 0) {
    motivo_ = "montar uma imagem exige root";
    return;
  }
  std::filesystem::create_directories(ponto_);
  const std::string mkfs = tipo == "vfat" ? "mkfs.vfat -F 32" : "mkfs.exfat";
  if (rodar("truncate -s " + std::to_string(megabytes) + "M '" + imagem_.string() + "'") != 0 ||
      rodar(mkfs + " '" + imagem_.string() + "'") != 0) {
    motivo_ = "não foi possível criar a imagem " + tipo + " (" + mkfs + " instalado?)";
    return;
  }
  if (rodar("mount -t " + tipo + " -o loop '" + imagem_.string() + "' '" + ponto_.string() + "'") != 0) {
    motivo_ = "o sistema não montou a imagem " + tipo + " (sem dispositivos de loop ou sem suporte no núcleo)";
    return;
  }
  montada_ = true;
}

ImagemMontada::~ImagemMontada() {
  if (montada_) rodar("umount '" + ponto_.string() + "'");
  std::error_code ec;
  std::filesystem::remove(imagem_, ec);
}

}  // namespace zelt::teste
