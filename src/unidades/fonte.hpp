// Where drive listings come from: the mounted file systems with their figures and the disk
// descriptions, before any of the listing's rules are applied. The system source reads Linux's mount
// table, statvfs, udev and libblkid; tests hand the modules a fake (the test-support library's
// fonte_fake.hpp) whose volumes are temporary folders, or the system source with its probes replaced.
//
// A listing that cannot be taken fails: a mount table that cannot be read whole, or that holds no
// mount, is never answered as "no drives".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/discos.hpp"
#include "plataforma/es.hpp"
#include "plataforma/montagens.hpp"

namespace zelt {

// What the disk layer says about the device of a local volume.
struct DescricaoDisco {
  std::string nome_volume;  // the file system's label
  std::string protocolo;    // "USB", "Secure Digital", "Virtual Interface"… or empty
  std::string fabricante;
  std::string modelo;
  std::string uuid;         // upper-case hexadecimal with hyphens, or empty
  bool interno = false;
  bool removivel = false;
  bool ejetavel = false;
};

// One mounted file system as the system reports it; texts not yet cleaned.
struct VolumeBruto {
  std::string montagem;          // mount point
  std::string dispositivo;       // mount source
  std::string sistema_arquivos;  // file-system type
  std::uint64_t capacidade = 0;  // bytes
  std::uint64_t livre = 0;       // bytes available
  bool somente_leitura = false;
  bool local = true;             // false for network file systems
  bool raiz = false;             // the system disk: the mount of "/" or of the home folder
  bool gravavel = false;         // the drive's folder (HOME for the system disk) passes access(W_OK)
  std::optional<DescricaoDisco> descricao;
};

class FonteMontagens {
 public:
  virtual ~FonteMontagens() = default;
  // Volumes that could hold a user's files, in mount-table order; the failure says why the mounts could
  // not be read. A volume whose figures or description cannot be had is listed without them.
  virtual Resultado<std::vector<VolumeBruto>> volumes() = 0;
  virtual std::optional<std::string> pasta_pessoal() = 0;  // HOME
  virtual std::uint64_t memoria() = 0;                     // physical memory in bytes, 0 when unknown
  // Whether a file system is mounted at `ponto` now from `dispositivo` (any when empty), shown from its
  // root (a bind mount of a subfolder is no drive); of several mounts on one point, the one on top
  // counts. No when the mounts cannot be read. By default a look at volumes().
  virtual bool montada(const std::string& ponto, const std::string& dispositivo);
};

// What the system source asks of the system, each part replaceable so that tests can make it fail: the
// seam and path through which the mount table is read, the disk description and the volume figures.
struct SondasDoSistema {
  std::shared_ptr<Es> es;  // the file seam the caller was given; never null
  std::string tabela = TABELA_DE_MONTAGENS;
  // propriedades_do_disco when empty.
  std::function<std::optional<PropriedadesDisco>(const std::string& origem, unsigned maior, unsigned menor)> disco;
  // medir_volume (with its time-out for network file systems) when empty.
  std::function<MedidaVolume(const std::string& ponto, const std::string& caminho_escrita, bool rede)> medir;
};

// The system's mount table (read through `es`, the seam its caller was given), figures and disk
// descriptions. It holds no state.
std::shared_ptr<FonteMontagens> fonte_do_sistema(std::shared_ptr<Es> es);
// A system source over the probes given (their empty members the system's; the seam must be given).
std::shared_ptr<FonteMontagens> fonte_do_sistema(SondasDoSistema sondas);

// Tries to read the mount table before a listing gives up.
inline constexpr int LEITURAS_DA_TABELA = 3;

// The mount-table part of the system source, apart for tests: which lines stand for a drive. Pseudo
// file systems, the system's own mount points (/proc, /sys, /dev, /run except /run/media, /boot, /tmp,
// /var, /snap…), mounts another one covers at the same point, mounts that show only a folder of their
// file system (a bind mount of a subfolder: the root in the table is not "/") and second mounts of one
// file system are left out; the mount of "/" is always kept, and so is the mount that holds `home`
// whatever its root. `raiz` marks the mount of "/" and the mount that holds `home`.
struct MontagemEscolhida {
  Montagem montagem;
  bool raiz = false;
};
std::vector<MontagemEscolhida> escolher_montagens(const std::vector<Montagem>& tabela,
                                                  const std::optional<std::string>& home);

}  // namespace zelt
