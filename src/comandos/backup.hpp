// Commands of the media backup: validation and start of a job.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_backup_validar(Contexto& c);
Resposta cmd_backup_iniciar(Contexto& c);

}  // namespace zelt
