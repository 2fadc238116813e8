// The files of the local account service's data folder (contas.sqlite with its journals, the mailbox
// caixa-postal.txt). The folder is this user's alone (0700) once the service has made it so, but it
// may have been open to others before: whatever stands in it must be a plain file of this user with
// no other name. A link there (to another user's file, which would then receive the owner's codes,
// or to a file of the owner's elsewhere, which the service would write into), a file of another
// user, anything that is not a plain file: the service uses none of them and says which one it is.
// Files are opened relative to the folder and never through a link.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt::contas_local {

// Why an entry of the folder is not for the service to use (a plain file of this user, with one
// name), as a phrase ("é um link simbólico"); nothing when it is.
std::optional<std::string> motivo_da_recusa(const struct stat& st);

// The text that refuses `caminho` for `motivo`.
std::string texto_da_recusa(const std::string& caminho, const std::string& motivo);

// The service's folder, reached from "/" through folders no other user can change and made this
// user's alone (created 0700 when missing, tightened when open), with every entry in it checked: an
// open descriptor of it, which names it whatever becomes of its path, or the text that names what is
// wrong and what to do.
Resultado<int> abrir_pasta_do_servico(Es& es, const std::string& pasta);

// Opens `nome` in the open folder `pasta_fd` (whose path is `pasta`), without following a link and
// without blocking on a pipe; with O_CREAT a missing file is created 0600. What was opened must be a
// plain file of this user with one name, or it is closed and refused with the text that names it.
Resultado<int> abrir_arquivo_do_servico(Es& es, int pasta_fd, const std::string& pasta, const std::string& nome, int flags);

}  // namespace zelt::contas_local
