// The drive commands of the open studio: a fresh listing of the mount source merged with the studio's
// memory of drives and the roles its "midias" documents chose; the facts each drive of that list shows
// the pages (nickname, backup state from the studio's journal, remembered folder); and the decision
// on an ejection with what the studio knows (its running job, its pending backups, its destinations).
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

// A drive of the list as the pages receive it, besides the record.
struct UnidadeDaPagina {
  json apelido;  // the document's value as it is, null when absent
  bool backup_validado = false;
  std::optional<std::string> backup_pendente;
  std::optional<std::string> pasta_lembrada;  // only when it is a folder now
};

// One entry per drive of the list, in its order. Opens the studio's journal (creating it) to answer
// the backup facts; without it they read as no backup.
std::vector<UnidadeDaPagina> detalhes_para_pagina(Estudio& estudio, const ListagemComFuncao& l);

// The ejection of drive `id` (`confirmado` once the user confirmed), with the process's ejection
// environment (its empty members take the system's) and the studio's knowledge. `erro` of the answer
// set: the ejection broke; `sistema_chamado`: the disk service was asked.
Resultado<RespostaEjecao> ejetar_unidade(Estudio& estudio, const std::string& id, bool confirmado,
                                         AmbienteEjecao ambiente);

}  // namespace zelt
