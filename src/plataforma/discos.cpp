/*
 * Resolves a mount source to a udev block device and reads the file-system label, UUID and type
 * from udev properties, falling back to a libblkid probe. It then climbs to the whole disk and
 * through stacked device-mapper or md layers to classify bus and removability from sysfs. udev
 * handles live in unique_ptrs with unref deleters, so every early return releases them. The first
 * bus that matches, in the order USB, memory card, loop, other, decides the protocol and flags.
 */
#include "plataforma/discos.hpp"

#include <blkid/blkid.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <dirent.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace zelt {

namespace {

struct SoltarUdev {
  void operator()(udev* u) const { udev_unref(u); }
};
struct SoltarDispositivo {
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using PtrUdev = std::unique_ptr<udev, SoltarUdev>;
using PtrDispositivo = std::unique_ptr<udev_device, SoltarDispositivo>;

// Null pointers from udev become empty strings, so absent properties read as empty.
std::string valor(const char* v) { return v != nullptr ? std::string(v) : std::string(); }

// udev encodes unsafe bytes of labels as \xNN.
std::string decodificar_hex(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A full escape needs four characters starting at i; for example "My\x20Disk" decodes to "My
    // Disk". A backslash not followed by "x" and two hex digits is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      r += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string atributo(udev_device* d, const char* nome) {
  std::string v = valor(udev_device_get_sysattr_value(d, nome));
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

void sondar_blkid(const std::string& no, PropriedadesDisco& p) {
  if (no.empty()) return;
  blkid_probe pr = blkid_new_probe_from_filename(no.c_str());
  if (pr == nullptr) return;
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  // Safe probing fails on ambiguous signatures; the values it finds only fill fields that udev
  // left empty.
  if (blkid_do_safeprobe(pr) == 0) {
    const char* v = nullptr;
    std::size_t n = 0;
    if (p.rotulo.empty() && blkid_probe_lookup_value(pr, "LABEL", &v, &n) == 0 && v != nullptr) p.rotulo = v;
    if (p.uuid.empty() && blkid_probe_lookup_value(pr, "UUID", &v, &n) == 0 && v != nullptr) p.uuid = v;
    if (p.tipo_fs.empty() && blkid_probe_lookup_value(pr, "TYPE", &v, &n) == 0 && v != nullptr) p.tipo_fs = v;
  }
  blkid_free_probe(pr);
}

// A device-mapper or md disk stands on other disks: follow its single underlying disk so that an
// encrypted USB disk still reads as USB.
PtrDispositivo disco_de_base(udev* u, PtrDispositivo disco) {
  // At most four layers are followed, which bounds the walk over stacked devices.
  for (int profundidade = 0; profundidade < 4; ++profundidade) {
    const char* caminho = udev_device_get_syspath(disco.get());
    if (caminho == nullptr) break;
    std::string escravos = std::string(caminho) + "/slaves";
    // Exactly one underlying disk is followed; none or several end the walk.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(escravos.c_str()), closedir);
    if (!dir) break;
    std::string unico;
    int n = 0;
    while (dirent* ent = readdir(dir.get())) {
      if (ent->d_name[0] == '.') continue;
      unico = ent->d_name;
      ++n;
    }
    if (n != 1) break;
    PtrDispositivo base(udev_device_new_from_subsystem_sysname(u, "block", unico.c_str()));
    if (!base) break;
    const char* tipo = udev_device_get_devtype(base.get());
    udev_device* inteiro = udev_device_get_parent_with_subsystem_devtype(base.get(), "block", "disk");
    // When the underlying device is a partition, the walk moves to its whole disk, so the next
    // layer and the later sysfs reads use the disk; for example, a mapper on sdb1 continues from
    // sdb.
    if (tipo != nullptr && std::strcmp(tipo, "partition") == 0 && inteiro != nullptr)
      disco = PtrDispositivo(udev_device_ref(inteiro));
    else
      disco = std::move(base);
  }
  return disco;
}

}  // namespace

std::optional<PropriedadesDisco> propriedades_do_disco(const std::string& origem, unsigned maior, unsigned menor) {
  dev_t numero = 0;
  struct stat st {};
  // A /dev path with no embedded NUL that stat reports as a block device gives its own device
  // number; otherwise a nonzero major from the mount table is combined with the minor.
  if (origem.rfind("/dev/", 0) == 0 && origem.find('\0') == std::string::npos && stat(origem.c_str(), &st) == 0 &&
      S_ISBLK(st.st_mode))
    numero = st.st_rdev;
  else if (maior != 0)
    numero = makedev(maior, menor);
  else
    return std::nullopt;

  PtrUdev u(udev_new());
  if (!u) return std::nullopt;
  PtrDispositivo dev(udev_device_new_from_devnum(u.get(), 'b', numero));
  if (!dev) return std::nullopt;

  PropriedadesDisco p;
  // udev's database (readable by every user) first; a probe needs read access to the device.
  p.rotulo = decodificar_hex(valor(udev_device_get_property_value(dev.get(), "ID_FS_LABEL_ENC")));
  if (p.rotulo.empty()) p.rotulo = valor(udev_device_get_property_value(dev.get(), "ID_FS_LABEL"));
  p.uuid = valor(udev_device_get_property_value(dev.get(), "ID_FS_UUID"));
  p.tipo_fs = valor(udev_device_get_property_value(dev.get(), "ID_FS_TYPE"));
  // The probe runs only when the type is missing, or when both label and UUID are missing, since
  // opening the device may be denied. It prefers udev's node over the mount source.
  if (p.tipo_fs.empty() || (p.rotulo.empty() && p.uuid.empty())) {
    const char* no = udev_device_get_devnode(dev.get());
    sondar_blkid(no != nullptr ? std::string(no) : origem, p);
  }

  const char* devtype = udev_device_get_devtype(dev.get());
  PtrDispositivo disco;
  // A partition's bus and flags belong to its parent disk; anything else is taken as the disk
  // itself.
  if (devtype != nullptr && std::strcmp(devtype, "partition") == 0) {
    udev_device* pai = udev_device_get_parent_with_subsystem_devtype(dev.get(), "block", "disk");
    if (pai != nullptr) disco = PtrDispositivo(udev_device_ref(pai));
  }
  if (!disco) disco = PtrDispositivo(udev_device_ref(dev.get()));
  disco = disco_de_base(u.get(), std::move(disco));

  bool removivel_sysfs = atributo(disco.get(), "removable") == "1";
  std::string nome = valor(udev_device_get_sysname(disco.get()));
  bool usb = udev_device_get_parent_with_subsystem_devtype(disco.get(), "usb", "usb_device") != nullptr;
  udev_device* mmc = udev_device_get_parent_with_subsystem_devtype(disco.get(), "mmc", nullptr);
  bool laco = nome.rfind("loop", 0) == 0;
  bool nvme = udev_device_get_parent_with_subsystem_devtype(disco.get(), "nvme", nullptr) != nullptr;
  std::string caminho_sys = valor(udev_device_get_syspath(disco.get()));
  // Any "/ata" in the sysfs path marks the disk as SATA.
  bool ata = caminho_sys.find("/ata") != std::string::npos;

  // The branches are tried in order, so a disk under a USB device reports USB whatever else
  // matches.
  if (usb) {
    p.protocolo = "USB";
    p.interno = false;
    p.removivel = removivel_sysfs;
    p.ejetavel = true;
  } else if (mmc != nullptr && atributo(mmc, "type") != "MMC") {
    // A card in a built-in reader: the reader is internal, the card removable.
    p.protocolo = "Secure Digital";
    p.interno = true;
    p.removivel = true;
    p.ejetavel = true;
  } else if (laco) {
    p.protocolo = "Virtual Interface";
    p.interno = false;
    p.removivel = false;
    p.ejetavel = true;
  } else {
    // A disk that is neither NVMe nor ATA keeps an empty protocol; the sysfs removable flag then
    // decides internal and ejectable together.
    if (nvme) p.protocolo = "PCI-Express";
    else if (ata) p.protocolo = "SATA";
    p.removivel = removivel_sysfs;
    p.interno = !removivel_sysfs;
    p.ejetavel = removivel_sysfs;
  }

  // udev's encoded vendor and model come first, decoded from their \xNN escapes.
  p.fabricante = decodificar_hex(valor(udev_device_get_property_value(disco.get(), "ID_VENDOR_ENC")));
  p.modelo = decodificar_hex(valor(udev_device_get_property_value(disco.get(), "ID_MODEL_ENC")));
  // Vendor and model attributes are texts only on SCSI-like disks (USB, SATA); virtio's are PCI ids.
  if (udev_device_get_parent_with_subsystem_devtype(disco.get(), "scsi", "scsi_device") != nullptr) {
    if (p.fabricante.empty()) p.fabricante = atributo(disco.get(), "device/vendor");
    if (p.modelo.empty()) p.modelo = atributo(disco.get(), "device/model");
  }
  // A memory card's name attribute becomes the model when nothing else supplied one.
  if (p.modelo.empty() && mmc != nullptr) p.modelo = atributo(mmc, "name");
  return p;
}

}  // namespace zelt
