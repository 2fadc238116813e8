/*
 * Real POSIX implementations of the attachment vault's file seam, plus the process-wide switch
 * that picks which implementation disco_anexos() returns. open, write and read are retried while
 * interrupted by a signal (EINTR); the other calls go straight through. Callers read the active
 * seam on each use, so a double installed with usar_disco_anexos serves every later call until
 * nullptr is stored again.
 */
#include "arquivos/disco.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>


namespace zelt {

int DiscoAnexos::criar_pastas(const char* pasta) {
  // std::filesystem reports through error_code, so its value is copied into errno to keep the -1
  // and errno convention every seam operation follows.
  std::error_code ec;
  std::filesystem::create_directories(pasta, ec);
  if (ec) {
    errno = ec.value();
    return -1;
  }
  return 0;
}

int DiscoAnexos::abrir(const char* caminho, int flags, mode_t modo) {
  int fd;
  // O_CLOEXEC is always added, whatever the caller passes, so vault descriptors are not inherited
  // by programs this process starts.
  do fd = ::open(caminho, flags | O_CLOEXEC, modo);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t DiscoAnexos::escrever(int fd, const void* dados, std::size_t n) {
  ssize_t r;
  // Only EINTR is retried: a write that stores fewer than n bytes returns that count, and the
  // caller must loop for the rest.
  do r = ::write(fd, dados, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t DiscoAnexos::ler(int fd, void* dados, std::size_t n) {
  ssize_t r;
  do r = ::read(fd, dados, n);
  while (r < 0 && errno == EINTR);
  return r;
}

int DiscoAnexos::sincronizar(int fd) { return ::fsync(fd); }

int DiscoAnexos::fechar(int fd) { return ::close(fd); }

int DiscoAnexos::ligar(const char* origem, const char* destino) { return ::link(origem, destino); }

int DiscoAnexos::remover(const char* caminho) { return ::unlink(caminho); }

int DiscoAnexos::sincronizar_pasta(const char* pasta) {
  int fd = ::open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  // close may overwrite errno, so fsync's errno is saved and restored for the caller.
  int e = errno;
  ::close(fd);
  errno = e;
  return r;
}

int DiscoAnexos::examinar(const char* caminho, struct stat* st) { return ::stat(caminho, st); }

namespace {

DiscoAnexos& disco_real() {
  static DiscoAnexos d;
  return d;
}

// Release on store and acquire on load: a double fully built before usar_disco_anexos is seen
// complete by the thread that loads it.
std::atomic<DiscoAnexos*> g_disco{nullptr};

}  // namespace

DiscoAnexos& disco_anexos() {
  DiscoAnexos* d = g_disco.load(std::memory_order_acquire);
  return d != nullptr ? *d : disco_real();
}

void usar_disco_anexos(DiscoAnexos* disco) { g_disco.store(disco, std::memory_order_release); }

}  // namespace zelt
