// Where a job and a medium live on a destination, and the two verification manifests a medium leaves
// in the project's folder once every copy of it there is verified: "{id_midia}.sha256" (checksum list
// that the common sha256sum tool checks from the project folder) and "{id_midia}.json", both in the
// hidden folder ".raruziv-backup". Each is written whole under a temporary name, flushed and moved
// over the previous version; a failed write leaves neither its temporary file nor a changed manifest.
#pragma once

#include <string>

#include "comum/resultado.hpp"
#include "motor/diario.hpp"
#include "motor/finalizacao.hpp"

namespace zelt::motor {

inline constexpr const char* PASTA_DOS_MANIFESTOS = ".raruziv-backup";

// The destination folder joined with the project's safe folder name; the destination folder itself
// when the job has no folder name.
std::string pasta_do_trabalho_no_destino(const std::string& pasta_destino, const std::string& pasta_trabalho);
// The medium's folder name on the destinations: the safe form of its nickname, or of its volume name
// when it has none.
std::string pasta_da_midia(const MidiaDoTrabalho& midia);
std::string pasta_da_midia_no_destino(const std::string& pasta_destino, const MidiaDoTrabalho& midia);

// One file of the medium on one destination, as the journal holds it.
struct LinhaDoManifesto {
  std::string rel;
  std::int64_t bytes = 0;
  std::string sha;
  std::string estado;
};

// One line per file, "{sha}  {media folder}/{rel}"; a path with a backslash or a line feed is written
// in the escaped form the checksum tool reads back.
std::string texto_sha256(const MidiaDoTrabalho& midia, const std::vector<LinhaDoManifesto>& linhas);
std::string texto_json(const std::string& trabalho, const MidiaDoTrabalho& midia,
                       const std::vector<LinhaDoManifesto>& linhas, const std::string& conferido_em);

// Writes both manifests when every copy of the medium on that destination is "verificado" (a medium
// without files counts as all verified); success also when nothing was due.
Status gravar_manifesto(Es& es, Diario& diario, const std::string& trabalho, const MidiaDoTrabalho& midia,
                        const std::string& destino_id, const std::string& pasta_destino);

}  // namespace zelt::motor
