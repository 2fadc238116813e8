// Which connected drive holds a folder: the drive whose `caminho` lies on the folder's device; of
// several, the one whose mount point is the longest whole-component prefix of the folder's resolved
// path (when none is, the longest mount point; the first on ties). Shared by the readiness checks and
// the destination choice.
#pragma once

#include <string>
#include <vector>

#include "plataforma/es.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

// Whether `montagem` is `caminho` or one of its parent folders, compared as whole components.
bool montagem_contem(std::string montagem, const std::string& caminho);

// Null when the folder does not answer or no connected drive holds it.
const Unidade* unidade_com_a_pasta(Es& es, const std::string& pasta, const std::vector<Unidade>& unidades);

}  // namespace zelt
