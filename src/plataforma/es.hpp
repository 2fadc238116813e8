// The file seam of the backup engine: every operation on sources and destinations goes through `Es`,
// so that tests can make the Nth write, flush or move fail, flip a byte of a finished copy, slow a
// destination down or make it vanish (es_falhas.hpp). The system's implementation is plain POSIX.
// Failures keep the error number, because the engine classifies them (full, disconnected, other).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/arquivos.hpp"

namespace zelt {

struct ErroEs {
  int numero = 0;     // errno; 0 when the failure is not an operating-system error
  std::string texto;  // "{message} (os error {n})" for system errors
};

template <class T>
using ResultadoEs = Resultado<T, ErroEs>;
using StatusEs = Resultado<void, ErroEs>;

ErroEs erro_do_sistema(int numero);
inline Falha<ErroEs> falha_es(int numero) { return Falha<ErroEs>{erro_do_sistema(numero)}; }

class Es {
 public:
  virtual ~Es() = default;

  virtual ResultadoEs<int> abrir(const std::string& caminho, int flags, mode_t modo) = 0;
  // One read of up to n bytes (interrupted reads are continued); 0 at end of file.
  virtual ResultadoEs<std::size_t> ler(int fd, void* destino, std::size_t n) = 0;
  // Writes all n bytes, continuing short and interrupted writes.
  virtual StatusEs escrever(int fd, const void* dados, std::size_t n) = 0;
  // Flushes the file's data and metadata to the device, retried while interrupted.
  virtual StatusEs sincronizar(int fd) = 0;
  // Sets only the modification time of the open file.
  virtual StatusEs definir_mtime(int fd, const timespec& t) = 0;
  virtual StatusEs fechar(int fd) = 0;
  // Moves without ever replacing (see mover_sem_substituir).
  virtual ResultadoEs<Movimento> mover_sem_substituir(const std::string& de, const std::string& para) = 0;
  // Plain rename, replacing the target.
  virtual StatusEs renomear(const std::string& de, const std::string& para) = 0;
  virtual StatusEs remover(const std::string& caminho) = 0;
  // Creates the folder and its missing parents; returns the folders it created, outermost first.
  virtual ResultadoEs<std::vector<std::string>> criar_pastas(const std::string& caminho, mode_t modo) = 0;
  virtual StatusEs sincronizar_pasta(const std::string& pasta) = 0;
  // stat (following links) or lstat.
  virtual ResultadoEs<struct stat> metadados(const std::string& caminho, bool seguir_links) = 0;
  // SHA-256 and size of the file as stored on the device, never from the page cache.
  virtual ResultadoEs<ResumoArquivo> resumo_sem_cache(const std::string& caminho) = 0;
  // Reads the first bytes of the file from the device (its cached pages dropped first): whether the
  // device still gives data at all.
  virtual StatusEs sondar_leitura(const std::string& caminho) = 0;
};

std::shared_ptr<Es> es_do_sistema();

// The process-wide seam the engine uses; `definir_es(nullptr)` puts the system's back.
Es& es();
std::shared_ptr<Es> es_compartilhado();
void definir_es(std::shared_ptr<Es> novo);

// "/"-join of a folder and a relative path.
std::string juntar_caminho(const std::string& pasta, const std::string& rel);
std::string pasta_mae(const std::string& caminho);

// True when the file system behind `raiz` has gone: the folder no longer answers, or the mount that
// held it has left the mount table, or its block device is gone. A pulled USB drive often stays
// mounted and answers EIO to everything; this tells that apart from an ordinary I/O error.
bool montagem_sumiu(const std::string& raiz);

}  // namespace zelt
