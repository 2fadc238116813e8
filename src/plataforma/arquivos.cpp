/*
 * Writes a buffer completely, retrying interrupted and short writes, and flushes a folder's
 * entries through a read-only descriptor.
 */
#include "plataforma/arquivos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelt {

Status escrever_tudo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return falha(texto_do_errno(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

Status fsync_pasta(const std::string& pasta) {
  int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return falha(texto_do_errno(errno));
  // errno is kept before close can change it; EINVAL, meaning the folder cannot be flushed, counts
  // as success.
  int e = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  ::close(fd);
  if (e != 0) return falha(texto_do_errno(e));
  return {};
}

}  // namespace zelt
