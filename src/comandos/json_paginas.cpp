/*
 * Turns the core's drive, destination, readiness-check and job-state records into JSON for the
 * pages. Most encoders build a json_ordenado, so members come out in the order they are assigned
 * here. The ejection reply is the exception: it returns plain json and leaves out any unset
 * optional member. Nested records are encoded by calling the matching para_json for each element.
 * For example, a validation report calls the destination-check encoder, which calls the item
 * encoder. In the job-state encoders, text fields pass through motor::texto_exibivel, while
 * counters are copied as they are.
 */
#include "comandos/json_paginas.hpp"

#include <cmath>

#include "motor/nomes.hpp"

namespace zelt {

// ---- Drives

json_ordenado para_json(const Unidade& u) {
  // Every member is written even when it is empty. The two optionals become null rather than being
  // dropped, so a page always receives the same set of keys for a drive.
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

// The drives keep the list's order, and each one is encoded with para_json(Unidade). The memory,
// system and warning members are copied unchanged.
json_ordenado para_json(const ListaUnidades& l) {
  json_ordenado j = json_ordenado::object();
  json_ordenado us = json_ordenado::array();
  for (const auto& u : l.unidades) us.push_back(para_json(u));
  j["unidades"] = std::move(us);
  j["memoria"] = l.memoria;
  j["sistema"] = l.sistema;
  j["avisos"] = l.avisos;
  return j;
}

// Only resultado and unidade_id are always present. Each optional member appears only when it is
// set, so the key set depends on the case.
json para_json(const RespostaEjecao& r) {
  json j{{"resultado", r.resultado}, {"unidade_id", r.unidade_id}};
  if (r.nome) j["nome"] = *r.nome;
  if (r.motivo) j["motivo"] = *r.motivo;
  if (r.operacoes) j["operacoes"] = *r.operacoes;
  if (r.texto) j["texto"] = *r.texto;
  if (r.avisos) j["avisos"] = *r.avisos;
  if (r.detalhe) j["detalhe"] = *r.detalhe;
  return j;
}

// ---- Attachments

std::string serializar_anexo_guardado(const AnexoGuardado& anexo) {
  // A default json_ordenado starts as null and becomes an object on its first key assignment. The
  // result is always exactly these two members, with id first.
  json_ordenado j;
  j["id"] = anexo.id;
  j["url"] = anexo.url;
  return json_texto(j);
}

// ---- Destinations

json_ordenado para_json(const DestinoBackup& d) {
  json_ordenado j = json_ordenado::object();
  j["id"] = d.id;
  j["unidade_id"] = d.unidade_id;
  j["unidade_nome"] = d.unidade_nome;
  j["caminho"] = d.caminho;
  j["relativo"] = d.relativo;
  j["escolhido_em"] = d.escolhido_em;
  return j;
}

// Only the members that belong to the case in resultado are written. A resultado other than the
// three handled here yields just {"resultado": ...}.
json_ordenado para_json(const RespostaEscolha& r) {
  json_ordenado j = json_ordenado::object();
  j["resultado"] = r.resultado;
  if (r.resultado == "adicionado") {
    j["destino"] = para_json(r.destino);
    j["substituiu"] = r.substituiu;
  } else if (r.resultado == "recusado") {
    j["motivo"] = r.motivo;
  } else if (r.resultado == "outra_unidade") {
    j["token"] = r.token;
    j["pedida"] = r.pedida;
    j["unidade_id"] = r.unidade_id;
    j["unidade_nome"] = r.unidade_nome;
    j["caminho"] = r.caminho;
  }
  return j;
}

// Each destination is encoded with para_json(DestinoBackup) and then gets three flags computed
// from the drive list, the remembered-folder lookup and the destination list itself.
json_ordenado destinos_para_pagina(const std::vector<DestinoBackup>& lista, const std::vector<Unidade>& unidades,
                                   const std::function<std::optional<std::string>(const std::string&)>& relativo_lembrado) {
  json_ordenado r = json_ordenado::array();
  for (const auto& d : lista) {
    auto j = para_json(d);
    // Stays false when no drive in unidades has this id, so a destination whose drive is not
    // listed is shown as disconnected.
    bool ligada = false;
    for (const auto& u : unidades)
      if (u.id == d.unidade_id) {
        ligada = u.conectada;
        break;
      }
    // An empty std::function means no folder is remembered, so lembrado comes out false for every
    // destination.
    auto lembrado = relativo_lembrado ? relativo_lembrado(d.unidade_id) : std::nullopt;
    // The count includes the destination itself, so it is at least 1. With three destinations, two
    // on drive A and one on drive B, both A entries get mesma_unidade true and the B entry gets
    // false. The nested scan is quadratic in the list's length.
    std::size_t mesmos = 0;
    for (const auto& o : lista)
      if (o.unidade_id == d.unidade_id) ++mesmos;
    j["conectada"] = ligada;
    // True only when a folder is remembered for this drive and it equals this destination's
    // relative path exactly.
    j["lembrado"] = lembrado.has_value() && *lembrado == d.relativo;
    j["mesma_unidade"] = mesmos > 1;
    r.push_back(std::move(j));
  }
  return r;
}

// ---- Readiness checks

json_ordenado para_json(const motor::ItemConferencia& i) {
  json_ordenado j = json_ordenado::object();
  j["chave"] = i.chave;
  // The level is written as its text form, not as a number.
  j["nivel"] = motor::texto_do_nivel(i.nivel);
  j["texto"] = i.texto;
  j["detalhe"] = i.detalhe;
  return j;
}

json_ordenado para_json(const motor::ConferenciaDestino& c) {
  json_ordenado j = json_ordenado::object();
  j["destino_id"] = c.destino_id;
  j["unidade_id"] = c.unidade_id;
  j["caminho"] = c.caminho;
  j["estado"] = c.estado;
  json_ordenado itens = json_ordenado::array();
  for (const auto& i : c.itens) itens.push_back(para_json(i));
  j["itens"] = std::move(itens);
  j["necessario"] = c.necessario;
  j["necessario_no_disco"] = c.necessario_no_disco;
  // Free space is null when the check has no value for it.
  j["livre"] = c.livre ? json_ordenado(*c.livre) : json_ordenado(nullptr);
  return j;
}

// The readiness members of r.conferencia are lifted to the top level, beside the source and total
// members.
json_ordenado para_json(const motor::RelatorioDeValidacao& r) {
  json_ordenado j = json_ordenado::object();
  json_ordenado destinos = json_ordenado::array();
  for (const auto& c : r.conferencia.destinos) destinos.push_back(para_json(c));
  j["destinos"] = std::move(destinos);
  j["pronto"] = r.conferencia.pronto;
  j["resumo"] = r.conferencia.resumo;
  json_ordenado origens = json_ordenado::array();
  for (const auto& o : r.origens) {
    json_ordenado x = json_ordenado::object();
    x["id"] = o.unidade.id;
    x["nome_volume"] = o.unidade.nome_volume;
    x["arquivos"] = o.leitura.arquivos;
    x["bytes"] = o.leitura.bytes;
    // Only the sizes of the unreadable and system-file lists are sent, cast to a 64-bit unsigned
    // number.
    x["ilegiveis"] = static_cast<std::uint64_t>(o.leitura.ilegiveis.size());
    x["do_sistema"] = static_cast<std::uint64_t>(o.leitura.do_sistema.size());
    origens.push_back(std::move(x));
  }
  j["origens"] = std::move(origens);
  json_ordenado fora = json_ordenado::array();
  // Each excluded source is reduced to its id and the reason it was left out.
  for (const auto& f : r.origens_fora) {
    json_ordenado x = json_ordenado::object();
    x["id"] = f.id;
    x["motivo"] = f.motivo;
    fora.push_back(std::move(x));
  }
  j["origens_fora"] = std::move(fora);
  j["total_bytes"] = r.total_bytes;
  j["projeto_pasta"] = r.projeto_pasta ? json_ordenado(*r.projeto_pasta) : json_ordenado(nullptr);
  return j;
}

// ---- A job's state

json_ordenado para_json(const motor::EstadoMidia& m) {
  json_ordenado j;
  // Every text member passes through texto_exibivel, while numbers and flags are written
  // unchanged.
  j["origem_id"] = motor::texto_exibivel(m.origem_id);
  j["nome"] = motor::texto_exibivel(m.nome);
  j["apelido"] = motor::texto_exibivel(m.apelido);
  j["id_midia"] = motor::texto_exibivel(m.id_midia);
  j["arquivos"] = m.arquivos;
  j["bytes"] = m.bytes;
  j["validada"] = m.validada;
  j["bytes_feitos"] = m.bytes_feitos;
  j["bytes_total"] = m.bytes_total;
  j["verificados"] = m.verificados;
  j["erros"] = m.erros;
  j["copias"] = m.copias;
  j["atual"] = motor::texto_exibivel(m.atual);
  // Starts as an empty array, so an empty deixados list is sent as [] and not null.
  j["deixados"] = json_ordenado::array();
  for (auto& d : m.deixados) j["deixados"].push_back(motor::texto_exibivel(d));
  return j;
}

json_ordenado para_json(const motor::EstadoDestino& d) {
  json_ordenado j;
  j["destino_id"] = motor::texto_exibivel(d.destino_id);
  j["unidade_id"] = motor::texto_exibivel(d.unidade_id);
  j["nome"] = motor::texto_exibivel(d.nome);
  j["pasta"] = motor::texto_exibivel(d.pasta);
  j["estado"] = d.estado;
  j["motivo"] = motor::texto_exibivel(d.motivo);
  j["arquivos"] = d.arquivos;
  j["bytes"] = d.bytes;
  j["copiados"] = d.copiados;
  j["verificados"] = d.verificados;
  j["erros"] = d.erros;
  j["pendentes"] = d.pendentes;
  j["bytes_feitos"] = d.bytes_feitos;
  return j;
}

json_ordenado para_json(const motor::EstadoBackup& e) {
  json_ordenado j;
  j["id"] = motor::texto_exibivel(e.id);
  j["projeto_id"] = motor::texto_exibivel(e.projeto_id);
  j["pasta_projeto"] = motor::texto_exibivel(e.pasta_projeto);
  j["estado"] = e.estado;
  j["criado"] = motor::texto_exibivel(e.criado);
  j["midias"] = json_ordenado::array();
  for (auto& m : e.midias) j["midias"].push_back(para_json(m));
  j["destinos"] = json_ordenado::array();
  for (auto& d : e.destinos) j["destinos"].push_back(para_json(d));
  j["falhas"] = json_ordenado::array();
  // Each failure becomes an array of its first four texts, taken by index 0 to 3, each in display
  // form.
  for (auto& f : e.falhas)
    j["falhas"].push_back({motor::texto_exibivel(f[0]), motor::texto_exibivel(f[1]),
                           motor::texto_exibivel(f[2]), motor::texto_exibivel(f[3])});
  j["arquivos"] = e.arquivos;
  j["copiados"] = e.copiados;
  j["verificados"] = e.verificados;
  j["erros"] = e.erros;
  // A non-finite speed (NaN or infinity) is written as null, because JSON has no number for it.
  j["velocidade"] = std::isfinite(e.velocidade) ? json_ordenado(e.velocidade) : json_ordenado(nullptr);
  // The ETA is null both when it is absent and when its value is not finite.
  j["eta_s"] = e.eta_s && std::isfinite(*e.eta_s) ? json_ordenado(*e.eta_s) : json_ordenado(nullptr);
  j["atual"] = json_ordenado::array();
  for (auto& a : e.atual) j["atual"].push_back(motor::texto_exibivel(a));
  j["avisos"] = json_ordenado::array();
  for (auto& a : e.avisos) j["avisos"].push_back(motor::texto_exibivel(a));
  j["renomeacoes"] = json_ordenado::array();
  // Each rename carries its own array of disks, each with its connected flag.
  for (auto& r : e.renomeacoes) {
    json_ordenado x;
    x["origem_id"] = motor::texto_exibivel(r.origem_id);
    x["apelido"] = motor::texto_exibivel(r.apelido);
    x["motivo"] = motor::texto_exibivel(r.motivo);
    x["discos"] = json_ordenado::array();
    for (auto& d : r.discos) {
      json_ordenado y;
      y["unidade_id"] = motor::texto_exibivel(d.unidade_id);
      y["nome"] = motor::texto_exibivel(d.nome);
      y["conectado"] = d.conectado;
      y["outro"] = motor::texto_exibivel(d.outro);
      x["discos"].push_back(std::move(y));
    }
    j["renomeacoes"].push_back(std::move(x));
  }
  return j;
}

}  // namespace zelt
