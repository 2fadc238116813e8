// Commands of the attachment vault: storing a file sent as a raw body, reading one back, listing.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_arquivo_gravar(Contexto& c);
Resposta cmd_arquivo_ler(Contexto& c);
Resposta cmd_arquivos_listar(Contexto& c);

}  // namespace zelt
