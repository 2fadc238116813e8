/*
 * Reads and writes the stored session record and names the keyring service it is kept under.
 * carregar_sessao fetches the item "sessao" and passes its text to ler_guardado. ler_guardado
 * first refuses any repeated member through a parse callback, then checks the type of each field.
 * texto_do_guardado writes the same shape back with members in a fixed order.
 */
#include "conta/sessao.hpp"

#include <chrono>
#include <set>

#include "comum/json.hpp"
#include "plataforma/chaveiro.hpp"
#include "conta/config_backend.hpp"

namespace zelt {

std::uint64_t agora() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which is clamped to 0 so that the unsigned
  // cast cannot wrap.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string servico_da_conta(std::string_view ambiente) {
  std::string s = "com.dideravarove.zuduvaz.conta";
  // Every environment other than "producao" gets its own name: "teste" gives the base name
  // followed by ".teste".
  if (ambiente != "producao") s += "." + std::string(ambiente);
  return s;
}

std::string servico_da_conta() { return servico_da_conta(config_backend().ambiente); }

json usuario_json(const Usuario& u) {
  return json{{"id", u.id},
              {"email", u.email},
              {"nome", u.nome ? json(*u.nome) : json(nullptr)},
              {"confirmado", u.confirmado}};
}

namespace {

// Refuses objects with a repeated member at any depth: the parser would keep only one of them.
bool sem_membros_repetidos(const std::string& texto) {
  struct Verificador {
    std::vector<std::set<std::string>> pilha;
    bool ok = true;
  } v;
  // Each object pushes a fresh set of keys and pops it at its end, so the same key may appear in
  // sibling or nested objects. Only a repeat within one object clears ok. Returning true keeps
  // every value.
  auto cb = [&v](int, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start: v.pilha.emplace_back(); break;
      case json::parse_event_t::object_end: v.pilha.pop_back(); break;
      case json::parse_event_t::key:
        if (!v.pilha.back().insert(parsed.get<std::string>()).second) v.ok = false;
        break;
      default: break;
    }
    return true;
  };
  try {
    json descartado = json::parse(texto, cb);
    (void)descartado;
  } catch (const json::exception&) {
    // Malformed text is refused here as well, so the parse that follows only ever meets valid
    // JSON.
    return false;
  }
  return v.ok;
}

}  // namespace

std::optional<Guardado> ler_guardado(const std::string& texto) {
  if (!sem_membros_repetidos(texto)) return std::nullopt;
  json j = json::parse(texto, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto r = j.find("renovacao");
  auto u = j.find("usuario");
  auto v = j.find("validada_em");
  // validada_em must be an unsigned integer; a negative or fractional number fails
  // is_number_unsigned and refuses the record.
  if (r == j.end() || !r->is_string() || u == j.end() || !u->is_object() || v == j.end() ||
      !v->is_number_unsigned())
    return std::nullopt;
  Guardado g;
  g.renovacao = r->get<std::string>();
  g.validada_em = v->get<std::uint64_t>();
  auto id = u->find("id");
  auto email = u->find("email");
  if (id == u->end() || !id->is_string() || email == u->end() || !email->is_string()) return std::nullopt;
  g.usuario.id = id->get<std::string>();
  g.usuario.email = email->get<std::string>();
  // A missing or null nome leaves it empty, while any other non-string refuses the whole record.
  if (auto n = u->find("nome"); n != u->end() && !n->is_null()) {
    if (!n->is_string()) return std::nullopt;
    g.usuario.nome = n->get<std::string>();
  }
  if (auto c = u->find("confirmado"); c != u->end()) {
    if (!c->is_boolean()) return std::nullopt;
    g.usuario.confirmado = c->get<bool>();
  }
  return g;
}

std::string texto_do_guardado(const Guardado& g) {
  json_ordenado u;
  u["id"] = g.usuario.id;
  u["email"] = g.usuario.email;
  u["nome"] = g.usuario.nome ? json_ordenado(*g.usuario.nome) : json_ordenado(nullptr);
  u["confirmado"] = g.usuario.confirmado;
  json_ordenado j;
  j["renovacao"] = g.renovacao;
  j["usuario"] = std::move(u);
  j["validada_em"] = g.validada_em;
  return j.dump();
}

std::optional<Guardado> carregar_sessao(Chaveiro& chaveiro) {
  auto r = chaveiro.ler(servico_da_conta(), "sessao");
  // A failed read and an absent item both give nothing, and neither is reported.
  if (!r || !r.valor()) return std::nullopt;
  return ler_guardado(*r.valor());
}

}  // namespace zelt
