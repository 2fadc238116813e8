/*
 * Backs the transfer page: it reads the queue for display and carries out pause, cancel, resume,
 * retry and clear. An action on one transfer first offers pause or cancel to the registry of
 * running transfers; otherwise it runs an UPDATE guarded by state, then rereads the row to see
 * what happened. A row still marked 'ativa' that no worker has registered is tried again every 10
 * ms until `espera` runs out. Queue-wide pause only writes the `kPausaGeral` flag and asks every
 * running transfer to pause. Resume clears that flag before its UPDATE. `agir_na_fila` tells the
 * engine after any success.
 */
#include "nuvem/controle_fila.hpp"

#include <cerrno>
#include <cstdio>
#include <thread>

#include "nuvem/download.hpp"

namespace zelt {

namespace {

// Rank 0 is running, 1 is every waiting state, 2 is paused or needing the account, 3 is failed,
// and 4 is everything else. Within a rank the higher id comes first, and ?1 caps the row count.
constexpr const char* kOrdemDaFila =
    " FROM transferencias ORDER BY CASE estado WHEN 'ativa' THEN 0 WHEN 'na_fila' THEN 1"
    " WHEN 'aguardando_conexao' THEN 1 WHEN 'aguardando_disco' THEN 1 WHEN 'pausada' THEN 2"
    " WHEN 'requer_autenticacao' THEN 2 WHEN 'erro' THEN 3 ELSE 4 END, id DESC LIMIT ?1";

// The per-transfer statement of an action (?1 id, ?2 time); nothing for an unknown one.
const char* sql_de_uma(const std::string& acao) {
  // Every statement's WHERE clause lists the states its action applies to, and none lists 'ativa'.
  // A row in any other state is left alone, and `agir_em_uma` reads that as nothing changed.
  if (acao == "pausar")
    return "UPDATE transferencias SET estado='pausada', atualizado=?2 WHERE id=?1 AND estado IN "
           "('na_fila','aguardando_conexao','aguardando_disco')";
  if (acao == "cancelar")
    return "UPDATE transferencias SET estado='cancelada', sessao='', atualizado=?2 WHERE id=?1 AND estado IN "
           "('na_fila','aguardando_conexao','aguardando_disco','pausada','erro','requer_autenticacao')";
  if (acao == "retomar")
    return "UPDATE transferencias SET estado='na_fila', proxima=0, atualizado=?2 WHERE id=?1 AND estado='pausada'";
  // Retry also revives a cancelled row and resets attempts and verification, so it is treated as a
  // brand-new transfer.
  if (acao == "tentar")
    return "UPDATE transferencias SET estado='na_fila', erro='', proxima=0, tentativas=0, verificacao='', "
           "atualizado=?2 WHERE id=?1 AND estado IN ('erro','cancelada')";
  return nullptr;
}

// The queue-wide statement of an action (?1 time); nothing for an unknown one.
const char* sql_de_todas(const std::string& acao) {
  if (acao == "retomar")
    return "UPDATE transferencias SET estado='na_fila', proxima=0, atualizado=?1 WHERE estado='pausada'";
  if (acao == "tentar")
    return "UPDATE transferencias SET estado='na_fila', erro='', proxima=0, tentativas=0, verificacao='', "
           "atualizado=?1 WHERE estado='erro'";
  // `?1<>''` only gives this statement the same ?1 time parameter as the other queue-wide ones.
  // The rows deleted are just the finished and cancelled ones.
  if (acao == "limpar") return "DELETE FROM transferencias WHERE estado IN ('concluida','cancelada') AND ?1<>''";
  return nullptr;
}

// Runs a per-transfer statement; the row as it stands afterwards (nothing when it has no row) and
// whether the statement changed it.
struct DepoisDaAcao {
  bool alterada = false;
  std::optional<Transferencia> linha;
};
Resultado<DepoisDaAcao> aplicar_em_uma(FilaNuvem& fila, const char* sql, std::int64_t id, Instante agora) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<DepoisDaAcao> {
    auto q = c.preparar(sql);
    if (!q) return falha(q.erro());
    q->ligar(1, id).ligar(2, rfc3339_local(agora));
    if (auto r = q->executar(); !r) return falha(r.erro());
    DepoisDaAcao d;
    // This counts the UPDATE just run. It is read before the SELECT below, and both happen inside
    // the same connection call.
    d.alterada = c.linhas_alteradas() > 0;
    auto l = c.preparar("SELECT " + std::string(kColunasTransferencia) + " FROM transferencias WHERE id=?1");
    if (!l) return falha(l.erro());
    l->ligar(1, id);
    auto tem = l->passo();
    if (!tem) return falha(tem.erro());
    if (*tem) d.linha = ler_transferencia(*l);
    return d;
  });
}

// The temporary file a stopped download left, removed: a cancelled download starts anew.
void descartar_parte_baixada(MotorNuvem& motor, const Transferencia& t) {
  // Uploads leave no temporary file. ENOENT counts as already removed, so only other failures are
  // logged.
  if (t.tipo == "envio") return;
  for (const std::string& temporario : temporarios_do_download(motor, t)) {
    if (auto r = motor.es().remover(temporario); !r && r.erro().numero != ENOENT)
      std::fprintf(stderr, "[nuvem] o arquivo temporário do download cancelado não foi apagado: %s\n",
                   texto_da_falha(r.erro()).c_str());
  }
}

Status agir_em_uma(MotorNuvem& motor, std::int64_t id, const std::string& acao, std::chrono::milliseconds espera) {
  const char* sql = sql_de_uma(acao);
  if (sql == nullptr) return falha(std::string(kTextoAcaoDesconhecida));
  // Only pause and cancel can reach a running transfer; resume and retry act on the row alone.
  const bool controle = acao == "pausar" || acao == "cancelar";
  const auto limite = std::chrono::steady_clock::now() + espera;
  for (;;) {
    // A running transfer takes the request between two pieces; its worker writes the outcome.
    if (controle && motor.ativas().pedir_controle(id, acao)) return {};
    auto d = aplicar_em_uma(motor.fila(), sql, id, motor.agora());
    if (!d) return falha(d.erro());
    if (d->alterada) {
      // This uses the row as it stands after the cancel, so the temporary names are worked out
      // from its current fields.
      if (acao == "cancelar" && d->linha) descartar_parte_baixada(motor, *d->linha);
      return {};
    }
    // Not in a state the action applies to: nothing to do, unless a worker holds the transfer between
    // its claim and its registration, or between its last piece and its outcome.
    if (!controle || !d->linha || d->linha->estado != "ativa") return {};
    // With the default `espera` of 3 s, this allows roughly 300 rounds of 10 ms before giving up.
    if (std::chrono::steady_clock::now() >= limite)
      return falha(std::string(acao == "pausar" ? "Não foi possível pausar" : "Não foi possível cancelar") +
                   ": a transferência está começando ou terminando agora. Tente de novo.");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Status agir_em_todas(MotorNuvem& motor, const std::string& acao) {
  if (acao == "pausar") {
    if (auto r = gravar_config(motor.fila(), kPausaGeral, "1"); !r) return r;
    // Waiting rows keep their state; only the flag and the running transfers are touched. A false
    // from `pedir_controle` means the transfer is no longer registered and is ignored.
    for (const auto& [id, velocidade] : motor.ativas().listar()) (void)motor.ativas().pedir_controle(id, "pausar");
    return {};
  }
  if (acao == "retomar") {
    // The flag is cleared before the paused rows are re-queued. A failure to write it returns
    // before any row changes.
    if (auto r = gravar_config(motor.fila(), kPausaGeral, "0"); !r) return r;
  }
  return acao_em_todas(motor.fila(), acao, motor.agora());
}

}  // namespace

Status acao_em_todas(FilaNuvem& fila, const std::string& acao, Instante agora) {
  const char* sql = sql_de_todas(acao);
  if (sql == nullptr) return falha(std::string(kTextoAcaoDesconhecida));
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar(sql);
    if (!q) return falha(q.erro());
    q->ligar(1, rfc3339_local(agora));
    return q->executar();
  });
}

Resultado<FilaDaPagina> ler_fila_da_pagina(MotorNuvem& motor) {
  FilaDaPagina f;
  f.ativas = motor.ativas().listar();
  auto itens = motor.fila().com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("SELECT " + std::string(kColunasTransferencia) + kOrdemDaFila);
    if (!q) return falha(q.erro());
    q->ligar(1, static_cast<std::int64_t>(kLimiteItensDaFila));
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) break;
      Transferencia t = ler_transferencia(*q);
      t.sessao.clear();  // an upload address is a credential of its own: it stays here
      f.itens.push_back(std::move(t));
    }
    return {};
  });
  if (!itens) return falha(itens.erro());
  // Groups are read in a second connection call, so items and groups are not one consistent
  // snapshot.
  auto grupos = motor.fila().com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("SELECT id, titulo, tipo, remoto_caminho FROM grupos ORDER BY criado DESC LIMIT ?1");
    if (!q) return falha(q.erro());
    q->ligar(1, static_cast<std::int64_t>(kLimiteGruposDaFila));
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) break;
      f.grupos.push_back({q->texto(0), q->texto(1), q->texto(2), q->texto(3)});
    }
    return {};
  });
  if (!grupos) return falha(grupos.erro());
  f.limite_bps = ler_limite_bps(motor.fila());
  f.pausa_geral = ler_pausa_geral(motor.fila());
  return f;
}

Status agir_na_fila(MotorNuvem& motor, std::optional<std::int64_t> id, const std::string& acao,
                    std::chrono::milliseconds espera) {
  Status r = id ? agir_em_uma(motor, *id, acao, espera) : agir_em_todas(motor, acao);
  // Only a successful action tells the engine; a failure leaves the pages unnotified.
  if (r) motor.avisar();
  return r;
}

Status gravar_limite(MotorNuvem& motor, std::uint64_t bps) {
  return gravar_config(motor.fila(), kLimiteBps, std::to_string(bps));
}

}  // namespace zelt
