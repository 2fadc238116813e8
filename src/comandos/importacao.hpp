// Commands of the contract import: opening the import window and the import session's commands.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_nova_importar(Contexto& c);
Resposta cmd_imp_escolher_arquivos(Contexto& c);
Resposta cmd_imp_escolher_pastas(Contexto& c);
Resposta cmd_imp_sessao(Contexto& c);
Resposta cmd_imp_sha(Contexto& c);
Resposta cmd_imp_ler(Contexto& c);
Resposta cmd_imp_anexar(Contexto& c);
Resposta cmd_imp_limpar(Contexto& c);

}  // namespace zelt
