// The file system each drive of a running job was on when the job started. A drive's mount point can
// change under a running job: a lazy unmount leaves the bare mount-point folder of the system disk in
// its place, a dead FUSE driver leaves a mount that no longer answers, another drive can be mounted
// there. Every step that creates a folder, moves a copy into place or marks a copy verified first
// checks that the mount point and the folder still lie on the devices they had at the start.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "plataforma/es.hpp"

namespace zelt::motor {

struct Fixacao {
  std::string montagem;        // the drive's mount point
  dev_t dispositivo = 0;       // its device when the job started
  std::string pasta;           // the folder the job works in: a destination folder, or a medium's root
  dev_t dispositivo_pasta = 0;
};

// Pins `pasta` of the drive mounted at `montagem`: both must answer now. Nothing when either does not.
std::optional<Fixacao> fixar(Es& es, const std::string& montagem, const std::string& pasta);

// Whether the mount point and the folder still answer, on the devices they had when pinned.
bool fixacao_vale(Es& es, const Fixacao& f);

}  // namespace zelt::motor
