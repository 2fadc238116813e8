// The file-system calls of the safety copies, behind one seam: the real calls by default, and in
// tests a double that makes the Nth call fail, so that every error path of a copy can be exercised
// and the copies folder checked afterwards. SQLite's own reads and writes (VACUUM INTO, the
// verification) do not pass through here.
//
// Every operation follows the POSIX convention: a non-negative value on success, -1 with errno set
// on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace zelt {

class DiscoCopias {
 public:
  virtual ~DiscoCopias() = default;
  virtual int criar_pastas(const char* pasta);  // the folder and its missing parents
  virtual int abrir(const char* caminho, int flags, mode_t modo);
  virtual ssize_t ler(int fd, void* dados, std::size_t n);
  virtual ssize_t escrever(int fd, const void* dados, std::size_t n);
  virtual int sincronizar(int fd);           // fsync
  virtual int descartar_cache(int fd);       // flush, then drop the file's cached pages
  virtual int fechar(int fd);
  virtual int renomear(const char* de, const char* para);              // replaces
  virtual int mover_sem_substituir(const char* de, const char* para);  // EEXIST when para exists
  virtual int remover(const char* caminho);
  virtual int sincronizar_pasta(const char* pasta);
  virtual int examinar(const char* caminho, struct stat* st);          // lstat
};

// The seam in use.
DiscoCopias& disco_copias();
// Replaces the seam (nullptr restores the real calls). For tests only, while no copy runs.
void usar_disco_copias(DiscoCopias* disco);

}  // namespace zelt
