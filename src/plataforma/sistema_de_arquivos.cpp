/*
 * Answers questions about the file system holding a folder through statvfs, statfs and an ioctl,
 * and finds the lock folder from the user database. Name rules and name folding first trust the
 * file-system name the caller passes, lower-cased. They ask the kernel's type number only when
 * that name is empty, names a FUSE mount (for name rules) or is not one they recognise (for
 * folding). Failures give a default value, not an error.
 */
#include "plataforma/sistema_de_arquivos.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>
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
  // f_bavail counts in units of f_frsize; when that is 0, f_bsize is used instead. Example: 1000
  // available blocks of 4096 bytes give 4,096,000 bytes free.
  e.bloco = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
  e.livre = static_cast<std::uint64_t>(s.f_bavail) * e.bloco;
  return e;
}

std::uint64_t limite_de_nome(const std::string& pasta) {
  struct statvfs s {};
  // A failed query and a reported maximum of 0 both give 255.
  if (::statvfs(pasta.c_str(), &s) != 0 || s.f_namemax == 0) return 255;
  return s.f_namemax;
}

NomesDoSistema nomes_do_sistema(const std::string& pasta, const std::string& sistema) {
  std::string fs = sistema;
  std::transform(fs.begin(), fs.end(), fs.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* s : {"vfat", "msdos", "fat", "fat32", "exfat"})
    if (fs == s) return NomesDoSistema::como_no_fat;
  // Any other non-empty name that is not a FUSE one takes every name but "/". Only an empty or
  // FUSE name goes on to ask the kernel.
  if (!fs.empty() && fs != "fuseblk" && !fs.starts_with("fuse")) return NomesDoSistema::livres;
  struct statfs s {};
  std::string p = pasta;
  // statfs fails on a folder not yet created, so the path is cut back one component at a time:
  // "/a/b/c" tries "/a/b", then "/a", then "/". A path with no slash, or a failure on "/" itself,
  // gives desconhecido.
  while (::statfs(p.c_str(), &s) != 0) {
    const auto barra = p.find_last_of('/');
    if (barra == std::string::npos || p == "/") return NomesDoSistema::desconhecido;
    p = barra == 0 ? "/" : p.substr(0, barra);
  }
  // Only the low 32 bits are kept, so a type number sign-extended into the wider f_type still
  // equals the constants.
  const auto magico = static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul;
  if (magico == MAGICO_MSDOS || magico == MAGICO_EXFAT) return NomesDoSistema::como_no_fat;
  if (magico == MAGICO_FUSE) return NomesDoSistema::desconhecido;
  return NomesDoSistema::livres;
}

DobraDeNomes dobra_de_nomes(const std::string& pasta, const std::string& sistema) {
  std::string fs = sistema;
  std::transform(fs.begin(), fs.end(), fs.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* s : {"vfat", "msdos", "fat", "fat32"})
    if (fs == s) return DobraDeNomes::fat;
  if (fs == "exfat") return DobraDeNomes::exfat;
  for (const char* s : {"ntfs", "ntfs3", "ufsd_ntfs", "cifs", "smb3", "smbfs"})
    if (fs == s) return DobraDeNomes::ampla;
  struct statfs s {};
  // Unlike nomes_do_sistema, only the folder itself is queried here; a missing folder gives no
  // folding.
  if (::statfs(pasta.c_str(), &s) != 0) return DobraDeNomes::nenhuma;
  auto magico = static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul;
  if (magico == MAGICO_MSDOS) return DobraDeNomes::fat;
  if (magico == MAGICO_EXFAT) return DobraDeNomes::exfat;
  if (magico == MAGICO_NTFS || magico == MAGICO_SMB || magico == MAGICO_CIFS || magico == MAGICO_SMB2)
    return DobraDeNomes::ampla;
  // On ext4, folding is a per-folder attribute read with FS_IOC_GETFLAGS on the folder opened as a
  // directory. A folder that cannot be opened, or a failed ioctl, counts as not folded.
  if (magico == MAGICO_EXT4) {
    int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      long flags = 0;
      bool dobrada = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
      ::close(fd);
      if (dobrada) return DobraDeNomes::ampla;
    }
  }
  return DobraDeNomes::nenhuma;
}

std::string pasta_de_travas_do_computador() {
  long tamanho = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(tamanho > 0 ? static_cast<std::size_t>(tamanho) : 16384);
  struct passwd pw {};
  struct passwd* achado = nullptr;
  int e;
  // ERANGE means the buffer was too small. It doubles (16384, 32768, …) and stops growing at 1
  // MiB, after which the last error ends the lookup.
  while ((e = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &achado)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (e != 0 || achado == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] != '/') return {};
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(pw.pw_dir, nullptr), &std::free);
  if (!real) return {};
  const std::string casa = real.get();
  // A home of "/" gives "/.local/state/…" rather than a path starting with two slashes.
  return (casa == "/" ? "" : casa) + "/.local/state/zelt.studio-travas";
}

}  // namespace zelt
