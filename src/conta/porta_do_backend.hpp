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
// another user, or when the tables cannot be read; `rede` "sem conexão" when nothing listens there,
// with the text of servico_local_parado.
std::optional<ErroConta> conferir_porta_do_backend(const std::string& url);

// A loopback backend is an account service of this computer (the local one, started by scripts/run):
// when it does not serve a request, the user reads that, and what to do, never that the internet is
// missing. Each is `rede` (nothing was done; a stored session stays), `onde` naming its address and
// port as written in the backend's address ("127.0.0.1:54320").
// Nobody listens there (the service is not running).
ErroConta servico_local_parado(const std::string& onde);
// It took the connection and gave no reply in time, or dropped it (stopped, hung, or swamped).
ErroConta servico_local_sem_resposta(const std::string& onde, std::string detalhe);
// It answered that it is too busy to serve the request now (503).
ErroConta servico_local_ocupado(const std::string& onde);
// "host:port" of a backend address, as written there.
std::string onde_do_backend(const std::string& url);

// The same for the numeric address and port a connection reached, before anything is sent on it.
std::optional<ErroConta> conferir_ponta_do_backend(const std::string& ip, int porta);

}  // namespace zelt
