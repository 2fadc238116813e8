// Rotation of one copies folder: keeps the 10 newest copies, unverified ones, those of the last
// 48 hours, "antes-" copies of the last 90 days, and the newest copy of each six-hour slot (7 days),
// day (30 days), ISO week (84 days) and month (current and previous 11); deletes the others with
// their sidecars. A copy dated in the future counts as older than every dated copy and is kept only
// by position. Decides from the sidecars alone; attachment copies are never touched.
#pragma once

#include <string>
#include <vector>

#include "copias/hora.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// The names deleted, in list order (newest first). Failures to delete are skipped silently.
std::vector<std::string> girar_copias(Es& es, const std::string& pasta, const MomentoLocal& agora);

}  // namespace zelt
