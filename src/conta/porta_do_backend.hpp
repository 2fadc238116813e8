// Who holds the port of a loopback backend. Any local user may listen at a port of 127.0.0.1 before
// the account service does; nothing of an account (e-mail, password, codes, tokens) may reach a
// socket that is not this user's. The owner of a listening socket is read from the kernel's tables.
#pragma once

#include <optional>
#include <string>

#include "conta/erro_conta.hpp"

namespace zelt {

// Nothing for an address that is not loopback http, and for one where every listening socket that
// could take the connection belongs to this process's user. `servico_alheio` when one belongs to
// another user, or when the tables cannot be read; `rede` "sem conexão" when nothing listens there.
std::optional<ErroConta> conferir_porta_do_backend(const std::string& url);

// The same for the numeric address and port a connection reached, before anything is sent on it.
std::optional<ErroConta> conferir_ponta_do_backend(const std::string& ip, int porta);

}  // namespace zelt
