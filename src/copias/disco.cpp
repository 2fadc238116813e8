/*
 * Real implementation of the copies' file seam, where each method wraps the matching POSIX call
 * and open always adds O_CLOEXEC. A process-wide atomic pointer holds the seam in use, starting at
 * a static real instance; disco_copias reads it, and usar_disco_copias swaps it, with null
 * bringing back the real one.
 */
#include "copias/disco.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "plataforma/arquivos.hpp"

namespace zelt {

// create_directories reports through an error_code, so its value is moved into errno to keep the
// -1-with-errno convention of the other methods.
int DiscoCopias::criar_pastas(const char* pasta) {
  std::error_code ec;
  std::filesystem::create_directories(pasta, ec);
  if (!ec) return 0;
  errno = ec.value();
  return -1;
}

int DiscoCopias::abrir(const char* caminho, int flags, mode_t modo) { return ::open(caminho, flags | O_CLOEXEC, modo); }

ssize_t DiscoCopias::ler(int fd, void* dados, std::size_t n) { return ::read(fd, dados, n); }

ssize_t DiscoCopias::escrever(int fd, const void* dados, std::size_t n) { return ::write(fd, dados, n); }

int DiscoCopias::sincronizar(int fd) { return ::fsync(fd); }

int DiscoCopias::descartar_cache(int fd) {
  // An EINVAL from fdatasync (a file that cannot be synced) is tolerated and the advice is still
  // given; posix_fadvise returns its error instead of setting errno, hence the copy into errno.
  if (::fdatasync(fd) != 0 && errno != EINVAL) return -1;
  int e = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (e == 0) return 0;
  errno = e;
  return -1;
}

int DiscoCopias::fechar(int fd) { return ::close(fd); }

int DiscoCopias::renomear(const char* de, const char* para) { return ::rename(de, para); }

int DiscoCopias::mover_sem_substituir(const char* de, const char* para) {
  // RENAME_NOREPLACE makes an existing target fail with EEXIST, which is returned as is; only
  // EINVAL, ENOSYS and ENOTSUP fall back to link and unlink, and if that unlink fails both names
  // remain while -1 is returned.
  if (::syscall(SYS_renameat2, AT_FDCWD, de, AT_FDCWD, para, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // The file system refuses the flag: a hard link fails when the name exists, then drop the old name.
  if (::link(de, para) != 0) return -1;
  return ::unlink(de);
}

int DiscoCopias::remover(const char* caminho) { return ::unlink(caminho); }

int DiscoCopias::sincronizar_pasta(const char* pasta) { return fsync_pasta(pasta) ? 0 : -1; }

int DiscoCopias::examinar(const char* caminho, struct stat* st) { return ::lstat(caminho, st); }

namespace {
DiscoCopias g_real;
std::atomic<DiscoCopias*> g_disco{&g_real};
}  // namespace

DiscoCopias& disco_copias() { return *g_disco.load(); }

void usar_disco_copias(DiscoCopias* disco) { g_disco.store(disco != nullptr ? disco : &g_real); }

}  // namespace zelt
