#include "plataforma/navegador.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

// Starts `programa` with `argumento` as its only argument, not waited for; the system's error text.
std::optional<std::string> lancar(const std::string& programa, const std::string& argumento) {
  posix_spawn_file_actions_t acoes;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&acoes);
  posix_spawnattr_init(&attr);
  // The opened program reads nothing from us and writes nothing into our output; its errors still
  // reach standard error.
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  // The calling thread may block signals the opened program needs.
  sigset_t vazio;
  sigemptyset(&vazio);
  posix_spawnattr_setsigmask(&attr, &vazio);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  std::string prog = programa, arg = argumento;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int e = ::posix_spawnp(&pid, prog.c_str(), &acoes, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&attr);
  if (e != 0) return texto_do_errno(e);
  // Not waited for by the caller; collected when it ends so that it leaves no zombie behind.
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> abrir_navegador(const std::string& url, const std::string& programa) {
  if (!endereco_abrivel(url)) return std::string(kPrefixo) + "endereço inválido";
  if (auto e = lancar(programa, url)) return std::string(kPrefixo) + *e;
  return std::nullopt;
}

std::optional<std::string> abrir_pasta(const std::string& pasta, const std::string& programa) {
  constexpr const char* kPrefixoPasta = "Não foi possível abrir a pasta: ";
  struct stat st{};
  if (!pasta.starts_with("/") || ::stat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::string(kPrefixoPasta) + "pasta inexistente";
  if (auto e = lancar(programa, pasta)) return std::string(kPrefixoPasta) + *e;
  return std::nullopt;
}

}  // namespace zelt
