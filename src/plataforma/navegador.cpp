#include "plataforma/navegador.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "plataforma/es.hpp"

extern char** environ;

namespace zelt {

namespace {

constexpr const char* kPrefixo = "Não foi possível abrir o navegador: ";

bool endereco_abrivel(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::optional<std::string> abrir_navegador(const std::string& url, const std::string& programa) {
  if (!endereco_abrivel(url)) return std::string(kPrefixo) + "endereço inválido";
  posix_spawn_file_actions_t acoes;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&acoes);
  posix_spawnattr_init(&attr);
  // The browser reads nothing from us and writes nothing into our output; its errors still reach
  // standard error.
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  // The calling thread may block signals the browser needs.
  sigset_t vazio;
  sigemptyset(&vazio);
  posix_spawnattr_setsigmask(&attr, &vazio);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  std::string prog = programa, endereco = url;
  char* argv[] = {prog.data(), endereco.data(), nullptr};
  pid_t pid = 0;
  int e = ::posix_spawnp(&pid, prog.c_str(), &acoes, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&attr);
  if (e != 0) return std::string(kPrefixo) + texto_do_errno(e);
  // Not waited for by the caller; collected when it ends so that it leaves no zombie behind.
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace zelt
