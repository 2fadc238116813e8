// Two plain descriptor helpers for the small records written outside the studio's modules (the
// account's record of the active studio, the local account service's mailbox). Everything a studio
// keeps goes through the file seam (es.hpp).
#pragma once

#include <cstddef>
#include <string>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// Writes all n bytes to the descriptor, going on after interrupted and short writes.
Status escrever_tudo(int fd, const char* p, std::size_t n);

// Flushes the folder's entries; a file system that cannot flush folders counts as done.
Status fsync_pasta(const std::string& pasta);

}  // namespace zelt
