// The JSON in which Drive items and the queue travel between the native side and the pages, members in
// each record's order.
#pragma once

#include <string_view>
#include <vector>

#include "app/comando.hpp"
#include "comum/json.hpp"
#include "nuvem/controle_fila.hpp"
#include "nuvem/provedor.hpp"

namespace zelt {

// id, nome, pasta, tamanho, modificado, tipo, sha256, md5, unidade, pode_adicionar, pode_baixar,
// nativo, atalho (the optional ones null when absent).
json_ordenado para_json(const Item& i);
json_ordenado para_json(const std::vector<Item>& itens);
// {itens, proxima}.
json_ordenado para_json(const PaginaNuvem& p);
// {itens (the 23 columns of each transfer), grupos [{id, titulo, tipo, caminho}], ativa (null, or
// {velocidade, por: {id: bytes per second}}), limite_bps, pausa_geral}.
json_ordenado para_json(const FilaDaPagina& f);

// The items a page sends back under `chave`: an array of objects with the thirteen keys, each
// optional (a missing one takes its empty value), other keys ignored. A value of the wrong type (null
// only for the nullable ones) refuses the call with the shell's own text (ErroArgumento).
std::vector<Item> arg_itens(const Requisicao& req, std::string_view chave);

}  // namespace zelt
