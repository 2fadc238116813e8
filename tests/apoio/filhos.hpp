// Child processes for crash tests: a test registers a body by name, starts this same binary as a
// child running it, and can kill it with SIGKILL at any moment.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zelt::teste {

using CorpoFilho = std::function<int(const std::vector<std::string>& args)>;

// Registers at static initialisation: static bool r = registrar_filho("nome", corpo);
bool registrar_filho(const std::string& nome, CorpoFilho corpo);
int rodar_filho(const std::string& nome, int argc, char** argv);

// Starts the child with extra arguments; its standard output is readable from *saida (a pipe).
pid_t iniciar_filho(const std::string& nome, const std::vector<std::string>& args, int* saida);

// Reads one line of the child's output, without its line break; empty when the output ended first.
std::string linha_do_filho(int saida);
// Kills the child with SIGKILL, reaps it and closes its output; true when that signal ended it.
bool matar_filho(pid_t pid, int saida);

}  // namespace zelt::teste
