/*
 * Answers two questions about a source drive from the journal's record of its newest backup,
 * through copias_do_ultimo_backup, and maps the running job's drives to the descriptions of their
 * busy-drive entries. The boolean passed to that query decides whether a dismissed job counts: the
 * pending check leaves it out and the validated check includes it.
 */
#include "motor/unidades_no_backup.hpp"

#include "unidades/operacoes.hpp"

namespace zelt::motor {

std::optional<std::string> backup_pendente_da_unidade(Diario& diario, const std::string& id) {
  auto c = copias_do_ultimo_backup(diario, id, false);
  // Nothing when the query failed, found no backup, or has every copy verified: 3 of 3 gives
  // nothing, while 2 of 3 gives the sentence.
  if (!c || !*c || (*c)->verificadas >= (*c)->total) return std::nullopt;
  const CopiasDaMidia& m = **c;
  return "O backup de «" + m.nome + "» ainda não foi validado (" + std::to_string(m.verificadas) + " de " +
         std::to_string(m.total) +
         " cópias verificadas). Termine, tente de novo os arquivos com erro ou descarte o backup antes de ejetar.";
}

bool backup_validado_da_unidade(Diario& diario, const std::string& id) {
  auto c = copias_do_ultimo_backup(diario, id, true);
  // A record with zero copies never counts as validated, because total must be above 0.
  return c && *c && (*c)->total > 0 && (*c)->verificadas == (*c)->total;
}

std::map<std::string, std::vector<std::string>> usos_do_trabalho_em_andamento(Diario& diario,
                                                                              const AndamentoBackup& andamento) {
  std::map<std::string, std::vector<std::string>> r;
  auto id = andamento.id_trabalho();
  if (!id) return r;
  auto t = carregar_trabalho(diario, *id);
  if (!t) return r;
  // A drive that is both a source and a destination collects both descriptions under its id.
  for (const auto& m : t->midias) r[m.origem_id].push_back(descricao_copiando(m.nome));
  for (const auto& d : t->destinos) r[d.unidade_id].push_back(DESCRICAO_RECEBENDO);
  return r;
}

}  // namespace zelt::motor
