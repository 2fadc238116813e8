// The fixed table of the program's own commands: name, mode and body.
#pragma once

#include <vector>

#include "app/comando.hpp"

namespace zelt {
std::vector<EntradaComando> tabela_de_comandos();
}
