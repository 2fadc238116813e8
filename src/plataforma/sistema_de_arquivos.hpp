// The system's answers behind the file seam's questions about the file system holding a folder: its
// free space, which names it takes as one, and how long a name may be; and where
// this computer keeps the locks of folders in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plataforma/es.hpp"

namespace zelt {

// Nothing when the file system cannot be queried.
std::optional<EspacoLivre> espaco_livre(const std::string& pasta);

// Which names the file system holding this folder takes as one: FAT's folding on FAT, exFAT's on exFAT,
// `ampla` on NTFS, CIFS/SMB shares and ext4 folders with the casefold attribute, none elsewhere.
// `sistema` is the drive's file-system name ("vfat", "exfat"…; fuseblk already resolved to the real
// type), consulted first because a FUSE mount hides the type from the kernel.
DobraDeNomes dobra_de_nomes(const std::string& pasta, const std::string& sistema);

// The longest name, in bytes, the file system holding the folder accepts (statvfs); 255 when it
// does not say.
std::uint64_t limite_de_nome(const std::string& pasta);

// The folder of this computer where programs of this user keep the locks of the folders they write
// in: ".local/state/zelt.studio-travas" in the user's home folder as the system's user database gives
// it for the effective user id (links resolved), whatever the process's environment says, so that
// every program of the user finds the same one; a folder no other user can create. Empty when the
// user database gives this user no home folder. Not created here.
std::string pasta_de_travas_do_computador();

// What the file system holding the folder (or its nearest existing parent) refuses in names: what FAT
// does (control characters, \ : * ? " < > |, a trailing space or dot) on FAT and exFAT; nothing more
// than "/" on the others; not known on a FUSE mount, which hides the real file system. `sistema`, the
// drive listing's name for it ("vfat", "exfat"…), decides first when given.
NomesDoSistema nomes_do_sistema(const std::string& pasta, const std::string& sistema);

}  // namespace zelt
