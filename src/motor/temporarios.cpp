/*
 * Removes the temporary files that unfinished copies leave on a job's destinations, never final
 * files. `remover_temporarios_do_trabalho` matches each unfinished copy to its medium and
 * destination, then removes its temporary names under each place that destination may be found.
 * `remover_temporarios_dos_superados` finds the older jobs of each card in the same project and
 * runs the first on each of them, for that card only.
 */
#include "motor/temporarios.hpp"

#include "motor/executor.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "unidades/nomes.hpp"

namespace zelt::motor {

namespace {

// The older jobs of card `origem_id` in the project of `trabalho` (by creation instant).
Resultado<std::vector<std::string>> anteriores_da_midia(Diario& diario, const std::string& trabalho,
                                                        const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    // Older means created earlier. `julianday` compares the instants, and equal instants fall back
    // to comparing the stored text. A job with an empty `projeto_id` matches nothing.
    auto q = c.preparar(
        "SELECT t.id FROM trabalhos t JOIN midias m ON m.trabalho=t.id AND m.origem_id=?2 "
        "JOIN trabalhos n ON n.id=?1 "
        "WHERE t.id<>?1 AND n.projeto_id<>'' AND t.projeto_id=n.projeto_id "
        "AND (julianday(t.criado) < julianday(n.criado) OR (julianday(t.criado) = julianday(n.criado) AND "
        "t.criado < n.criado)) ORDER BY julianday(t.criado), t.id");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id);
    std::vector<std::string> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      v.push_back(q->texto(0));
    }
  });
}

}  // namespace

std::size_t remover_temporarios_do_trabalho(Es& es, Diario& diario, const std::string& trabalho,
                                            const std::vector<Unidade>& unidades,
                                            const std::optional<std::string>& origem_id) {
  auto t = carregar_trabalho(diario, trabalho);
  // A job or copy list that cannot be read removes nothing and counts zero.
  if (!t) return 0;
  auto copias = copias_nao_terminadas(diario, trabalho);
  if (!copias) return 0;
  std::size_t n = 0;
  for (const auto& c : *copias) {
    if (origem_id && c.origem_id != *origem_id) continue;
    const MidiaDoTrabalho* midia = nullptr;
    for (const auto& m : t->midias)
      if (m.origem_id == c.origem_id) midia = &m;
    const DestinoDoTrabalho* destino = nullptr;
    for (const auto& x : t->destinos)
      if (x.destino_id == c.destino_id) destino = &x;
    // A copy whose medium or destination the job no longer lists is skipped.
    if (!midia || !destino) continue;
    // Example: stored at /media/a/B, with the drive now mounted at /media/b, gives both /media/a/B
    // and /media/b/B. An identical path is not added twice.
    std::vector<std::string> bases{destino->pasta};
    if (const Unidade* u = unidade_conectada(unidades, destino->unidade_id))
      if (auto junta = juntar_na_unidade(u->montagem, destino->relativo); junta && *junta != destino->pasta)
        bases.push_back(*junta);
    for (const auto& base : bases) {
      const std::string final = juntar_caminho(pasta_da_midia_no_destino(base, *midia), c.rel);
      // `ok()` adds one per file actually removed. A missing file adds nothing.
      n += es.remover(juntar_caminho(pasta_mae(final), nome_temporario_da_copia(trabalho, c.origem_id, c.destino_id, c.rel)))
               .ok();
      n += es.remover(caminho_temporario(final)).ok();  // of an earlier version of the program
    }
  }
  return n;
}

std::size_t remover_temporarios_dos_superados(Es& es, Diario& diario, const std::string& trabalho,
                                              const std::vector<Unidade>& unidades,
                                              const std::optional<std::string>& em_andamento) {
  auto t = carregar_trabalho(diario, trabalho);
  if (!t) return 0;
  std::size_t n = 0;
  for (const auto& m : t->midias) {
    auto anteriores = anteriores_da_midia(diario, trabalho, m.origem_id);
    if (!anteriores) continue;
    for (const auto& a : *anteriores)
      if (a != em_andamento) n += remover_temporarios_do_trabalho(es, diario, a, unidades, m.origem_id);
  }
  return n;
}

}  // namespace zelt::motor
