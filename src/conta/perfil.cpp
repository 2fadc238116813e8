/*
 * Reads and updates the signed-in user's profile row through the REST interface. Each call first
 * gets the access token and user id from the account, which may refresh the session, then filters
 * the "perfis" table by that id.
 */
#include "conta/perfil.hpp"

#include "conta/texto.hpp"

namespace zelt {

namespace {

// The filter of the user's own row; the id is encoded, whatever the session holds.
std::string filtro_do_usuario(const std::string& id) { return "/perfis?usuario_id=eq." + codificar_formulario(id); }

// A missing field, or one that is not a string, becomes JSON null.
json texto_ou_nulo(const json& o, const char* n) {
  auto it = o.find(n);
  return it != o.end() && it->is_string() ? *it : json(nullptr);
}

}  // namespace

bool foto_aceita(const std::optional<std::string>& foto) {
  if (!foto) return true;
  const std::string& f = *foto;
  // The limit counts the whole text, prefix included: 400,000 bytes pass, 400,001 fail.
  return f.size() <= kMaximoFoto && (f.starts_with("data:image/jpeg;base64,") ||
                                     f.starts_with("data:image/png;base64,") || f.starts_with("https://"));
}

ResultadoConta<json> ler_perfil(Conta& conta) {
  auto u = conta.usuario_atual();
  if (!u) return falha(u.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  auto r = requisicao_rest(*cliente, "GET", filtro_do_usuario(u->second) + "&select=nome,foto", std::nullopt, u->first);
  if (!r) return falha(r.erro());
  // A reply that is not a non-empty array whose first element is an object means no row, reported
  // as an empty object rather than as an error.
  if (!r->is_array() || r->empty() || !(*r)[0].is_object()) return json::object();
  const json& linha = (*r)[0];
  return json{{"nome", texto_ou_nulo(linha, "nome")}, {"foto", texto_ou_nulo(linha, "foto")}};
}

ResultadoConta<json> gravar_foto(Conta& conta, const std::optional<std::string>& foto) {
  if (!foto_aceita(foto)) return falha(ErroConta::cancelado("Foto inválida ou grande demais."));
  auto u = conta.usuario_atual();
  if (!u) return falha(u.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  auto r = requisicao_rest(*cliente, "PATCH", filtro_do_usuario(u->second),
                           json{{"foto", foto ? json(*foto) : json(nullptr)}}, u->first);
  if (!r) return falha(r.erro());
  return json(nullptr);
}

}  // namespace zelt
