// What a studio's journal says about drives: whether the newest backup of a source drive is still not
// validated (which refuses an ejection) or has every copy verified, and what the running job does on
// each drive.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "motor/andamento.hpp"
#include "motor/diario.hpp"

namespace zelt::motor {

// The sentence saying that the drive's newest backup as a source (a dismissed job left out) is not
// yet validated, or nothing (also nothing when the journal's lock is poisoned or a query fails).
std::optional<std::string> backup_pendente_da_unidade(Diario& diario, const std::string& id);

// The drive's newest backup as a source (a dismissed job counts) has every copy verified.
bool backup_validado_da_unidade(Diario& diario, const std::string& id);

// The drive ids the running job uses, with the description of its busy-drive entry on each: what it
// copies from (`descricao_copiando`) and what receives it. Empty when no job runs or when the job
// cannot be read.
std::map<std::string, std::vector<std::string>> usos_do_trabalho_em_andamento(Diario& diario,
                                                                              const AndamentoBackup& andamento);

}  // namespace zelt::motor
