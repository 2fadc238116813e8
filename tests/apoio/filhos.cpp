/*
 * Lets a test binary serve as its own child process. Bodies are kept by name in a map filled
 * during static initialisation. iniciar_filho re-executes the running binary through
 * /proc/self/exe with "--filho=<name>", optionally with its standard output on a pipe. In the
 * child, rodar_filho runs the named body. linha_do_filho reads that output one line at a time, and
 * matar_filho kills and reaps the child.
 */
#include "apoio/filhos.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace zelt::teste {

namespace {
// A function-local static is constructed on first use, so registrations from other files' static
// initialisers find it ready whatever their order.
std::map<std::string, CorpoFilho>& registro() {
  static std::map<std::string, CorpoFilho> r;
  return r;
}
}  // namespace

// Returns true only so it can initialise a static bool; a second body under the same name replaces
// the first.
bool registrar_filho(const std::string& nome, CorpoFilho corpo) {
  registro()[nome] = std::move(corpo);
  return true;
}

int rodar_filho(const std::string& nome, int argc, char** argv) {
  auto it = registro().find(nome);
  if (it == registro().end()) {
    std::fprintf(stderr, "filho desconhecido: %s\n", nome.c_str());
    return 2;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every "--filho=" argument is dropped, so the body sees only the extra arguments, starting
    // after argv[0].
    if (!a.starts_with("--filho=")) args.push_back(a);
  }
  return it->second(args);
}

pid_t iniciar_filho(const std::string& nome, const std::vector<std::string>& args, int* saida) {
  int p[2] = {-1, -1};
  // The pipe is made only when the caller wants the output; if it fails, nothing is forked and -1
  // is returned.
  if (saida != nullptr && pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (saida != nullptr) {
      // The child's fd 1 becomes the pipe's write end, and both original ends are closed.
      dup2(p[1], 1);
      close(p[0]);
      close(p[1]);
    }
    std::vector<std::string> todos = {"/proc/self/exe", "--filho=" + nome};
    todos.insert(todos.end(), args.begin(), args.end());
    std::vector<char*> av;
    for (auto& a : todos) av.push_back(a.data());
    av.push_back(nullptr);
    execv("/proc/self/exe", av.data());
    // execv returns only on failure; _exit skips the copied parent's atexit handlers and stdio
    // buffers.
    _exit(127);
  }
  if (saida != nullptr) {
    // The parent drops its write end so reads see end of file once the child exits.
    close(p[1]);
    *saida = p[0];
  }
  return pid;
}

std::string linha_do_filho(int saida) {
  std::string l;
  char c;
  while (read(saida, &c, 1) == 1 && c != '\n') l += c;
  return l;
}

bool matar_filho(pid_t pid, int saida) {
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  if (saida >= 0) close(saida);
  // A child that had already exited normally reports false here.
  return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
}

}  // namespace zelt::teste
