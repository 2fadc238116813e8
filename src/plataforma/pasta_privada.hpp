// A folder for one user's secrets and locks (the account service's password and token hashes and its
// mailbox of codes, the backup's locks of the folders in use): reached from "/" one folder at a time,
// each opened relative to the one before and held open, so that what was checked is what is used,
// whatever happens to the names on the path meanwhile (another user who swaps a name there in a loop
// swaps nothing the program holds).
#pragma once

#include <string>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// What to do when the folder itself is this user's but open to other users.
enum class PastaAberta {
  fechar,   // made 0700 (its contents are the caller's to check)
  recusar,  // refused: others may have put something in it meanwhile
};

// Opens the folder `pasta` (an absolute path) from "/" down, creating the folders missing on the way
// with mode 0700. Every folder on the way must be this user's or root's, and none may be writable by
// another user (by its group too, unless the group is this user's alone), but for a sticky one (as
// /tmp), where only the owner of a name can move it; a link on the way is followed when it is this
// user's or root's (it sits in a folder nobody else can change), and refused otherwise. The folder
// itself must be this user's, mode 0700.
// Returns a descriptor of the folder (O_RDONLY | O_DIRECTORY), which keeps naming it whatever becomes
// of its path; or a sentence that names the folder at fault and says what to do (the caller puts
// what could not be done before it). On a file system that keeps no owner or modes of its own (FAT,
// exFAT, NTFS, FUSE, SMB) the sentence asks for what works there instead of a chmod.
Resultado<int> abrir_pasta_privada(Es& es, const std::string& pasta, PastaAberta aberta);

}  // namespace zelt
