// The system's mount table and volume figures: /proc/self/mountinfo decoded, statvfs for sizes (with
// a time-out for network file systems, which can hang on a dead server), write access, and the
// physical memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* TABELA_DE_MONTAGENS = "/proc/self/mountinfo";

// One line of the mount table.
struct Montagem {
  unsigned maior = 0, menor = 0;  // device number of the mounted file system
  std::string raiz;               // folder of that file system that is mounted here ("/" unless a bind)
  std::string ponto;              // mount point
  std::string tipo;               // file-system type: "ext4", "vfat", "fuseblk", "nfs4", "fuse.sshfs"
  std::string origem;             // what is mounted: "/dev/sdb1", "servidor:/dados", "tmpfs"
  bool somente_leitura = false;   // the mount or its super block is read-only
};

// "\040" and the other three-digit octal escapes of the mount table turned back into their bytes.
std::string decodificar_octal(std::string_view s);

// Lines that do not have the mountinfo shape are skipped.
std::vector<Montagem> ler_mountinfo(std::string_view texto);

// The whole text of the mount table `arquivo`, read through the seam. It fails, saying why ("a tabela
// de montagens (…) não pôde ser lida (…)"), when the file cannot be opened or a read fails part way,
// and when it comes back empty or cut inside a line (the kernel ends every line with a newline): a
// running system always has mounts, so no such text is ever taken for a table.
Resultado<std::string> ler_tabela_de_montagens(Es& es, const std::string& arquivo = TABELA_DE_MONTAGENS);

// The file system is reached over the network (NFS, SMB, sshfs and the like).
bool sistema_de_rede(std::string_view tipo);

struct MedidaVolume {
  bool ok = false;           // statvfs answered
  std::uint64_t total = 0;   // blocks × fragment size
  std::uint64_t livre = 0;   // blocks available to unprivileged users × fragment size
  bool gravavel = false;     // `caminho_escrita` passes access(W_OK)
};

// statvfs of `ponto` and access(W_OK) of `caminho_escrita` (skipped when empty). For a network file
// system both run on a helper thread and the answer is given up after `limite` (a hung server then
// costs one parked thread per mount point, never a blocked listing).
MedidaVolume medir_volume(const std::string& ponto, const std::string& caminho_escrita, bool rede,
                          std::chrono::milliseconds limite = std::chrono::milliseconds(1500));

// access(W_OK); a path with an embedded NUL is not writable.
bool pode_gravar(const std::string& caminho);

// Physical memory in bytes; 0 when unknown.
std::uint64_t memoria_fisica();

}  // namespace zelt
