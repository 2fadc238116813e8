/*
 * Each call first gets an access token and the REST client from the account, and returns their
 * failure unchanged; a REST request then does the work. Listing and creation go straight to the
 * backend. Choosing reuses the listing, so a studio opens only while the backend still lists it
 * for this user.
 */
#include "conta/workspaces.hpp"

#include "conta/texto.hpp"

namespace zelt {

ResultadoConta<json> listar_workspaces(Conta& conta) {
  auto token = conta.token_de_acesso();
  if (!token) return falha(token.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  auto r = requisicao_rest(*cliente, "GET",
                           "/workspaces?select=id,nome_zuduvaz,responsavel,atividade,pais,moeda,fuso,status&order=criado",
                           std::nullopt, *token);
  if (!r) return falha(r.erro());
  return r->is_array() ? std::move(*r) : json::array();
}

ResultadoConta<json> registrar_workspace(Conta& conta, const NovoWorkspace& n) {
  // Only the trimmed copy is tested; the name is sent as typed, untrimmed.
  if (aparar(n.nome_zuduvaz).empty()) return falha(ErroConta::cancelado("Informe o nome do estúdio."));
  auto token = conta.token_de_acesso();
  if (!token) return falha(token.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  json corpo{{"p_nome_zuduvaz", n.nome_zuduvaz}, {"p_responsavel", n.responsavel}, {"p_atividade", n.atividade},
             {"p_pais", n.pais},                 {"p_moeda", n.moeda},             {"p_fuso", n.fuso}};
  auto r = requisicao_rest(*cliente, "POST", "/rpc/criar_workspace", corpo, *token);
  if (!r) return falha(r.erro());
  // The creation RPC must answer with a bare JSON string, which is taken as the new id.
  if (!r->is_string()) return falha(ErroConta::servidor("resposta sem id"));
  return json{{"id", r->get<std::string>()}};
}

Resultado<Ativo, ErroComando> escolher_workspace(Conta& conta, const std::string& id) {
  auto lista = listar_workspaces(conta);
  if (!lista) return Falha<ErroComando>{erro_comando(lista.erro())};
  for (const json& w : *lista) {
    // Entries that are not objects, or that have no text id, are skipped rather than treated as
    // errors.
    if (!w.is_object()) continue;
    auto i = w.find("id");
    if (i == w.end() || !i->is_string() || i->get_ref<const std::string&>() != id) continue;
    auto campo = [&](const char* n) {
      auto it = w.find(n);
      return it != w.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return Ativo{id, campo("nome_zuduvaz"), campo("responsavel"), campo("atividade"), campo("pais"), campo("moeda"), campo("fuso")};
  }
  return Falha<ErroComando>{{"recusado", "Este estúdio não pertence à sua conta."}};
}

}  // namespace zelt
