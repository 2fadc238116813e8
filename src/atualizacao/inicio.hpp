// The first thing the program does: make sure the program that runs is the one its folder holds.
// An installation that was cut part of the way is settled by undoing it from its plan (the plan's
// removal stays the one moment a new set takes over, and the undo puts back exactly the files that
// were running; finishing it forward would install unpacked files nobody checked again). Then, when
// the running executable is no longer the folder's program byte for byte (the cut left the new one
// running, or an update replaced it meanwhile), the folder's program is executed in its place with
// the same arguments, before any studio opens, so the version shown and the code that touches the
// data are the installed set's. A variable in the environment keeps that from ever looping.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* kExecutavelDoPrograma = "zelt-studio";
inline constexpr const char* kVariavelReexecutado = "ZELT_REEXECUTADO_PELA_PASTA";
// How long a start waits for another process's installation to let its plan go. An instance that
// is merely running holds no such lock: only an installation, for as long as it moves files.
inline constexpr std::chrono::milliseconds kEsperaPeloPlano{3000};

// What the start found that the person must hear about.
struct InicioDoPrograma {
  std::string pasta;                  // the program folder
  std::vector<std::string> presas;    // interrupted installations that could not be undone (reasons)
};

// The program folder: that of the running executable.
std::string pasta_do_programa();

// Whether the open files are the same program: the same file, or the same bytes.
bool mesmo_programa(Es& es, int a, int b);

// Settles the program folder and, when the running executable is not the folder's program, executes
// that one in its place (does not return then). `argv` as main received it.
InicioDoPrograma iniciar_pela_pasta_do_programa(Es& es, char** argv);

// The system notification of an installation that stays interrupted.
std::string titulo_da_instalacao_presa();
std::string corpo_da_instalacao_presa();

}  // namespace zelt
