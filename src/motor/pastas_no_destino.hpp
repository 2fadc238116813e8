// Folders on a destination, opened one name at a time from the destination folder: never through a
// symbolic link (a link where a folder is expected fails the opening), created where missing with
// each new folder made durable by flushing its parent, and checked to lie on the destination's own
// file system (a drive mounted inside the folders is not the destination).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plataforma/es.hpp"

namespace zelt::motor {

// An open folder, closed when its last holder lets it go.
class PastaAberta {
 public:
  PastaAberta(Es& es, int fd, std::string caminho) : es_(es), fd_(fd), caminho_(std::move(caminho)) {}
  ~PastaAberta() { (void)es_.fechar(fd_); }
  PastaAberta(const PastaAberta&) = delete;
  PastaAberta& operator=(const PastaAberta&) = delete;

  int fd() const { return fd_; }
  const std::string& caminho() const { return caminho_; }

 private:
  Es& es_;
  int fd_;
  std::string caminho_;
};
using PastaPtr = std::shared_ptr<const PastaAberta>;

// Opens the folder at `caminho` (links followed: it is the folder the user chose) and checks that it
// lies on `dispositivo` (0: any).
ResultadoEs<PastaPtr> abrir_pasta_escolhida(Es& es, const std::string& caminho, dev_t dispositivo);

// The folder `rel` ("a/b/c"; "" for `base` itself) below `base`, created with its missing parents
// when `criar`. Fails with ELOOP or ENOTDIR where a name is a link or not a folder, with ENOENT where
// one is missing and not to be created, with ENODEV where a folder lies on another device. The parent
// of each folder created is flushed before the call returns, or, with `a_sincronizar`, added there
// for the caller to flush (together with others) before anything goes into the new folders. On a
// failure, `componente` (when given) gets the name of `rel` at which it happened.
ResultadoEs<PastaPtr> abrir_pasta_abaixo(Es& es, const PastaPtr& base, const std::string& rel, bool criar,
                                         dev_t dispositivo, std::vector<PastaPtr>* a_sincronizar = nullptr,
                                         std::string* componente = nullptr);

// The folders a stage works in, opened once each below one base folder.
class PastasAbertas {
 public:
  PastasAbertas(Es& es, PastaPtr base, dev_t dispositivo)
      : es_(es), base_(std::move(base)), dispositivo_(dispositivo) {}
  // As abrir_pasta_abaixo, `componente` included.
  ResultadoEs<PastaPtr> abrir(const std::string& rel, bool criar, std::string* componente = nullptr);
  const PastaPtr& base() const { return base_; }

 private:
  static constexpr std::size_t kNoMaximo = 32;  // open folders kept
  Es& es_;
  PastaPtr base_;
  dev_t dispositivo_;
  std::map<std::string, PastaPtr> abertas_;
};

}  // namespace zelt::motor
