// Durable file operations shared by every module that writes data a studio cannot lose: flushing
// a file and its folder, moving a finished temporary file into place without ever replacing
// another, writing a whole small file through a temporary name, and hashing a file as stored on
// the device (its cached pages dropped first, so that a verification does not read the page cache).
#pragma once

#include <cstdint>
#include <string>

#include "comum/resultado.hpp"
#include "comum/sha256.hpp"

namespace zelt {

// The system's text for errno, as the messages of this program show it.
std::string texto_do_errno(int erro);

Status fsync_pasta(const std::string& pasta);

// Writes all n bytes to the descriptor, going on after interrupted and short writes.
Status escrever_tudo(int fd, const char* p, std::size_t n);

// Outcome of an exclusive move.
enum class Movimento { movido, ja_existe };

// Moves `origem` to `destino` only when `destino` does not exist (renameat2 RENAME_NOREPLACE; where
// the file system refuses that flag, link + unlink). Never replaces. Does not flush the folder.
Resultado<Movimento> mover_sem_substituir(const std::string& origem, const std::string& destino);
// The same, answering 0 or the error number, for callers that classify errors. Where neither the
// flag nor hard links exist (FAT-like file systems), an existing target is looked for and then a
// plain rename is made.
int mover_sem_substituir_errno(const std::string& origem, const std::string& destino, Movimento& m);

// Writes the whole content to "<destino>.tmp-<random>", flushes it, renames it over `destino`
// (replacing) and flushes the folder. On failure the temporary file is removed.
Status gravar_substituindo(const std::string& destino, const std::string& conteudo);

// Drops the file's pages from the page cache (after fsync), so the next read comes from the device.
Status descartar_cache(int fd);

struct ResumoArquivo {
  Digest digest{};
  std::uint64_t tamanho = 0;
};

// SHA-256 and size of a file as stored on the device: flushes and drops its cached pages first,
// then reads it in 8 MiB chunks (dropping pages behind the read).
Resultado<ResumoArquivo> resumo_do_dispositivo(const std::string& caminho);
// The same, answering 0 or the error number.
int resumo_do_dispositivo_errno(const std::string& caminho, ResumoArquivo& r);

}  // namespace zelt
