#include "plataforma/sistema_de_arquivos.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace zelt {

namespace {

constexpr unsigned long MAGICO_MSDOS = 0x4d44;
constexpr unsigned long MAGICO_EXFAT = 0x2011BAB0;
constexpr unsigned long MAGICO_NTFS = 0x5346544e;
constexpr unsigned long MAGICO_SMB = 0x517B;
constexpr unsigned long MAGICO_CIFS = 0xFF534D42;
constexpr unsigned long MAGICO_SMB2 = 0xFE534D42;
constexpr unsigned long MAGICO_EXT4 = 0xEF53;
constexpr unsigned long MAGICO_FUSE = 0x65735546;
#ifndef FS_CASEFOLD_FL
constexpr long FS_CASEFOLD_FL = 0x40000000;
#endif

}  // namespace

std::optional<EspacoLivre> espaco_livre(const std::string& pasta) {
  struct statvfs s {};
  if (::statvfs(pasta.c_str(), &s) != 0) return std::nullopt;
  EspacoLivre e;
  e.bloco = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
  e.livre = static_cast<std::uint64_t>(s.f_bavail) * e.bloco;
  return e;
}

std::uint64_t limite_de_nome(const std::string& pasta) {
  struct statvfs s {};
  if (::statvfs(pasta.c_str(), &s) != 0 || s.f_namemax == 0) return 255;
  return s.f_namemax;
}

NomesDoSistema nomes_do_sistema(const std::string& pasta, const std::string& sistema) {
  std::string fs = sistema;
  std::transform(fs.begin(), fs.end(), fs.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* s : {"vfat", "msdos", "fat", "fat32", "exfat"})
    if (fs == s) return NomesDoSistema::como_no_fat;
  if (!fs.empty() && fs != "fuseblk" && !fs.starts_with("fuse")) return NomesDoSistema::livres;
  struct statfs s {};
  std::string p = pasta;
  while (::statfs(p.c_str(), &s) != 0) {
    const auto barra = p.find_last_of('/');
    if (barra == std::string::npos || p == "/") return NomesDoSistema::desconhecido;
    p = barra == 0 ? "/" : p.substr(0, barra);
  }
  const auto magico = static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul;
  if (magico == MAGICO_MSDOS || magico == MAGICO_EXFAT) return NomesDoSistema::como_no_fat;
  if (magico == MAGICO_FUSE) return NomesDoSistema::desconhecido;
  return NomesDoSistema::livres;
}

bool distingue_maiusculas(const std::string& pasta, const std::string& sistema) {
  std::string fs = sistema;
  std::transform(fs.begin(), fs.end(), fs.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* s : {"vfat", "msdos", "fat", "fat32", "exfat", "ntfs", "ntfs3", "ufsd_ntfs", "cifs", "smb3", "smbfs"})
    if (fs == s) return false;
  struct statfs s {};
  if (::statfs(pasta.c_str(), &s) != 0) return true;
  auto magico = static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul;
  if (magico == MAGICO_MSDOS || magico == MAGICO_EXFAT || magico == MAGICO_NTFS || magico == MAGICO_SMB ||
      magico == MAGICO_CIFS || magico == MAGICO_SMB2)
    return false;
  if (magico == MAGICO_EXT4) {
    int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      long flags = 0;
      bool dobrada = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
      ::close(fd);
      if (dobrada) return false;
    }
  }
  return true;
}

std::string pasta_de_travas_do_computador() {
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  if (x != nullptr && x[0] == '/') return std::string(x) + "/zelt.studio-travas";
  return "/tmp/zelt.studio-travas-" + std::to_string(::geteuid());
}

}  // namespace zelt
