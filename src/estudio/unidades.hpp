// The drive commands of the open studio: a fresh listing of the mount source merged with the studio's
// memory of drives and the roles its "midias" documents chose; what the list shows of each drive
// besides its record (nickname, backup state from the studio's journal, remembered folder); and the
// decision on an ejection with what the studio knows (its running job, pending backups, destinations).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "estudio/estudio.hpp"
#include "unidades/ejecao.hpp"
#include "unidades/funcoes.hpp"

namespace zelt {

// The drive list with roles. The bookkeeping of the memory stays done when the documents fail.
Resultado<ListagemComFuncao> listar_unidades(Estudio& estudio);

// What the drive list shows of a drive besides its record.
struct DetalhesDaUnidade {
  json apelido;  // the document's value as it is, null when absent
  bool backup_validado = false;
  std::optional<std::string> backup_pendente;
  std::optional<std::string> pasta_lembrada;  // only when it is a folder now
};

// One entry per drive of the list, in its order. Opens the studio's journal (creating it) to answer
// the backup facts; without it they read as no backup.
std::vector<DetalhesDaUnidade> detalhes_das_unidades(Estudio& estudio, const ListagemComFuncao& l);

// The ejection of drive `id` (`confirmado` once the user confirmed), with the process's ejection
// environment (its empty members take the system's) and the studio's knowledge. `erro` of the answer
// set: the ejection broke; `sistema_chamado`: the disk service was asked.
Resultado<RespostaEjecao> ejetar_unidade(Estudio& estudio, const std::string& id, bool confirmado,
                                         AmbienteEjecao ambiente);

}  // namespace zelt
