// The operating-system calls of the attachment vault, behind one seam: the real calls by default,
// and in tests a double that counts them and makes the Nth one fail, so that every error path of a
// store can be exercised and the vault checked afterwards.
//
// Every operation follows the POSIX convention: a non-negative value on success, -1 with errno set
// on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace zelt {

class DiscoAnexos {
 public:
  virtual ~DiscoAnexos() = default;

  virtual int criar_pastas(const char* pasta);  // the folder and its missing parents, default permissions
  virtual int abrir(const char* caminho, int flags, mode_t modo);
  virtual ssize_t escrever(int fd, const void* dados, std::size_t n);
  virtual ssize_t ler(int fd, void* dados, std::size_t n);
  virtual int sincronizar(int fd);  // fsync
  virtual int fechar(int fd);
  virtual int ligar(const char* origem, const char* destino);  // hard link; fails when destino exists
  virtual int remover(const char* caminho);
  virtual int sincronizar_pasta(const char* pasta);
  virtual int examinar(const char* caminho, struct stat* st);  // stat, following links
};

// The seam in use.
DiscoAnexos& disco_anexos();

// Replaces the seam (nullptr restores the real calls). For tests only, while no store runs.
void usar_disco_anexos(DiscoAnexos* disco);

}  // namespace zelt
