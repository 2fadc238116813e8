/*
 * Serialises a drive record and a drive list to ordered JSON, with one key per field in a fixed
 * order; optional fields become null when unset.
 */
#include "unidades/unidade.hpp"

namespace zelt {

json_ordenado para_json(const Unidade& u) {
  json_ordenado j = json_ordenado::object();
  j["id"] = u.id;
  j["caminho"] = u.caminho;
  j["montagem"] = u.montagem;
  j["nome_volume"] = u.nome_volume;
  j["sistema_arquivos"] = u.sistema_arquivos;
  j["capacidade"] = u.capacidade;
  j["usado"] = u.usado;
  j["livre"] = u.livre;
  j["somente_leitura"] = u.somente_leitura;
  j["gravavel"] = u.gravavel;
  j["local"] = u.local;
  j["interno"] = u.interno;
  j["removivel"] = u.removivel;
  j["ejetavel"] = u.ejetavel;
  j["protocolo"] = u.protocolo;
  j["fabricante"] = u.fabricante;
  j["modelo"] = u.modelo;
  j["uuid"] = u.uuid;
  j["dispositivo"] = u.dispositivo;
  j["tipo"] = u.tipo;
  j["disco_do_sistema"] = u.disco_do_sistema;
  // An unset file-size limit is written as null rather than a number, so readers can tell it from
  // any real limit.
  j["limite_arquivo"] = u.limite_arquivo ? json_ordenado(*u.limite_arquivo) : json_ordenado(nullptr);
  j["pode_ser_destino"] = u.pode_ser_destino;
  j["motivo_destino"] = u.motivo_destino;
  j["funcao"] = u.funcao;
  j["funcao_auto"] = u.funcao_auto;
  j["funcao_manual"] = u.funcao_manual;
  j["funcao_incerta"] = u.funcao_incerta;
  j["motivo_funcao"] = u.motivo_funcao;
  j["funcoes_possiveis"] = u.funcoes_possiveis;
  j["conectada"] = u.conectada;
  j["desconectada_em"] = u.desconectada_em ? json_ordenado(*u.desconectada_em) : json_ordenado(nullptr);
  j["pode_ejetar"] = u.pode_ejetar;
  j["motivo_ejetar"] = u.motivo_ejetar;
  j["ejetada"] = u.ejetada;
  return j;
}

json_ordenado para_json(const ListaUnidades& l) {
  json_ordenado j = json_ordenado::object();
  json_ordenado us = json_ordenado::array();
  // Each drive goes through the single-drive form, so both outputs share the same keys.
  for (const auto& u : l.unidades) us.push_back(para_json(u));
  j["unidades"] = std::move(us);
  j["memoria"] = l.memoria;
  j["sistema"] = l.sistema;
  j["avisos"] = l.avisos;
  return j;
}

}  // namespace zelt
