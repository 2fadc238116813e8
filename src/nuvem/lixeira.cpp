/*
 * Trashes Drive items through the account's provider, then removes the queue rows tied to them.
 * mover_para_lixeira_da_conta checks every id first and trashes the items one by one, dropping
 * each one's destinations and picked-item row. Only after every id succeeded does it call
 * limpar_fila_apos_lixeira, whose returned running transfers are then asked to cancel.
 * limpar_fila_apos_lixeira gathers transfer ids through the kDoItem queries, deletes them, and
 * prunes folder rows and groups left empty, all in one transaction.
 */
#include "nuvem/lixeira.hpp"

#include <algorithm>
#include <cstdio>

#include "nuvem/cliente_google.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/navegacao.hpp"

namespace zelt {

namespace {

// The three ways a transfer belongs to a trashed item. The folder test compares the relative path's
// beginning exactly (letter case kept, no wildcards): folder "a_b" never takes "aXb/…" or "A_B/…".
constexpr const char* kDoItem[] = {
    "SELECT t.id FROM transferencias t JOIN grupos g ON g.id=t.grupo WHERE g.remoto_raiz=?1",
    "SELECT id FROM transferencias WHERE remoto_id=?1",
    "SELECT t.id FROM transferencias t JOIN pastas_remotas p ON p.grupo=t.grupo WHERE p.remoto_id=?1"
    " AND substr(t.rel,1,length(p.rel)+1)=p.rel||'/'",
};

// Binds `id` as the only parameter and runs the statement; a prepare or run error is returned.
Status apagar_por_id(sqlite::Conexao& c, const char* sql, const std::string& id) {
  auto q = c.preparar(sql);
  if (!q) return falha(q.erro());
  q->ligar(1, id);
  return q->executar();
}

}  // namespace

Resultado<std::vector<std::int64_t>> limpar_fila_apos_lixeira(FilaNuvem& fila, const std::vector<std::string>& ids) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::int64_t>> {
    // BEGIN IMMEDIATE takes the write lock at once, so no other writer interleaves between the
    // selects and the deletes; every early return below skips confirmar.
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(tx.erro());
    std::vector<std::int64_t> transferencias;
    for (const std::string& id : ids) {
      for (const char* sql : kDoItem) {
        auto q = c.preparar(sql);
        if (!q) return falha(q.erro());
        q->ligar(1, id);
        for (;;) {
          auto l = q->passo();
          if (!l) return falha(l.erro());
          if (!*l) break;
          transferencias.push_back(q->inteiro(0));
        }
      }
    }
    // One transfer can match several queries or ids, so the list is sorted and deduplicated: {7,
    // 3, 7} becomes {3, 7}.
    std::sort(transferencias.begin(), transferencias.end());
    transferencias.erase(std::unique(transferencias.begin(), transferencias.end()), transferencias.end());
    std::vector<std::int64_t> ativas;
    auto estado = c.preparar("SELECT estado FROM transferencias WHERE id=?1");
    if (!estado) return falha(estado.erro());
    auto apagar = c.preparar("DELETE FROM transferencias WHERE id=?1");
    if (!apagar) return falha(apagar.erro());
    for (std::int64_t t : transferencias) {
      estado->reiniciar();
      estado->ligar(1, t);
      // A failed state read only skips the running check for that transfer; the delete still runs.
      if (auto l = estado->passo(); l && *l && estado->texto(0) == "ativa") ativas.push_back(t);
      // Reset right after reading, so no read stays open on the row about to be deleted.
      estado->reiniciar();
      apagar->reiniciar();
      apagar->ligar(1, t);
      if (auto r = apagar->executar(); !r) return falha(r.erro());
    }
    for (const std::string& id : ids)
      if (auto r = apagar_por_id(c, "DELETE FROM pastas_remotas WHERE remoto_id=?1", id); !r) return falha(r.erro());
    // Runs after the transfer deletes, so the folder rows and groups whose last transfer just went
    // are pruned too.
    if (auto r = c.executar("DELETE FROM pastas_remotas WHERE grupo NOT IN (SELECT DISTINCT grupo FROM transferencias)");
        !r)
      return falha(r.erro());
    if (auto r = c.executar("DELETE FROM grupos WHERE id NOT IN (SELECT DISTINCT grupo FROM transferencias)"); !r)
      return falha(r.erro());
    if (auto r = tx->confirmar(); !r) return falha(r.erro());
    return ativas;
  });
}

Resultado<std::uint64_t> mover_para_lixeira_da_conta(MotorNuvem& motor, const std::string& conta,
                                                     const std::vector<std::string>& ids) {
  for (const std::string& id : ids)
    if (!id_drive_valido(id)) return falha(std::string(kTextoIdInvalido));
  auto provedor = abrir_provedor_da_conta(motor, conta);
  if (!provedor) return falha(provedor.erro());
  std::uint64_t n = 0;
  for (const std::string& id : ids) {
    if (auto r = (*provedor)->mover_para_lixeira(id); !r)
      return falha(relatar_erro_nuvem(motor.fila(), conta, r.erro(), motor.agora()));
    (void)motor.fila().com_conexao([&](sqlite::Conexao& c) -> Status {
      auto q = c.preparar("DELETE FROM destinos_projeto WHERE conta=?1 AND pasta_id=?2");
      if (!q) return falha(q.erro());
      q->ligar(1, conta).ligar(2, id);
      return q->executar();
    });
    (void)esquecer_liberado(motor.fila(), conta, id);
    ++n;
  }
  auto ativas = limpar_fila_apos_lixeira(motor.fila(), ids);
  if (!ativas) return falha(ativas.erro());
  for (std::int64_t t : *ativas) (void)motor.ativas().pedir_controle(t, "cancelar");
  std::fprintf(stderr, "[nuvem] %llu item(ns) movido(s) para a lixeira do Google Drive (histórico removido)\n",
               static_cast<unsigned long long>(n));
  return n;
}

}  // namespace zelt
