// The media folders a job writes in, held for as long as the job runs against every other job of this
// computer: a job of another program (another studio open on the same computer) or of another studio
// of this one. Two jobs never write into one media folder at once, so two cards with the same name
// never mix in it, and the start's check that a media folder holds no other card's content sees the
// folder as the job that holds it leaves it.
//
// Each media folder (the medium's folder in the project's folder, on one destination) is one lock
// file in the user's folder of locks (`pasta_de_travas`: one for every program of the user, and the
// user's alone). Its name comes from the destination drive's file system (its device number) and the
// media folder's path within that file system (through the mount table: whichever mount point or link
// led there), folded as that file system folds names (letters, trailing dots and spaces), so that
// every spelling the drive takes for one folder names one lock, and folders it keeps apart name locks
// of their own.
// The lock is the kernel's advisory lock on the open lock file (flock): a program that ends, even by
// kill -9, lets its locks go with it, and a lock file left behind holds nothing. Nothing is written to
// the destinations for the locking: it happens before a job touches them, whatever their file system.
//
// One owner at a time (the starting command, then the job's runner); no lock is held across I/O.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt::motor {

// One media folder of a job on one destination.
struct PastaDeMidia {
  std::string destino_id;
  std::string destino;        // the destination's name, for the refusal
  std::string pasta_destino;  // the destination folder as found now
  std::string pasta_midia;    // the media folder below it: "{project folder}/{medium's folder}"
  std::string sistema;        // the drive's file-system name as listed ("vfat", "exfat"…), or empty
};

class TravasDoTrabalho {
 public:
  TravasDoTrabalho(std::shared_ptr<Es> es, std::string pasta_de_travas);
  ~TravasDoTrabalho() { soltar(); }
  TravasDoTrabalho(const TravasDoTrabalho&) = delete;
  TravasDoTrabalho& operator=(const TravasDoTrabalho&) = delete;

  // Takes the lock of every folder of the list not held here yet. When one is held by another job (or
  // cannot be taken), none of those taken by this call is kept, and the answer says which folder it
  // is and what to do. A destination folder that does not answer now is left out: nothing can be
  // written to it either (a runner that finds it later takes its lock then).
  Status travar(const std::vector<PastaDeMidia>& pastas);
  // Lets every lock go.
  void soltar();

 private:
  struct Trava {
    std::string arquivo;
    int fd = -1;
  };
  void soltar(const Trava& t);

  std::shared_ptr<Es> es_;
  std::string pasta_;
  std::map<std::string, Trava> travas_;  // by lock file
};

// Whether `pasta` can be the folder of the locks: created where missing, this user's alone, and
// reached only through folders no other user can change. Its refusal says what is wrong and what to do.
Status conferir_pasta_de_travas(Es& es, const std::string& pasta);

}  // namespace zelt::motor
