// The JSON the pages receive of the core's records: members in each record's order (typed records),
// and file names that are not valid UTF-8 in their display form. The core never writes a payload;
// the command bodies and the events they send (eventos.hpp) encode with these, so a reply and an
// event of the same record are byte-identical.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arquivos/cofre.hpp"
#include "comum/json.hpp"
#include "motor/andamento.hpp"
#include "motor/conferencia.hpp"
#include "motor/validacao.hpp"
#include "unidades/destinos.hpp"
#include "unidades/ejecao.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

json_ordenado para_json(const Unidade& u);
json_ordenado para_json(const ListaUnidades& l);
// A free map: `resultado`, `unidade_id` and the members of its case.
json para_json(const RespostaEjecao& r);

// {"id": ..., "url": ...} in that order.
std::string serializar_anexo_guardado(const AnexoGuardado& anexo);

json_ordenado para_json(const DestinoBackup& d);
// `resultado` and the members of its case.
json_ordenado para_json(const RespostaEscolha& r);
// The chosen destinations for the pages, with `conectada`, `lembrado` and `mesma_unidade`;
// `relativo_lembrado` gives the relative folder remembered for a drive id.
json_ordenado destinos_para_pagina(const std::vector<DestinoBackup>& lista, const std::vector<Unidade>& unidades,
                                   const std::function<std::optional<std::string>(const std::string&)>& relativo_lembrado);

json_ordenado para_json(const motor::ItemConferencia& i);
json_ordenado para_json(const motor::ConferenciaDestino& c);
// destinos, pronto, resumo, origens, origens_fora, total_bytes, projeto_pasta.
json_ordenado para_json(const motor::RelatorioDeValidacao& r);

json_ordenado para_json(const motor::EstadoMidia& m);
json_ordenado para_json(const motor::EstadoDestino& d);
json_ordenado para_json(const motor::EstadoBackup& e);

}  // namespace zelt
