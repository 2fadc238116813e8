// What sending a validated backup to Google Drive asks of the journal beyond the job's state.
#pragma once

#include <cstdint>
#include <string>

#include "comum/resultado.hpp"
#include "motor/diario.hpp"

namespace zelt::motor {

// How many files of medium `origem_id` in job `trabalho` have no verified copy on destination
// `destino_id`: 0 when that destination holds the whole medium verified.
Resultado<std::int64_t> arquivos_sem_copia_verificada(Diario& diario, const std::string& trabalho,
                                                      const std::string& origem_id, const std::string& destino_id);

}  // namespace zelt::motor
