// An upload chunk read from its file while it is sent, and hashed meanwhile on a second thread: the
// upload run's one buffer receives the chunk's bytes as libcurl asks for them, and the run's hashing
// thread follows behind the reads, so that the file is read once, in order, and its SHA-256 costs no
// time of its own as long as hashing keeps up with the network. The chunk that ends the file also
// checks that nothing follows its last byte and that the file is still the one that was opened, before
// its last bytes are handed over: a file that changed never completes an upload.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comum/sha256.hpp"
#include "nuvem/fluxo_bytes.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// The running SHA-256 of an upload, fed from the chunk buffer. Chunks from 256 KiB up are hashed on
// a thread of its own (started with the first such chunk, ended with the object); smaller ones on the
// caller's thread as their bytes arrive.
class SomaEmParalelo {
 public:
  SomaEmParalelo() = default;
  ~SomaEmParalelo();
  SomaEmParalelo(const SomaEmParalelo&) = delete;
  SomaEmParalelo& operator=(const SomaEmParalelo&) = delete;

  // A new chunk of `tamanho` bytes at `dados`, hashed as far as `publicar` says.
  void comecar(const std::uint8_t* dados, std::size_t tamanho);
  // The chunk's first `ate` bytes are in the buffer.
  void publicar(std::size_t ate);
  // Waits until the chunk's first `ate` bytes (all published) are in the sum.
  void esperar(std::size_t ate);
  // Stops with the chunk wherever hashing is; the sum then holds an unknown part of it and must be
  // replaced before it is used. The buffer is free when this returns.
  void abandonar();

  // The sum so far; only between chunks.
  Sha256& soma() { return soma_; }
  void substituir(Sha256 s) { soma_ = std::move(s); }

 private:
  void laco();

  Sha256 soma_;
  std::mutex mu_;  // everything below
  std::condition_variable cv_;
  const std::uint8_t* dados_ = nullptr;
  std::size_t publicado_ = 0;
  std::size_t feito_ = 0;
  bool em_uso_ = false;  // the thread is hashing a slice of the buffer
  bool paralelo_ = false;  // this chunk goes to the thread
  bool parar_ = false;
  std::thread thread_;
};

// The body of one chunk: `tamanho` bytes from the file's current read position into the buffer, as
// libcurl asks for them. A read error or a file that ended early (or, on the last chunk, grew or
// changed) stops the request; `erro` and `mudou` say which.
class PedacoDoArquivo : public FonteDeCorpo {
 public:
  PedacoDoArquivo(Es& es, SomaEmParalelo& soma) : es_(es), soma_(soma) {}
  // The hashing thread lets go of the buffer before it goes.
  ~PedacoDoArquivo() override { soma_.abandonar(); }
  PedacoDoArquivo(const PedacoDoArquivo&) = delete;
  PedacoDoArquivo& operator=(const PedacoDoArquivo&) = delete;

  // The next chunk of the open file `fd`, named `caminho`. `ultimo`: it ends the file, whose first
  // metadata were `original`; the file is checked before the chunk's last bytes go.
  void preparar(int fd, const std::string& caminho, std::size_t tamanho, bool ultimo, const struct stat& original);
  std::uint8_t* dados() { return buffer_.data(); }
  std::size_t capacidade() const { return buffer_.size(); }

  std::uint64_t tamanho() const override { return tamanho_; }
  void recomecar() override { pos_ = 0; }
  std::optional<std::size_t> ler(std::uint8_t* destino, std::size_t n) override;

  const std::optional<ErroEs>& erro() const { return erro_; }
  bool mudou() const { return mudou_; }

 private:
  bool encher(std::size_t ate);

  Es& es_;
  SomaEmParalelo& soma_;
  std::vector<std::uint8_t> buffer_;  // the run's one buffer, grown to the largest chunk
  int fd_ = -1;
  std::string caminho_;
  std::size_t tamanho_ = 0;
  std::size_t lido_ = 0;  // bytes of the chunk in the buffer
  std::size_t pos_ = 0;   // bytes of the chunk handed to libcurl in this attempt
  bool ultimo_ = false;
  bool conferido_ = false;
  struct stat original_ {};
  std::optional<ErroEs> erro_;
  bool mudou_ = false;
};

// Whether the open file `fd` and the name `caminho` still hold what `original` described (the same
// file, size and modification time). A name that no longer exists is no change (the open file is what
// was read); other failures to look are the failure.
ResultadoEs<bool> arquivo_inalterado(Es& es, int fd, const std::string& caminho, const struct stat& original);

}  // namespace zelt
