// An upload chunk read from its file while it is sent, and the file's SHA-256 computed meanwhile on a
// second thread: libcurl takes each chunk's bytes straight from the file as it sends them, and the
// run's hashing thread reads the same bytes through a descriptor of its own, never ahead of what was
// sent, so that hashing costs no time of its own as long as one core hashes faster than the network
// takes the bytes. The hashing thread reads the file rather than the bytes the sender read: handing
// freshly written memory from one core to another costs more than reading the file again from the
// page cache. A file that changes meanwhile cannot be taken for the bytes sent: the two reads then
// differ from each other, and the file's metadata are checked before the last bytes go and again
// before the checksum is compared.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comum/sha256.hpp"
#include "nuvem/fluxo_bytes.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// A descriptor of the seam, opened for reading, that can be reopened and moved on by reading.
class LeitorDoArquivo {
 public:
  explicit LeitorDoArquivo(Es& es) : es_(es) {}
  ~LeitorDoArquivo() { fechar(); }
  LeitorDoArquivo(const LeitorDoArquivo&) = delete;
  LeitorDoArquivo& operator=(const LeitorDoArquivo&) = delete;

  StatusEs abrir(const std::string& caminho);
  // Opens the file again and reads its first `n` bytes away; false when it holds fewer.
  ResultadoEs<bool> abrir_em(const std::string& caminho, std::uint64_t n);
  int fd() const { return fd_; }
  void fechar();

 private:
  Es& es_;
  int fd_ = -1;
};

// The running SHA-256 of an upload, read from the file by a descriptor of its own, never beyond what
// the sender has read. It follows the sender across chunks without holding it up: a chunk Google
// confirmed whole needs no wait, only the end of the file does. A file from 256 KiB up is hashed on a
// thread of its own (started with the first bytes, ended with the object); a smaller one on the
// caller's thread as its bytes are published.
class SomaEmParalelo {
 public:
  SomaEmParalelo(Es& es, std::uint64_t tamanho_do_arquivo);
  ~SomaEmParalelo();
  SomaEmParalelo(const SomaEmParalelo&) = delete;
  SomaEmParalelo& operator=(const SomaEmParalelo&) = delete;

  // The sum of the file's first `n` bytes, read anew; the hashing goes on from there. False when the
  // file holds fewer. Not while hashing is under way (after `abandonar`, or before the first bytes).
  ResultadoEs<bool> refazer(const std::string& caminho, std::uint64_t n);
  // The sender has read the file's first `ate` bytes.
  void publicar(std::uint64_t ate);
  // Waits until the file's first `ate` bytes (all published) are in the sum. False when the hashing
  // read failed or the file ended first (`erro` says which; without one, the file changed).
  bool esperar(std::uint64_t ate);
  // Stops wherever hashing is: the sum must be rebuilt (`refazer`) before it is used again.
  void abandonar();
  const std::optional<ErroEs>& erro() const { return erro_; }

  // The checksum of everything hashed; after `esperar`.
  Digest finalizar() { return soma_.finalizar(); }
  // The hashing descriptor, to compare its file with the one sent.
  int fd() const { return leitor_.fd(); }

 private:
  void laco();
  // Reads and hashes `n` bytes from the hashing descriptor; false on a failure (kept).
  bool hashear(std::uint64_t n);

  Es& es_;
  LeitorDoArquivo leitor_;
  Sha256 soma_;
  std::vector<std::uint8_t> buffer_;  // the run's one buffer: a slice of the file on its way to the sum
  const bool paralelo_;
  std::mutex mu_;  // everything below
  std::condition_variable cv_;
  std::uint64_t publicado_ = 0;
  std::uint64_t feito_ = 0;
  bool falhou_ = false;
  std::optional<ErroEs> erro_;
  bool em_uso_ = false;  // the thread is reading or hashing
  bool parar_ = false;
  std::thread thread_;
};

// The body of one chunk: `tamanho` bytes read from the file's current read position straight into
// libcurl's buffer as libcurl asks for them, each read published to the hashing. A read error or a file
// that ended early (or, on the last chunk, grew or changed) stops the request; `erro` and `mudou` say
// which. Sending the chunk again (libcurl's retry after a refused token) reads it again from the file.
class PedacoDoArquivo : public FonteDeCorpo {
 public:
  PedacoDoArquivo(Es& es, LeitorDoArquivo& arquivo, SomaEmParalelo& soma) : es_(es), arquivo_(arquivo), soma_(soma) {}

  // The next chunk of the file named `caminho`, from byte `inicio`. `ultimo`: it ends the file, whose
  // metadata were `original` when the run began; the file is checked before the chunk's last bytes go.
  void preparar(const std::string& caminho, std::uint64_t inicio, std::size_t tamanho, bool ultimo,
                const struct stat& original);

  std::uint64_t tamanho() const override { return tamanho_; }
  void recomecar() override;
  std::optional<std::size_t> ler(std::uint8_t* destino, std::size_t n) override;

  const std::optional<ErroEs>& erro() const { return erro_; }
  bool mudou() const { return mudou_; }

 private:
  bool conferir_fim();

  Es& es_;
  LeitorDoArquivo& arquivo_;
  SomaEmParalelo& soma_;
  std::string caminho_;
  std::uint64_t inicio_ = 0;
  std::size_t tamanho_ = 0;
  std::size_t pos_ = 0;  // bytes of the chunk handed to libcurl in this attempt
  bool recomecado_ = false;   // the file position is ahead of `pos_` and must be set again
  bool ultimo_ = false;
  struct stat original_ {};
  std::optional<ErroEs> erro_;
  bool mudou_ = false;
};

// Whether the open file `fd` and the name `caminho` still hold what `original` described (the same
// file, size and modification time). A name that no longer exists is no change (the open file is what
// was read); other failures to look are the failure.
ResultadoEs<bool> arquivo_inalterado(Es& es, int fd, const std::string& caminho, const struct stat& original);

}  // namespace zelt
