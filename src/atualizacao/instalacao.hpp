// Putting an unpacked package in place of the installed program files. Each file of the package
// moves by rename from the unpacking folder (inside the installation folder, so on the same file
// system) over the installed file of the same path; the installed file is first kept under the
// unpacking folder, so that a failure part of the way puts every replaced file back. Files of the
// installation that the package does not name are left alone. Folders are flushed after the moves.
#pragma once

#include <string>
#include <vector>

#include "atualizacao/pacote.hpp"
#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// Whether the current user may create and rename entries in `pasta`.
bool pasta_gravavel(const std::string& pasta);

// Checks, before anything moves, that every item of the package fits the installation: a file where
// a folder is installed (or the reverse) is refused.
Status conferir_encaixe(Es& es, const std::string& pasta_instalacao, const std::vector<ItemPacote>& itens);

// Moves the items unpacked under `pasta_pacote` into `pasta_instalacao`, keeping the replaced files
// under `pasta_antigos` (an empty folder on the same file system) until every move succeeded. On
// failure every moved file is put back and the error is returned.
Status substituir_arquivos(Es& es, const std::string& pasta_instalacao, const std::string& pasta_pacote,
                           const std::string& pasta_antigos, const std::vector<ItemPacote>& itens);

}  // namespace zelt
