// An upload chunk read from its file while it is sent, and the file's SHA-256 computed meanwhile on a
// second thread: libcurl takes each chunk's bytes straight from the file as it sends them, and each
// read is also copied into the run's one small buffer, from which the hashing thread takes the bytes
// that were sent. The file is read once: a second read of the file from the page cache costs the
// hashing thread, whose speed bounds a fast upload, more time than the sender's copy of bytes still in
// its cache. A file that changes meanwhile cannot be taken for the bytes sent: its metadata are checked
// before the last bytes go and again before the checksum is compared.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

// The running SHA-256 of an upload, over the bytes the sender read. A file from 256 KiB up is hashed on
// a thread of its own (started with the first bytes, ended by `abandonar` or with the object) from the
// run's ring, which the sender fills as it reads; a smaller file is hashed on the sender's thread as its
// bytes are read. The sender waits only while the ring is full, and a chunk Google confirmed whole needs
// no wait: only the end of the file does. The two threads hand the ring over through two counters,
// each written by one side. The hashing bounds a fast upload, so its thread loses as little time as it
// can: with nothing to hash it spins briefly before it sleeps (the sender's next read usually comes
// within microseconds), and it wakes the sender only once there is room for the sender's whole read
// (at most half the ring). All calls come from the sender's thread.
class SomaEmParalelo {
 public:
  explicit SomaEmParalelo(std::uint64_t tamanho_do_arquivo);
  ~SomaEmParalelo();
  SomaEmParalelo(const SomaEmParalelo&) = delete;
  SomaEmParalelo& operator=(const SomaEmParalelo&) = delete;

  // The sum of the first `n` bytes of the file just opened as `fd`, read here, its read position left
  // after them; the hashing goes on from there. False when the file holds fewer.
  ResultadoEs<bool> refazer(Es& es, int fd, std::uint64_t n);
  // The sender read `n` bytes of the file from byte `inicio`: the part beyond what was given already is
  // hashed (a chunk sent again from its start repeats bytes; it is not hashed twice). Bytes that would
  // leave a gap are not taken, and the sum then never reaches the file's end. Waits while the ring is
  // full.
  void entregar(std::uint64_t inicio, const std::uint8_t* dados, std::size_t n);
  // Waits until the file's first `ate` bytes are in the sum. False when fewer were given.
  bool esperar(std::uint64_t ate);
  // Drops what is given and not hashed yet, and ends the hashing thread: the sum must be rebuilt
  // (`refazer`) before it is used again.
  void abandonar();

  // The checksum of everything hashed; after `esperar`.
  Digest finalizar() { return soma_.finalizar(); }

 private:
  void laco();
  void parar_thread();
  // The sender's side: sleeps until the hashing has reached the file's byte `alvo`.
  void aguardar_soma(std::uint64_t alvo);
  // The hashing side, having hashed up to `feito`: wakes the sender if it sleeps for that.
  void acordar_envio(std::uint64_t feito);
  // The hashing side: spins briefly, then sleeps, until bytes beyond `feito` are given (what is given
  // then) or the thread must stop.
  std::uint64_t aguardar_envio(std::uint64_t feito);
  // The sender's side: wakes the hashing thread if it sleeps.
  void acordar_soma();

  Sha256 soma_;  // the hashing thread's while it runs
  // The ring: bytes sent, on their way to the sum; the file's byte `o` goes to `anel_[o % size]`.
  // Bytes [feito_, entregue_) belong to the hashing thread, the rest to the sender. Mapped from the
  // system and given back with the object: from the allocator, a block this size would stay with the
  // worker's arena after the transfer.
  struct DevolverAnel {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, DevolverAnel> anel_;
  bool paralelo_;
  bool abandonado_ = false;
  std::atomic<std::uint64_t> entregue_{0};  // the file's first bytes given; written by the sender
  std::atomic<std::uint64_t> feito_{0};     // … and hashed; written by the hashing thread while it runs
  std::atomic<bool> parar_{false};
  std::atomic<bool> envio_dorme_{false};
  std::atomic<std::uint64_t> alvo_{0};  // what the sleeping sender waits for
  std::atomic<bool> soma_dorme_{false};
  std::mutex mu_;  // only for sleeping
  std::condition_variable cv_;
  std::thread thread_;
};

// The body of one chunk: `tamanho` bytes read from the file's current read position straight into
// libcurl's buffer as libcurl asks for them, each read handed to the hashing. A read error or a file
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
