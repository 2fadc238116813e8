// The system's answers behind the file seam's questions about the file system holding a folder: its
// free space, whether it tells upper from lower case in names, and how long a name may be.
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

// What the file system holding the folder (or its nearest existing parent) refuses in names: what FAT
// does (control characters, \ : * ? " < > |, a trailing space or dot) on FAT and exFAT; nothing more
// than "/" on the others; not known on a FUSE mount, which hides the real file system. `sistema`, the
// drive listing's name for it ("vfat", "exfat"…), decides first when given.
NomesDoSistema nomes_do_sistema(const std::string& pasta, const std::string& sistema);

}  // namespace zelt
