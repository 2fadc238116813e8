/*
 * Implements the browsing calls on top of two stores: the picked-item ids live in the queue
 * database's `liberados` table, reached through the queue's connection, while each Google request
 * first opens the account's provider and passes its failure through `relatar_erro_nuvem` with the
 * engine's clock. Listing the picked root asks Google for each stored id one at a time. Picking
 * runs the consent page with the picker, checks that the same account picked, revokes the
 * account's leases before storing the new tokens, and only then remembers and reads the picked
 * ids.
 */
#include "nuvem/navegacao.hpp"

#include "plataforma/chaveiro.hpp"
#include "conta/texto.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/config_oauth.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/tokens.hpp"

namespace zelt {

// Returns every stored id of the account with no cap; the caller trims the list.
Resultado<std::vector<std::string>> ids_liberados(FilaNuvem& fila, const std::string& conta) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    // Newest first pick first; the row id breaks ties of one second in pick order.
    auto q = c.preparar("SELECT id FROM liberados WHERE conta=?1 ORDER BY criado DESC, rowid DESC");
    if (!q) return falha(q.erro());
    q->ligar(1, conta);
    std::vector<std::string> ids;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(l.erro());
      // `passo` yields false once the rows end; an error part way through drops the ids already
      // read.
      if (!*l) break;
      ids.push_back(q->texto(0));
    }
    return ids;
  });
}

Status guardar_liberados(FilaNuvem& fila, const std::string& conta, const std::vector<std::string>& ids,
                         Instante agora) {
  // Formatted once, so every id of one call gets the same `criado`, and `ids_liberados` then
  // orders them among themselves by rowid.
  const std::string criado = rfc3339_local(agora);
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("INSERT OR IGNORE INTO liberados VALUES(?1,?2,?3)");
    if (!q) return falha(q.erro());
    for (const std::string& id : ids) {
      // One statement is prepared for the whole loop and reset before each id is bound to it.
      q->reiniciar();
      q->ligar(1, conta).ligar(2, id).ligar(3, criado);
      if (auto r = q->executar(); !r) return r;
    }
    return {};
  });
}

Status esquecer_liberado(FilaNuvem& fila, const std::string& conta, const std::string& id) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("DELETE FROM liberados WHERE conta=?1 AND id=?2");
    if (!q) return falha(q.erro());
    q->ligar(1, conta).ligar(2, id);
    return q->executar();
  });
}

Resultado<std::vector<Item>> raizes_da_conta(MotorNuvem& motor, const std::string& conta) {
  auto provedor = abrir_provedor_da_conta(motor, conta);
  if (!provedor) return falha(provedor.erro());
  auto r = (*provedor)->raizes();
  if (!r) return falha(relatar_erro_nuvem(motor.fila(), conta, r.erro(), motor.agora()));
  return std::move(*r);
}

Resultado<PaginaNuvem> listar_na_conta(MotorNuvem& motor, const std::string& conta, const std::string& pasta,
                                       const std::optional<std::string>& pagina,
                                       const std::optional<std::string>& busca) {
  auto provedor = abrir_provedor_da_conta(motor, conta);
  if (!provedor) return falha(provedor.erro());
  // A search of only white space trims to empty and so lists the folder `pasta` instead.
  const std::string texto = busca ? aparar(*busca) : std::string();
  // With search text, the search covers the whole account even when `pasta` is the picked root.
  if (texto.empty() && pasta == kRaizLiberados) {
    auto ids = ids_liberados(motor.fila(), conta);
    if (!ids) return falha(ids.erro());
    // Keeps the newest first picks. For example, with 620 stored only the first 500 are queried;
    // the 120 oldest stay stored but are not listed.
    if (ids->size() > kMaximoLiberadosListados) ids->resize(kMaximoLiberadosListados);
    PaginaNuvem p;
    for (const std::string& id : *ids) {
      auto item = (*provedor)->consultar_item(id);
      if (item) {
        p.itens.push_back(std::move(*item));
      } else if (item.erro().tipo == ErroNuvem::Tipo::definitivo) {
        (void)esquecer_liberado(motor.fila(), conta, id);  // gone from the Drive, or no longer ours
      } else {
        return falha(relatar_erro_nuvem(motor.fila(), conta, item.erro(), motor.agora()));
      }
    }
    return p;
  }
  // The same page token goes to either call, so it must come from the same kind of listing.
  auto r = texto.empty() ? (*provedor)->listar(pasta, pagina) : (*provedor)->buscar(texto, pagina);
  if (!r) return falha(relatar_erro_nuvem(motor.fila(), conta, r.erro(), motor.agora()));
  return std::move(*r);
}

Resultado<Item> pasta_na_conta(MotorNuvem& motor, const std::string& conta, const std::string& pai,
                               const std::string& nome) {
  auto provedor = abrir_provedor_da_conta(motor, conta);
  if (!provedor) return falha(provedor.erro());
  auto achada = (*provedor)->achar_pasta(pai, nome);
  if (!achada) return falha(relatar_erro_nuvem(motor.fila(), conta, achada.erro(), motor.agora()));
  // A found folder is returned without creating one; only a miss leads to `criar_pasta`.
  if (*achada) return std::move(**achada);
  auto criada = (*provedor)->criar_pasta(pai, nome);
  if (!criada) return falha(relatar_erro_nuvem(motor.fila(), conta, criada.erro(), motor.agora()));
  return std::move(*criada);
}

Resultado<std::vector<Item>> escolher_na_conta(MotorNuvem& motor, const std::string& conta, const std::string& dica) {
  const AcessoGoogle& google = motor.google();
  auto config = carregar_cliente_oauth(motor.pasta_base(), google);
  if (!config) return falha(config.erro());
  // A full-scope account can already reach every item, so the picker is refused for it.
  if (config->escopo != kEscopoArquivos)
    return falha(std::string("Com acesso completo não é preciso escolher: navegue direto no Drive."));
  const ParesFormulario extra = {{"trigger_onepick", "true"},
                                 {"allow_multiple", "true"},
                                 {"allow_folder_selection", "true"},
                                 {"login_hint", dica}};
  auto autorizado = autorizar_no_navegador(*config, "consent", extra, {}, google);
  if (!autorizado) return falha(autorizado.erro());
  Tokens tokens;
  {
    // Whose picking this was: a client that keeps refreshed tokens in memory only.
    ClienteGoogle cliente(*config, "", std::move(autorizado->cliente_http), autorizado->tokens, google);
    auto dados = cliente.dados_conta();
    if (!dados) return falha(texto_erro_nuvem(dados.erro()));
    // Compares the account id rather than the e-mail; the message names both e-mails so the user
    // can see which account picked.
    if (dados->id != conta)
      return falha("Você escolheu na conta " + dados->email + ". Escolha na mesma conta conectada (" + dica + ").");
    tokens = cliente.tokens();
  }
  if (google.chaveiro == nullptr) return falha(std::string("Cofre do sistema indisponível."));
  // Clients opened with the old tokens stop writing for the account, and are dropped.
  motor.vinculos().revogar(conta);
  // The revoke comes before this write, so no client keeps working with the replaced tokens.
  if (auto g = google.chaveiro->gravar(kServicoNuvem, conta, tokens_para_json(tokens)); !g) return falha(g.erro());
  // Ids come from the redirect: only well-formed Drive ids are kept.
  std::vector<std::string> ids;
  for (const std::string& id : autorizado->escolhidos)
    if (id_drive_valido(id) && ids.size() < kMaximoLiberadosListados) ids.push_back(id);
  if (auto r = guardar_liberados(motor.fila(), conta, ids, motor.agora()); !r) return falha(r.erro());
  auto provedor = abrir_provedor_da_conta(motor, conta);
  if (!provedor) return falha(provedor.erro());
  std::vector<Item> itens;
  for (const std::string& id : ids)
    if (auto item = (*provedor)->consultar_item(id)) itens.push_back(std::move(*item));
  return itens;
}

}  // namespace zelt
