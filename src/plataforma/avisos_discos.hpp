// Notices that the set of disks or mounts may have changed: a udev monitor on block devices (disk
// appeared, went away, changed: a new label) and the mount table's own change signal (POLLPRI on
// /proc/self/mountinfo). The notices carry nothing: whoever receives them lists the drives again.
#pragma once

#include <functional>

namespace zelt {

// Runs for good, calling `avisar` once per notice, on the calling thread. Returns false at once when
// neither source can be opened.
bool escutar_avisos_de_discos(const std::function<void()>& avisar);

}  // namespace zelt
