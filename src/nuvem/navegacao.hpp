// Browsing a Drive account from the pages: its roots, one page of a folder or of a name search, the
// items the user picked for the program in Google's own picker (the way an account with the per-file
// scope sees items outside the program's folder) and creating a folder. Every request to Google runs
// without the queue's lock; a failure of an existing account goes through `relatar_erro_nuvem`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"

namespace zelt {

// The root the program offers an account with limited access: the items picked for it.
inline constexpr const char* kRaizLiberados = "~liberados";
// The root of the items shared with the account.
inline constexpr const char* kRaizCompartilhados = "~compartilhados";
// The picked items listed in one call, newest first pick first, and kept from one pick: each costs a
// request to Google.
inline constexpr std::size_t kMaximoLiberadosListados = 500;

// The picked items of an account (table `liberados`), newest first pick first.
Resultado<std::vector<std::string>> ids_liberados(FilaNuvem& fila, const std::string& conta);
// Remembers picked ids; one picked again keeps its first time. Stops at the first failing insert
// (those before it stay).
Status guardar_liberados(FilaNuvem& fila, const std::string& conta, const std::vector<std::string>& ids,
                         Instante agora);
Status esquecer_liberado(FilaNuvem& fila, const std::string& conta, const std::string& id);

// The account's roots, in the provider's order.
Resultado<std::vector<Item>> raizes_da_conta(MotorNuvem& motor, const std::string& conta);

// One page: a search of the whole account when `busca` holds more than white space (trimmed), the
// picked items (in one page, at most kMaximoLiberadosListados) for kRaizLiberados, otherwise the
// folder `pasta`. A picked item that
// Google no longer gives (a `definitivo` failure) is forgotten and left out; any other failure ends
// the listing.
Resultado<PaginaNuvem> listar_na_conta(MotorNuvem& motor, const std::string& conta, const std::string& pasta,
                                       const std::optional<std::string>& pagina,
                                       const std::optional<std::string>& busca);

// The folder named `nome` directly under `pai`, found (not in the trash) or created.
Resultado<Item> pasta_na_conta(MotorNuvem& motor, const std::string& conta, const std::string& pai,
                               const std::string& nome);

// Google's picker on the consent page, for an account connected with the per-file scope: the new
// tokens stored, the picked ids remembered, and the items of those ids that can be read now. The
// picking must be done in the same Google account; `dica` (its e-mail) is passed to Google.
Resultado<std::vector<Item>> escolher_na_conta(MotorNuvem& motor, const std::string& conta, const std::string& dica);

}  // namespace zelt
