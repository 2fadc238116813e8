// Moving Drive items of one account to its Drive trash (never deleting them for good), then
// forgetting what the program kept about them: the project destinations that pointed at them, their
// place among the items picked for the program, and the queue history of every transfer that touched
// them. Running transfers among those are asked to cancel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"

namespace zelt {

inline constexpr const char* kTextoIdInvalido = "Item inválido do Google Drive.";

// Removes, in one transaction, every transfer of a trashed item: of a group sent into it, of the file
// itself, and inside a folder the queue created for it (the transfer's relative path begins with the
// folder's relative path and "/", compared exactly); then the folder cache entries of the trashed ids
// and the groups and caches left without any transfer. The ids of the removed transfers that were
// running, ascending. A failure rolls everything back and is SQLite's text.
Resultado<std::vector<std::int64_t>> limpar_fila_apos_lixeira(FilaNuvem& fila, const std::vector<std::string>& ids);

// Every id, in order, to the account's trash. Each trashed one loses its project destinations and its
// picked-item row at once; the first failure ends the call with its text (the rest is not tried, and
// no queue history is removed). Then the queue history of all of them goes, and their running
// transfers are asked to cancel. The number of items trashed. Ids must be Drive ids
// (kTextoIdInvalido otherwise, before anything is done).
Resultado<std::uint64_t> mover_para_lixeira_da_conta(MotorNuvem& motor, const std::string& conta,
                                                     const std::vector<std::string>& ids);

}  // namespace zelt
