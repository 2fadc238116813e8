// Who is behind a loopback port, from the system's socket tables (/proc/net/tcp, tcp6) and the
// processes' open files: the service sends a browser back only to a page of the program that asked.
#pragma once

namespace zelt::contas_local {

// Whether one process of this service's user both listens at 127.0.0.1:`porta_ouvinte` and holds
// the client end of the connection that came from 127.0.0.1:`porta_cliente` to `porta_servico`.
// False when either socket is missing, belongs to another user, or cannot be told apart.
bool mesmo_processo(int porta_ouvinte, int porta_cliente, int porta_servico);

// Whether a socket of this service's user listens at 127.0.0.1:`porta`; false when the tables
// cannot be read.
bool ouvida_por_este_usuario(int porta);

}  // namespace zelt::contas_local
