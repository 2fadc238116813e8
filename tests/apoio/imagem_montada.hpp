// A small file-system image (FAT32, exFAT, ext4) mounted on a loop device for the duration of a test.
// Needs root, the mkfs tool and a driver (the kernel's, or a FUSE one where the kernel has none);
// `motivo` says why it could not be mounted otherwise. A test can pull it out as a drive is pulled (a
// lazy unmount) and mount it again at the same point.
#pragma once

#include <filesystem>
#include <string>

namespace zelt::teste {

// Runs a command line (test fixtures only: fixed texts and our own paths); true when it exits 0.
// `saida` gets its output without the trailing line break.
bool rodar_comando(const std::string& cmd, std::string* saida = nullptr);

// Attaches `imagem` to a loop device (its path into `laco`) and mounts it on `ponto`: the kernel's
// driver first, a FUSE driver for vfat and exfat where the kernel has none. Empty, or why not.
// `por_fuse`, when given, tells whether the FUSE driver mounted it.
std::string montar_em_laco(const std::string& imagem, const std::string& tipo, const std::string& ponto,
                           std::string& laco, bool* por_fuse = nullptr);
// Unmounts (retrying while the mount is busy) and detaches the loop device.
void desmontar_laco(const std::string& ponto, const std::string& laco);
// Whether something is mounted at `ponto`.
bool montado_em(const std::string& ponto);

// Whether the file system holding the folder `pasta` takes a file named `nome` (the FUSE FAT driver
// refuses names beyond ASCII): tried in a folder of its own, removed after.
bool aceita_o_nome(const std::filesystem::path& pasta, const std::string& nome);

class ImagemMontada {
 public:
  // tipo: "vfat" (FAT32), "exfat" or "ext4". `nome` names the image and its mount point.
  ImagemMontada(const std::filesystem::path& pasta, const std::string& tipo, int megabytes,
                const std::string& nome = "");
  ~ImagemMontada();
  ImagemMontada(const ImagemMontada&) = delete;
  ImagemMontada& operator=(const ImagemMontada&) = delete;

  bool montada() const { return montada_; }
  // Mounted by a FUSE driver: the mount itself then says only "fuseblk" or "fuse".
  bool por_fuse() const { return por_fuse_; }
  const std::string& motivo() const { return motivo_; }
  const std::filesystem::path& ponto() const { return ponto_; }
  const std::filesystem::path& imagem() const { return imagem_; }
  const std::string& laco() const { return laco_; }

  // Detaches the file system from its mount point at once ("umount -l"), as when a drive is pulled:
  // open files keep working, the mount point is a bare folder again.
  bool arrancar();
  // Mounts the same image at the same point again (after `arrancar`, once nothing holds the old mount).
  bool recolocar();
  // Mounts it at `ponto` instead (after `arrancar`), as a drive put back comes up under another name;
  // that is its mount point from then on.
  bool recolocar_em(const std::filesystem::path& ponto);

 private:
  std::filesystem::path imagem_;
  std::filesystem::path ponto_;
  std::string tipo_;
  std::string laco_;
  bool montada_ = false;
  bool por_fuse_ = false;
  std::string motivo_;
};

}  // namespace zelt::teste
