/*
 * Reads and writes a project's rows in the queue database, each query prepared, bound and stepped
 * inside a FilaNuvem::com_conexao callback, with SQLite's failure text returned as the error.
 * Counts and in-progress checks join transfers to their groups to select by project. One
 * envios_em_andamento overload takes a connection already held; the other borrows the queue's.
 * achar_ou_criar_pasta asks the provider, not the database.
 */
#include "nuvem/projetos.hpp"

namespace zelt {

Resultado<std::vector<DestinoDoProjeto>> destino_do_projeto(FilaNuvem& fila, const std::string& projeto) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<DestinoDoProjeto>> {
    auto q = c.preparar("SELECT conta, pasta_id, caminho FROM destinos_projeto WHERE projeto_id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, projeto);
    std::vector<DestinoDoProjeto> v;
    // passo gives false when the rows run out; an error part way through discards the rows already
    // read.
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) break;
      v.push_back({q->texto(0), q->texto(1), q->texto(2)});
    }
    return v;
  });
}

std::optional<DestinoDoProjeto> destino_na_conta(const std::vector<DestinoDoProjeto>& destinos,
                                                 const std::string& conta) {
  for (const DestinoDoProjeto& d : destinos)
    if (d.conta == conta) return d;
  return std::nullopt;
}

Status gravar_destino_do_projeto(FilaNuvem& fila, const std::string& projeto, const std::string& conta,
                                 const std::string& pasta_id, const std::string& caminho, Instante agora) {
  // The timestamp is formatted once, before the connection is taken, and stored as the row's fifth
  // column.
  const std::string quando = rfc3339_local(agora);
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    // VALUES is positional, so the bound order must match the table's column order; a row that
    // conflicts on the table's keys is replaced.
    auto q = c.preparar("INSERT OR REPLACE INTO destinos_projeto VALUES(?1,?2,?3,?4,?5)");
    if (!q) return falha(q.erro());
    q->ligar(1, projeto).ligar(2, conta).ligar(3, pasta_id).ligar(4, caminho).ligar(5, quando);
    return q->executar();
  });
}

Resultado<std::vector<ContagemDoProjeto>> contagem_do_projeto(FilaNuvem& fila, const std::string& projeto) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<ContagemDoProjeto>> {
    // GROUP BY 1,2 yields one element per (estado, verificacao) pair: three unverified active
    // transfers and one verified finished transfer give two elements.
    auto q = c.preparar(
        "SELECT t.estado, t.verificacao, count(*), sum(t.bytes), sum(t.feitos) FROM transferencias t "
        "JOIN grupos g ON g.id=t.grupo WHERE g.projeto_id=?1 GROUP BY 1,2");
    if (!q) return falha(q.erro());
    q->ligar(1, projeto);
    std::vector<ContagemDoProjeto> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) break;
      v.push_back({q->texto(0), q->texto(1), q->inteiro(2), q->inteiro(3), q->inteiro(4)});
    }
    return v;
  });
}

Resultado<std::int64_t> envios_em_andamento(sqlite::Conexao& c, const std::string& projeto, const std::string& conta) {
  auto q = c.preparar(
      "SELECT count(*) FROM transferencias t JOIN grupos g ON g.id=t.grupo WHERE g.projeto_id=?1 AND t.conta=?2\n"
      "        AND t.estado IN ('na_fila','ativa','aguardando_conexao','pausada','aguardando_disco',"
      "'requer_autenticacao')");
  if (!q) return falha(q.erro());
  q->ligar(1, projeto).ligar(2, conta);
  auto l = q->passo();
  if (!l) return falha(l.erro());
  // count(*) always yields one row; the zero branch only covers a step that returns none.
  return *l ? q->inteiro(0) : std::int64_t{0};
}

Resultado<std::int64_t> envios_em_andamento(FilaNuvem& fila, const std::string& projeto, const std::string& conta) {
  return fila.com_conexao([&](sqlite::Conexao& c) { return envios_em_andamento(c, projeto, conta); });
}

std::string texto_ja_enviando(std::int64_t n) {
  return "Este projeto já está sendo enviado para o Google Drive (" + std::to_string(n) + " arquivo(s) na fila).";
}

ResultadoNuvem<Item> achar_ou_criar_pasta(ProvedorNuvem& provedor, const std::string& pai, const std::string& nome) {
  auto achada = provedor.achar_pasta(pai, nome);
  if (!achada) return falha(achada.erro());
  // The outer result is the call's outcome and the inner optional is whether a folder was found; a
  // folder is created only when none is found.
  if (*achada) return std::move(**achada);
  return provedor.criar_pasta(pai, nome);
}

}  // namespace zelt
