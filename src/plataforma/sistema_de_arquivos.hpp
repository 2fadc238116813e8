// The system's answers behind the file seam's questions about the file system holding a folder: its
// free space, whether it tells upper from lower case in names, and how long a name may be; and where
// this computer keeps the locks of folders in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plataforma/es.hpp"

namespace zelt {

// Nothing when the file system cannot be queried.
std::optional<EspacoLivre> espaco_livre(const std::string& pasta);

// False when names that differ only in case name the same item in this folder: FAT, exFAT, NTFS,
// CIFS/SMB shares, and ext4 folders with the casefold attribute. `sistema` is the drive's file-system
// name ("vfat", "exfat"…; fuseblk already resolved to the real type), consulted first because a
// FUSE mount hides the type from the kernel.
bool distingue_maiusculas(const std::string& pasta, const std::string& sistema);

// The longest name, in bytes, the file system holding the folder accepts (statvfs); 255 when it
// does not say.
std::uint64_t limite_de_nome(const std::string& pasta);

// The folder of this computer where programs of this user keep the locks of the folders they write
// in (a folder in the user's runtime folder, $XDG_RUNTIME_DIR, else in /tmp named after the user id):
// every program of the user on this computer finds the same one. Not created here.
std::string pasta_de_travas_do_computador();

// What the file system holding the folder (or its nearest existing parent) refuses in names: what FAT
// does (control characters, \ : * ? " < > |, a trailing space or dot) on FAT and exFAT; nothing more
// than "/" on the others; not known on a FUSE mount, which hides the real file system. `sistema`, the
// drive listing's name for it ("vfat", "exfat"…), decides first when given.
NomesDoSistema nomes_do_sistema(const std::string& pasta, const std::string& sistema);

}  // namespace zelt
