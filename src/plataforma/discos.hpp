// What the system says about the block device behind a mounted file system: the file system's label,
// UUID and type (udev's database, else a libblkid probe of the device), and, from sysfs of the whole
// disk, whether it is internal, removable or ejectable, its bus and its vendor and model.
#pragma once

#include <optional>
#include <string>

namespace zelt {

struct PropriedadesDisco {
  std::string rotulo;     // file-system label
  std::string uuid;       // file-system UUID as the probe gives it
  std::string tipo_fs;    // "vfat", "exfat", "ext4"…
  bool interno = false;
  bool removivel = false;
  bool ejetavel = false;
  std::string protocolo;  // "USB", "Secure Digital", "Virtual Interface", "PCI-Express", "SATA" or empty
  std::string fabricante;
  std::string modelo;
};

// `origem` is the mount source; when it is a block device its number is used, else `maior`:`menor`
// of the mount table (when not 0). Nothing when neither names a block device sysfs knows.
std::optional<PropriedadesDisco> propriedades_do_disco(const std::string& origem, unsigned maior, unsigned menor);

}  // namespace zelt
