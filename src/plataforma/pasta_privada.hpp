// A folder for one user's secrets (password and token hashes, a mailbox of codes): this user's alone.
#pragma once

#include <string>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// Makes `pasta` a folder of this process's user alone (0700): created so when missing (its parents as
// usual), tightened when it is already there and the user's own. A folder of another user, or
// anything that is not a folder, is refused with a text that names it.
Status pasta_privada(Es& es, const std::string& pasta);

}  // namespace zelt
