// Commands on existing backup jobs: state, resume, retry, close, rename a medium, let a lost drive go
// for a medium, projects' situation.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_backup_estado(Contexto& c);
Resposta cmd_backup_retomar(Contexto& c);
Resposta cmd_backup_retentar(Contexto& c);
Resposta cmd_backup_encerrar(Contexto& c);
Resposta cmd_backup_renomear_midia(Contexto& c);
Resposta cmd_backup_deixar_disco(Contexto& c);
Resposta cmd_backup_situacao_projetos(Contexto& c);

}  // namespace zelt
