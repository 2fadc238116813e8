/*
 * Counts, in one SQL query on the journal's connection, the files of one medium in one job that
 * have no copy marked 'verificado' on the given destination.
 */
#include "motor/backup_na_nuvem.hpp"

namespace zelt::motor {

Resultado<std::int64_t> arquivos_sem_copia_verificada(Diario& diario, const std::string& trabalho,
                                                      const std::string& origem_id, const std::string& destino_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::int64_t> {
    auto q = c.preparar(
        "SELECT count(*) FROM arquivos a WHERE a.trabalho=?1 AND a.origem_id=?2 AND NOT EXISTS(SELECT 1 FROM copias k "
        "WHERE k.trabalho=a.trabalho AND k.origem_id=a.origem_id AND k.rel=a.rel AND k.destino_id=?3 AND "
        "k.estado='verificado')");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id).ligar(3, destino_id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    // A count(*) query yields one row, so the zero branch only covers a step that returns no row.
    return *l ? q->inteiro(0) : std::int64_t{0};
  });
}

}  // namespace zelt::motor
