/*
 * Encodes Drive items, pages of items and the transfer queue as ordered JSON, and decodes the
 * items a page sends back. opcional and velocidade turn an absent optional or a non-finite speed
 * into null. On input, LeitorDeItem reads one object member by member: a missing member leaves the
 * Item's default, and a wrong type throws ErroArgumento through tipo_invalido. arg_itens applies
 * that reader to each object in the argument list and keeps their order.
 */
#include "comandos/nuvem_itens.hpp"

#include <cmath>
#include <string>

#include "comandos/argumentos.hpp"

namespace zelt {

namespace {

template <class T>
json_ordenado opcional(const std::optional<T>& v) {
  return v ? json_ordenado(*v) : json_ordenado(nullptr);
}

json_ordenado velocidade(double v) { return std::isfinite(v) ? json_ordenado(v) : json_ordenado(nullptr); }

// Always throws, so callers need no return after it. The message names the argument key, the
// command, a description of the value found and the expected type.
[[noreturn]] void tipo_invalido(const Requisicao& req, std::string_view chave, const json& v, std::string_view esperado) {
  throw ErroArgumento{"invalid args `" + std::string(chave) + "` for command `" + req.nome +
                      "`: invalid type: " + descrever_valor(v) + ", expected " + std::string(esperado)};
}

// Reads one member of an item object; absent leaves the default.
struct LeitorDeItem {
  // These are references, so a reader must not outlive the request or the object. arg_itens
  // creates one per object inside its loop.
  const Requisicao& req;
  std::string_view chave;
  const json& o;

  const json* membro(const char* nome) const {
    auto it = o.find(nome);
    return it == o.end() ? nullptr : &*it;
  }
  // A member that is present but null is refused here, because null is not a string. Only the
  // optional overload below accepts null.
  void texto(const char* nome, std::string& destino) const {
    if (const json* v = membro(nome)) {
      if (!v->is_string()) tipo_invalido(req, chave, *v, "a string");
      destino = v->get<std::string>();
    }
  }
  // A null or missing member leaves destino as it was; it does not reset it.
  void texto(const char* nome, std::optional<std::string>& destino) const {
    if (const json* v = membro(nome); v && !v->is_null()) {
      if (!v->is_string()) tipo_invalido(req, chave, *v, "a string");
      destino = v->get<std::string>();
    }
  }
  void logico(const char* nome, bool& destino) const {
    if (const json* v = membro(nome)) {
      if (!v->is_boolean()) tipo_invalido(req, chave, *v, "a boolean");
      destino = v->get<bool>();
    }
  }
  // Accepts an unsigned value, or a signed integer that is not negative. For example, 5 is read,
  // while -1 and 2.5 are refused as "u64".
  void natural(const char* nome, std::optional<std::uint64_t>& destino) const {
    if (const json* v = membro(nome); v && !v->is_null()) {
      if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0))
        tipo_invalido(req, chave, *v, "u64");
      destino = v->get<std::uint64_t>();
    }
  }
};

}  // namespace

json_ordenado para_json(const Item& i) {
  json_ordenado j = json_ordenado::object();
  j["id"] = i.id;
  j["nome"] = i.nome;
  j["pasta"] = i.pasta;
  j["tamanho"] = opcional(i.tamanho);
  j["modificado"] = opcional(i.modificado);
  j["tipo"] = i.tipo;
  j["sha256"] = opcional(i.sha256);
  j["md5"] = opcional(i.md5);
  j["unidade"] = opcional(i.unidade);
  j["pode_adicionar"] = i.pode_adicionar;
  j["pode_baixar"] = i.pode_baixar;
  j["nativo"] = i.nativo;
  j["atalho"] = i.atalho;
  return j;
}

json_ordenado para_json(const std::vector<Item>& itens) {
  json_ordenado a = json_ordenado::array();
  for (const Item& i : itens) a.push_back(para_json(i));
  return a;
}

json_ordenado para_json(const PaginaNuvem& p) {
  json_ordenado j = json_ordenado::object();
  j["itens"] = para_json(p.itens);
  j["proxima"] = opcional(p.proxima);
  return j;
}

json_ordenado para_json(const FilaDaPagina& f) {
  json_ordenado itens = json_ordenado::array();
  for (const Transferencia& t : f.itens) {
    json_ordenado o = json_ordenado::object();
    o["id"] = t.id;
    o["grupo"] = t.grupo;
    o["tipo"] = t.tipo;
    o["conta"] = t.conta;
    o["estado"] = t.estado;
    o["local"] = t.local;
    o["rel"] = t.rel;
    o["nome"] = t.nome;
    o["remoto_id"] = t.remoto_id;
    o["remoto_pai"] = t.remoto_pai;
    o["bytes"] = t.bytes;
    o["feitos"] = t.feitos;
    o["mtime_ms"] = t.mtime_ms;
    o["sha_esperado"] = t.sha_esperado;
    o["sha_local"] = t.sha_local;
    o["sha_remoto"] = t.sha_remoto;
    o["md5_remoto"] = t.md5_remoto;
    o["verificacao"] = t.verificacao;
    o["sessao"] = t.sessao;
    o["erro"] = t.erro;
    o["tentativas"] = t.tentativas;
    o["proxima"] = t.proxima;
    o["atualizado"] = t.atualizado;
    itens.push_back(std::move(o));
  }
  json_ordenado grupos = json_ordenado::array();
  for (const GrupoDaPagina& g : f.grupos) {
    json_ordenado o = json_ordenado::object();
    o["id"] = g.id;
    o["titulo"] = g.titulo;
    o["tipo"] = g.tipo;
    o["caminho"] = g.caminho;
    grupos.push_back(std::move(o));
  }
  // Null when no transfer is active. Otherwise it holds the total speed and each active transfer's
  // own speed.
  json_ordenado ativa = nullptr;
  if (!f.ativas.empty()) {
    double soma = 0;
    json_ordenado por = json_ordenado::object();
    for (const auto& [id, bps] : f.ativas) {
      // The total adds the raw values, so one non-finite speed makes the total null too. For
      // example, {7: 1000, 9: 500} gives velocidade 1500 and por {"7": 1000, "9": 500}, keyed by
      // the decimal id because JSON keys are strings.
      soma += bps;
      por[std::to_string(id)] = velocidade(bps);
    }
    ativa = json_ordenado::object();
    ativa["velocidade"] = velocidade(soma);
    ativa["por"] = std::move(por);
  }
  json_ordenado j = json_ordenado::object();
  j["itens"] = std::move(itens);
  j["grupos"] = std::move(grupos);
  j["ativa"] = std::move(ativa);
  j["limite_bps"] = f.limite_bps;
  j["pausa_geral"] = f.pausa_geral;
  return j;
}

std::vector<Item> arg_itens(const Requisicao& req, std::string_view chave) {
  std::vector<Item> itens;
  for (const json& o : arg_lista_de_objetos(req, chave)) {
    LeitorDeItem l{req, chave, o};
    // A fresh Item is built for each object, so a key missing from one item never carries a value
    // over from the previous one.
    Item i;
    l.texto("id", i.id);
    l.texto("nome", i.nome);
    l.logico("pasta", i.pasta);
    l.natural("tamanho", i.tamanho);
    l.texto("modificado", i.modificado);
    l.texto("tipo", i.tipo);
    l.texto("sha256", i.sha256);
    l.texto("md5", i.md5);
    l.texto("unidade", i.unidade);
    l.logico("pode_adicionar", i.pode_adicionar);
    l.logico("pode_baixar", i.pode_baixar);
    l.logico("nativo", i.nativo);
    l.logico("atalho", i.atalho);
    itens.push_back(std::move(i));
  }
  return itens;
}

}  // namespace zelt
