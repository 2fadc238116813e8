// The temporary files that unfinished copies of a job may leave on its destinations: removed when the
// user discards the job, and when a newer job of the same card in the same project ends "validado"
// (the older job is then out of view; its copies start again from nothing if it is resumed). Final
// files and folders are never touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motor/diario.hpp"
#include "plataforma/es.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

// Removes the temporary file of every copy of job `trabalho` that is "pendente" or "falhou" (of medium
// `origem_id` only, when given), under each destination's folder as the job stored it and, for a
// drive in `unidades`, as found on it now. Gives how many were removed; failures only leave more.
std::size_t remover_temporarios_do_trabalho(Es& es, Diario& diario, const std::string& trabalho,
                                            const std::vector<Unidade>& unidades,
                                            const std::optional<std::string>& origem_id = std::nullopt);

// The same for every older job of each card of `trabalho` in its project (jobs without a project have
// none), for that card only; `em_andamento`, a job running now, is left alone.
std::size_t remover_temporarios_dos_superados(Es& es, Diario& diario, const std::string& trabalho,
                                              const std::vector<Unidade>& unidades,
                                              const std::optional<std::string>& em_andamento);

}  // namespace zelt::motor
