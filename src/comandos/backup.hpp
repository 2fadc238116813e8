// Commands of the media backup: validation and start of a job, and the commands on existing jobs.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_backup_validar(Contexto& c);
Resposta cmd_backup_iniciar(Contexto& c);
Resposta cmd_backup_estado(Contexto& c);
Resposta cmd_backup_retomar(Contexto& c);
Resposta cmd_backup_retentar(Contexto& c);
Resposta cmd_backup_encerrar(Contexto& c);
Resposta cmd_backup_renomear_midia(Contexto& c);
Resposta cmd_backup_situacao_projetos(Contexto& c);

}  // namespace zelt
