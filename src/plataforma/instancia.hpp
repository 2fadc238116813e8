// One program per data folder. The first process takes an exclusive lock (flock) on
// "zelt-studio.lock" in the folder and listens on the local socket "zelt-studio.sock" beside it; a
// second process finds the lock taken, connects to the socket so that the first brings its window
// forward, and ends without opening anything. The kernel drops the lock when its process ends, even
// on kill -9, and a leftover socket file is replaced by the next owner.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zelt {

class InstanciaUnica {
 public:
  enum class Situacao {
    dona,          // this process owns the folder
    outra_aberta,  // another process owns it
    sem_trava,     // the file system refused the lock (written on standard error); the program goes on
  };

  // Takes the lock of `pasta` (an existing folder).
  static std::unique_ptr<InstanciaUnica> tomar(const std::string& pasta);
  ~InstanciaUnica();
  InstanciaUnica(const InstanciaUnica&) = delete;
  InstanciaUnica& operator=(const InstanciaUnica&) = delete;

  Situacao situacao() const { return situacao_; }

  // For the owner: from now on, a second process's call runs `ao_chamar` on the main context (the
  // GLib default one). False when the socket cannot be made (a line on standard error says why).
  bool ouvir(std::function<void()> ao_chamar);

  // For a second process: asks the owner to bring its window forward; false when it did not answer.
  bool chamar_dona() const;

 private:
  explicit InstanciaUnica(std::string pasta) : pasta_(std::move(pasta)) {}
  std::string caminho_do_soquete() const;

  std::string pasta_;
  Situacao situacao_ = Situacao::sem_trava;
  int trava_ = -1;
  int soquete_ = -1;
  unsigned fonte_ = 0;
  std::function<void()> ao_chamar_;
};

}  // namespace zelt
