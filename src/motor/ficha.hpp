// One file of a medium on its way through the copy, shared by the reader, the hasher and every
// destination's lane: what the journal says of it and of its copies, how its reading went, and its
// SHA-256 once hashed. The journal's facts are fixed before the file is handed on; the reading's
// outcome is set by the reader before the file's end is sent; the hash by the hasher after that.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "motor/diario.hpp"
#include "motor/finalizacao.hpp"

namespace zelt::motor {

// What the journal holds of one copy of the file.
struct CopiaNoDestino {
  EstadoDaCopia estado = EstadoDaCopia::pendente;
  std::optional<IdentidadeDoArquivo> colocada;  // the file this job put under the final name
  std::optional<std::string> sha_lido;          // what a re-read found there when it differed
};

class FichaDoArquivo {
 public:
  enum class Leitura {
    nenhuma,   // not read in this run (nothing to write)
    completa,  // read whole, with the size the job recorded
    falhou,    // unreadable, or changed since the job was created: `falha` says which
    parou,     // the source stopped answering while it was read: nothing of it is recorded
  };

  std::size_t ordem = 0;  // position among the medium's files with work, from 0
  std::string rel;
  std::int64_t bytes = 0;
  std::int64_t mtime_ms = 0;
  std::optional<std::string> sha_da_linha;            // the journal's hash of the source
  std::vector<std::optional<CopiaNoDestino>> copias;  // by destination, in the job's order; none: no row

  // The reader, as it starts reading the file: its hash is awaited from now on.
  void comecar_leitura() {
    std::lock_guard<std::mutex> t(mutex_);
    sha_pronto_ = false;
  }
  void concluir_leitura(Leitura l, std::optional<FalhaDeCopia> falha = std::nullopt) {
    std::lock_guard<std::mutex> t(mutex_);
    leitura_ = l;
    falha_ = std::move(falha);
    if (l != Leitura::completa) sha_pronto_ = true;
    mudou_.notify_all();
  }
  Leitura leitura() const {
    std::lock_guard<std::mutex> t(mutex_);
    return leitura_;
  }
  FalhaDeCopia falha() const {
    std::lock_guard<std::mutex> t(mutex_);
    return falha_.value_or(FalhaDeCopia{TipoFalha::Leitura, INTERNA_GRAVACAO});
  }

  // The hasher, once the file's end went by: its hash when read whole (nothing when hashing failed).
  void definir_sha(std::optional<std::string> sha) {
    std::lock_guard<std::mutex> t(mutex_);
    sha_ = std::move(sha);
    sha_pronto_ = true;
    mudou_.notify_all();
  }

  // The file's known hash, waiting for the hasher when the file was read whole: the one just read;
  // otherwise the journal's (none when the source was never read whole).
  std::optional<std::string> sha_conhecido() const {
    std::unique_lock<std::mutex> t(mutex_);
    mudou_.wait(t, [&] { return sha_pronto_; });
    return leitura_ == Leitura::completa ? sha_ : sha_da_linha;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable mudou_;
  Leitura leitura_ = Leitura::nenhuma;
  std::optional<FalhaDeCopia> falha_;
  std::optional<std::string> sha_;
  bool sha_pronto_ = true;  // until a reading starts nothing is awaited
};

}  // namespace zelt::motor
