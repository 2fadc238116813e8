// The Portuguese a transfer's row shows for a failure of a local file: the operating system's own
// words (English, from the C library) never reach the queue or the pages; they go to the log.
#pragma once

#include <string>

#include "plataforma/es.hpp"

namespace zelt {

// "sem espaço no disco", "nome longo demais para este disco", …; the failure's own text when it is
// not a system error. The system's text goes to standard error.
std::string texto_local(const ErroEs& erro);

// The text of a failure of the queue's own database, whose library text goes to the log.
std::string texto_do_banco(const std::string& original);

}  // namespace zelt
