/*
 * Lets only one process own a data folder. tomar opens the lock file and tries a non-blocking
 * exclusive flock on it, recording whether this process owns the folder, another does, or the lock
 * could not be taken. The owner then calls ouvir, which binds a Unix socket beside the lock and
 * watches it on the GLib default context. A second process calls chamar_dona, and the connection
 * alone is the signal. The destructor removes the watch, closes and unlinks the socket, and closes
 * the lock descriptor, which lets the lock go.
 */
#include "plataforma/instancia.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plataforma/es.hpp"

namespace zelt {

namespace {

// The socket's address, or false when the path does not fit (a very deep data folder).
bool endereco(const std::string& caminho, sockaddr_un& a) {
  // Zeroing leaves every unused byte NUL; the size test keeps room for the terminator, which the
  // copy includes.
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (caminho.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, caminho.c_str(), caminho.size() + 1);
  return true;
}

}  // namespace

std::unique_ptr<InstanciaUnica> InstanciaUnica::tomar(const std::string& pasta) {
  // situacao_ starts as sem_trava, so a failed open still returns an object; callers must test
  // situacao(), not the pointer.
  std::unique_ptr<InstanciaUnica> i(new InstanciaUnica(pasta));
  // Close-on-exec: a restart (exec of the program) lets the lock go with the old image.
  i->trava_ = ::open((pasta + "/zelt-studio.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (i->trava_ < 0) {
    std::fprintf(stderr, "[app] trava da pasta de dados indisponível: %s\n", texto_do_errno(errno).c_str());
    return i;
  }
  int r;
  // The call is retried when a signal interrupts it. LOCK_NB makes a held lock fail at once with
  // EWOULDBLOCK instead of waiting.
  do r = ::flock(i->trava_, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    i->situacao_ = Situacao::dona;
  } else if (errno == EWOULDBLOCK) {
    i->situacao_ = Situacao::outra_aberta;
  } else {
    // Any other error leaves situacao_ at sem_trava.
    std::fprintf(stderr, "[app] trava da pasta de dados indisponível: %s\n", texto_do_errno(errno).c_str());
  }
  return i;
}

InstanciaUnica::~InstanciaUnica() {
  // The watch is removed first so that its callback cannot run on an object being destroyed.
  if (fonte_ != 0) g_source_remove(fonte_);
  if (soquete_ >= 0) {
    ::close(soquete_);
    ::unlink(caminho_do_soquete().c_str());
  }
  if (trava_ >= 0) ::close(trava_);
}

std::string InstanciaUnica::caminho_do_soquete() const { return pasta_ + "/zelt-studio.sock"; }

bool InstanciaUnica::ouvir(std::function<void()> ao_chamar) {
  // Only the owner may listen, and only once.
  if (situacao_ != Situacao::dona || soquete_ >= 0) return false;
  const std::string caminho = caminho_do_soquete();
  sockaddr_un a;
  if (!endereco(caminho, a)) {
    std::fprintf(stderr, "[app] caminho longo demais para o aviso entre processos: %s\n", caminho.c_str());
    return false;
  }
  // Non-blocking, so the accept loop in the watch ends when no connection is left instead of
  // hanging the main loop.
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    std::fprintf(stderr, "[app] aviso entre processos indisponível: %s\n", texto_do_errno(errno).c_str());
    return false;
  }
  // The lock is ours, so a socket file here is a leftover of an owner that ended.
  ::unlink(caminho.c_str());
  // With mode 0600, only the file's owner can connect, since connecting to a Unix socket needs
  // write permission on its file.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::chmod(caminho.c_str(), 0600) != 0 ||
      ::listen(s, 4) != 0) {
    std::fprintf(stderr, "[app] aviso entre processos indisponível: %s\n", texto_do_errno(errno).c_str());
    ::close(s);
    return false;
  }
  soquete_ = s;
  ao_chamar_ = std::move(ao_chamar);
  fonte_ = g_unix_fd_add(
      soquete_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer dados) -> gboolean {
        auto* self = static_cast<InstanciaUnica*>(dados);
        bool chamada = false;
        // Every pending connection is accepted and closed at once, so several calls that arrive
        // together run ao_chamar only once.
        for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
          ::close(c);
          chamada = true;
        }
        if (chamada && self->ao_chamar_) self->ao_chamar_();
        // The watch stays in place even after an accept error.
        return G_SOURCE_CONTINUE;
      },
      this);
  return true;
}

// No data is sent: a successful connect is the whole message, and it blocks until the owner's
// socket answers or refuses.
bool InstanciaUnica::chamar_dona() const {
  sockaddr_un a;
  if (!endereco(caminho_do_soquete(), a)) return false;
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int r;
  do r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  while (r != 0 && errno == EINTR);
  ::close(s);
  return r == 0;
}

}  // namespace zelt
