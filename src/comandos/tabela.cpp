#include "comandos/tabela.hpp"

namespace zelt {

std::vector<EntradaComando> tabela_de_comandos() { return {}; }

}  // namespace zelt
