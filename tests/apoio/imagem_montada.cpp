/*
 * Provides real vfat, exfat or ext4 file systems for tests by running shell commands through
 * popen. truncate and mkfs make an image file, which is attached to a free loop device and mounted
 * by the kernel or, failing that, by a FUSE driver. When a step fails, ImagemMontada keeps the
 * reason in motivo_ instead of mounting. arrancar unmounts lazily as if the drive were pulled;
 * recolocar and recolocar_em mount the same loop device again. The destructor unmounts, detaches
 * and deletes the image.
 */
#include "apoio/imagem_montada.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace zelt::teste {

bool rodar_comando(const std::string& cmd, std::string* saida) {
  // stderr is discarded, so only standard output is captured.
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return false;
  std::string s;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) s.append(buf, n);
  int st = pclose(p);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (saida) *saida = s;
  return st == 0;
}

namespace {

std::string aspas(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string montar_em_laco(const std::string& imagem, const std::string& tipo, const std::string& ponto,
                           std::string& laco, bool* por_fuse) {
  if (por_fuse) *por_fuse = false;
  // -f --show attaches the image to the first free loop device and prints its name into laco.
  if (!rodar_comando("losetup -f --show " + aspas(imagem), &laco) || laco.empty()) return "losetup falhou";
  if (rodar_comando("mount -t " + tipo + " " + laco + " " + aspas(ponto))) return "";
  if (por_fuse) *por_fuse = true;
  // Only vfat and exfat have a FUSE fallback; ext4 depends on the kernel alone.
  if (tipo == "vfat" && rodar_comando("fusefat -o rw+,fsname=" + laco + ",blkdev " + laco + " " + aspas(ponto) + " >/dev/null"))
    return "";
  if (tipo == "exfat" && rodar_comando("mount.exfat-fuse " + laco + " " + aspas(ponto) + " >/dev/null")) return "";
  // When nothing mounted, the loop device is detached so the failure leaves none attached.
  rodar_comando("losetup -d " + laco);
  return "nem o kernel nem um driver FUSE montam " + tipo;
}

bool montado_em(const std::string& ponto) { return rodar_comando("mountpoint -q " + aspas(ponto)); }

// Creates the name exclusively in a fresh scratch folder inside pasta; true when the file system
// accepted it. The folder is removed either way.
bool aceita_o_nome(const std::filesystem::path& pasta, const std::string& nome) {
  const std::filesystem::path prova = pasta / ".prova-do-nome";
  std::error_code ec;
  std::filesystem::create_directories(prova, ec);
  const int fd = ::open((prova / nome).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  std::filesystem::remove_all(prova, ec);
  return fd >= 0;
}

void desmontar_laco(const std::string& ponto, const std::string& laco) {
  // Retries umount up to 50 times, 20 ms apart (about one second), while still mounted; the loop
  // device is detached regardless.
  for (int i = 0; i < 50 && montado_em(ponto) && !rodar_comando("umount " + aspas(ponto)); ++i) usleep(20000);
  rodar_comando("losetup -d " + laco);
}

ImagemMontada::ImagemMontada(const std::filesystem::path& pasta, const std::string& tipo, int megabytes,
                             const std::string& nome)
    : imagem_(pasta / ((nome.empty() ? tipo : nome) + ".img")),
      ponto_(pasta / ((nome.empty() ? tipo : nome) + "-montada")),
      tipo_(tipo) {
  // Without root it stops with a reason; montada_ stays false, so the destructor only tries to
  // delete the image.
  if (::geteuid() != 0) {
    motivo_ = "montar uma imagem exige root";
    return;
  }
  std::filesystem::create_directories(ponto_);
  // Any type other than vfat or ext4 gets mkfs.exfat.
  const std::string mkfs = tipo == "vfat" ? "mkfs.vfat -F 32" : tipo == "ext4" ? "mkfs.ext4 -q -F" : "mkfs.exfat";
  // truncate's M suffix means mebibytes, so 64 gives a 67,108,864-byte sparse file.
  if (!rodar_comando("truncate -s " + std::to_string(megabytes) + "M " + aspas(imagem_.string())) ||
      !rodar_comando(mkfs + " " + aspas(imagem_.string()) + " >/dev/null")) {
    motivo_ = "não foi possível criar a imagem " + tipo + " (" + mkfs + " instalado?)";
    return;
  }
  if (std::string erro = montar_em_laco(imagem_.string(), tipo, ponto_.string(), laco_, &por_fuse_); !erro.empty()) {
    motivo_ = "o sistema não montou a imagem " + tipo + " (" + erro + ")";
    return;
  }
  montada_ = true;
}

// A lazy umount detaches the mount point at once even with files open. montada_ stays true, so
// recolocar and the destructor still act on the loop device.
bool ImagemMontada::arrancar() { return montada_ && rodar_comando("umount -l " + aspas(ponto_.string())); }

bool ImagemMontada::recolocar() {
  if (!montada_) return false;
  // Same order as the first mount: the kernel first, then the type's FUSE driver.
  if (rodar_comando("mount -t " + tipo_ + " " + laco_ + " " + aspas(ponto_.string()))) return true;
  if (tipo_ == "vfat")
    return rodar_comando("fusefat -o rw+,fsname=" + laco_ + ",blkdev " + laco_ + " " + aspas(ponto_.string()) +
                         " >/dev/null");
  if (tipo_ == "exfat")
    return rodar_comando("mount.exfat-fuse " + laco_ + " " + aspas(ponto_.string()) + " >/dev/null");
  return false;
}

bool ImagemMontada::recolocar_em(const std::filesystem::path& ponto) {
  std::error_code ec;
  std::filesystem::create_directories(ponto, ec);
  // recolocar mounts at ponto_, so it is swapped in first and put back on failure, leaving the
  // destructor aimed at the last real mount point.
  std::filesystem::path antes = std::exchange(ponto_, ponto);
  if (recolocar()) return true;
  ponto_ = antes;
  return false;
}

ImagemMontada::~ImagemMontada() {
  if (montada_) desmontar_laco(ponto_.string(), laco_);
  std::error_code ec;
  std::filesystem::remove(imagem_, ec);
}

}  // namespace zelt::teste
