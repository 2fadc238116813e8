/*
 * Encodes the cloud engine's account data, engine status, project destinations with transfer
 * counts, and backup upload summary as ordered JSON. Optional values are written as null through
 * opcional, not left out, so each record always has the same keys.
 */
#include "comandos/nuvem_json.hpp"

namespace zelt {

namespace {

template <class T>
json_ordenado opcional(const std::optional<T>& v) {
  return v ? json_ordenado(*v) : json_ordenado(nullptr);
}

}  // namespace

json_ordenado para_json(const DadosConta& d) {
  json_ordenado j = json_ordenado::object();
  j["id"] = d.id;
  j["provedor"] = d.provedor;
  j["email"] = d.email;
  j["nome"] = d.nome;
  j["espaco_total"] = opcional(d.espaco_total);
  j["espaco_usado"] = opcional(d.espaco_usado);
  j["foto_url"] = opcional(d.foto_url);
  return j;
}

// Each account is flattened from its nested conta record, and the acesso member of ContaComAcesso
// is added beside those fields.
json_ordenado para_json(const EstadoDaNuvem& e) {
  json_ordenado contas = json_ordenado::array();
  for (const ContaComAcesso& c : e.contas) {
    json_ordenado k = json_ordenado::object();
    k["id"] = c.conta.id;
    k["provedor"] = c.conta.provedor;
    k["email"] = c.conta.email;
    k["nome"] = c.conta.nome;
    k["estado"] = c.conta.estado;
    k["foto"] = c.conta.foto;
    k["acesso"] = c.acesso;
    contas.push_back(std::move(k));
  }
  json_ordenado j = json_ordenado::object();
  j["contas"] = std::move(contas);
  j["credencial"] = e.credencial;
  j["cliente_ok"] = e.cliente_ok;
  j["cliente_msg"] = e.cliente_msg;
  j["arquivo_cliente"] = e.arquivo_cliente;
  j["limite_bps"] = e.limite_bps;
  j["pausa_geral"] = e.pausa_geral;
  return j;
}

// The two lists are encoded independently, with no matching between destinations and counts. An
// empty input yields an empty array.
json_ordenado projeto_para_json(const std::vector<DestinoDoProjeto>& destinos,
                                const std::vector<ContagemDoProjeto>& contagem) {
  json_ordenado ds = json_ordenado::array();
  for (const DestinoDoProjeto& d : destinos) {
    json_ordenado o = json_ordenado::object();
    o["conta"] = d.conta;
    o["pasta_id"] = d.pasta_id;
    o["caminho"] = d.caminho;
    ds.push_back(std::move(o));
  }
  json_ordenado cs = json_ordenado::array();
  for (const ContagemDoProjeto& c : contagem) {
    json_ordenado o = json_ordenado::object();
    o["estado"] = c.estado;
    o["verificacao"] = c.verificacao;
    o["n"] = c.n;
    o["bytes"] = c.bytes;
    o["feitos"] = c.feitos;
    cs.push_back(std::move(o));
  }
  json_ordenado j = json_ordenado::object();
  j["destinos"] = std::move(ds);
  j["contagem"] = std::move(cs);
  return j;
}

// Three members, with the item count first, then the byte total and the path.
json_ordenado para_json(const EnvioDoBackup& e) {
  json_ordenado j = json_ordenado::object();
  j["itens"] = e.itens;
  j["bytes"] = e.bytes;
  j["caminho"] = e.caminho;
  return j;
}

}  // namespace zelt
