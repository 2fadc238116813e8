/*
 * Keeps the cloud transfer queue in one SQLite file. Opening creates or repairs the schema and
 * queues again the rows a stopped process left 'ativa'. `enfileirar` writes a group and its
 * transfers in one transaction. Workers then claim due rows with `reivindicar_transferencia` and
 * record progress, state, retries and final checksums through small UPDATE helpers. Every
 * operation runs inside the queue's `com_conexao` for its own statements only. Rows come back
 * through `ler_transferencia`, whose read order must match `kColunasTransferencia` column for
 * column.
 */
#include "nuvem/fila.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace zelt {

namespace {

// Created only when missing, so that it also repairs an older or damaged file. `contas`.`foto`,
// `transferencias`.`versao_remota`, `transferencias`.`marca_envio` and `transferencias`.`copias_deixadas`
// are added afterwards (ALTER TABLE), each as its table's last column.
constexpr const char* kEsquema = R"(CREATE TABLE IF NOT EXISTS contas(
  id TEXT PRIMARY KEY,
  provedor TEXT NOT NULL,
  email TEXT NOT NULL,
  nome TEXT NOT NULL,
  estado TEXT NOT NULL, -- conectada | requer_autenticacao | desconectada
  criado TEXT NOT NULL,
  atualizado TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS destinos_projeto(
  projeto_id TEXT NOT NULL,
  conta TEXT NOT NULL,
  pasta_id TEXT NOT NULL,
  caminho TEXT NOT NULL,
  atualizado TEXT NOT NULL,
  PRIMARY KEY(projeto_id, conta)
);
CREATE TABLE IF NOT EXISTS grupos(
  id TEXT PRIMARY KEY,
  tipo TEXT NOT NULL,
  titulo TEXT NOT NULL,
  conta TEXT NOT NULL,
  projeto_id TEXT NOT NULL DEFAULT '',
  remoto_raiz TEXT NOT NULL DEFAULT '',
  remoto_caminho TEXT NOT NULL DEFAULT '',
  local_raiz TEXT NOT NULL DEFAULT '',
  criado TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS transferencias(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  grupo TEXT NOT NULL,
  tipo TEXT NOT NULL,
  conta TEXT NOT NULL,
  estado TEXT NOT NULL, -- na_fila | ativa | pausada | aguardando_conexao | aguardando_disco | requer_autenticacao | concluida | erro | cancelada
  local TEXT NOT NULL, -- envio: arquivo local; download: pasta local de destino
  rel TEXT NOT NULL, -- caminho dentro do grupo (pastas criadas conforme o caminho)
  nome TEXT NOT NULL,
  remoto_id TEXT NOT NULL DEFAULT '',
  remoto_pai TEXT NOT NULL DEFAULT '',
  bytes INTEGER NOT NULL,
  feitos INTEGER NOT NULL DEFAULT 0,
  mtime_ms INTEGER NOT NULL DEFAULT 0,
  sha_esperado TEXT NOT NULL DEFAULT '',
  sha_local TEXT NOT NULL DEFAULT '',
  sha_remoto TEXT NOT NULL DEFAULT '',
  md5_remoto TEXT NOT NULL DEFAULT '',
  verificacao TEXT NOT NULL DEFAULT '', -- verificado | sem_verificacao | divergente
  sessao TEXT NOT NULL DEFAULT '',
  erro TEXT NOT NULL DEFAULT '',
  tentativas INTEGER NOT NULL DEFAULT 0,
  proxima INTEGER NOT NULL DEFAULT 0,
  criado TEXT NOT NULL,
  atualizado TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS transferencias_estado ON transferencias(estado, proxima, id);
CREATE TABLE IF NOT EXISTS pastas_remotas(
  grupo TEXT NOT NULL,
  rel TEXT NOT NULL,
  remoto_id TEXT NOT NULL,
  PRIMARY KEY(grupo, rel)
);
CREATE TABLE IF NOT EXISTS config(
  chave TEXT PRIMARY KEY,
  valor TEXT NOT NULL
);
-- Acesso limitado: pastas e arquivos que o usuário escolheu no seletor oficial do Google.
CREATE TABLE IF NOT EXISTS liberados(
  conta TEXT NOT NULL,
  id TEXT NOT NULL,
  criado TEXT NOT NULL,
  PRIMARY KEY(conta, id)
);)";

// Prefixes each name in kColunasTransferencia with the alias and a dot, so "t" turns "id,grupo,…"
// into "t.id,t.grupo,…". With no alias the list is returned as it stands.
std::string colunas_de(std::string_view tabela_alias = "") {
  if (tabela_alias.empty()) return std::string(kColunasTransferencia);
  std::string r;
  std::string_view cs = kColunasTransferencia;
  while (!cs.empty()) {
    std::size_t v = cs.find(',');
    if (!r.empty()) r += ',';
    r += std::string(tabela_alias) + "." + std::string(cs.substr(0, v));
    // The last name has no comma after it, so `find` gives npos and the loop ends right after
    // appending that name.
    if (v == std::string_view::npos) break;
    cs.remove_prefix(v + 1);
  }
  return r;
}

// Prepares `sql`, lets `ligar` bind it and steps it to its end, under the lock.
template <class Ligar>
Status executar(FilaNuvem& fila, std::string_view sql, Ligar ligar) {
  // A failed prepare returns SQLite's error without calling `ligar`. Otherwise the result is
  // whatever the bound statement's execution returns.
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar(sql);
    if (!q) return falha(q.erro());
    ligar(*q);
    return q->executar();
  });
}

// `%` keeps the sign of an instant before the epoch, so a negative remainder is shifted up: -1 ms
// gives 999. The value is padded to three digits, so 42 ms appends "042" to the fourteen-digit
// local seconds.
std::string identificador_do_grupo(Instante t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char mil[8];
  std::snprintf(mil, sizeof mil, "%03lld", static_cast<long long>(ms));
  return formatar_local(t, "%Y%m%d%H%M%S") + mil;
}

}  // namespace

// `floor` rounds toward the past, so an instant half a second before the epoch gives -1, not 0.
std::int64_t segundos_unix(Instante t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

Resultado<std::shared_ptr<FilaNuvem>> abrir_fila_nuvem(const std::string& arquivo) {
  auto aberta = sqlite::abrir_duravel(arquivo);
  // Only the error's text is kept from a failed open.
  if (!aberta) return falha(aberta.erro().texto);
  sqlite::Conexao c = std::move(aberta).valor();
  // The schema script runs first, so the ALTERs below always find their tables. A failure here
  // aborts the open.
  if (auto r = c.executar(kEsquema); !r) return falha(r.erro());
  // Columns added after the first version; each ALTER fails on every open after the one that added it.
  (void)c.executar("ALTER TABLE contas ADD COLUMN foto TEXT NOT NULL DEFAULT ''");
  (void)c.executar("ALTER TABLE transferencias ADD COLUMN versao_remota TEXT NOT NULL DEFAULT ''");
  (void)c.executar("ALTER TABLE transferencias ADD COLUMN marca_envio TEXT NOT NULL DEFAULT ''");
  (void)c.executar("ALTER TABLE transferencias ADD COLUMN copias_deixadas TEXT NOT NULL DEFAULT ''");
  // Runs after the schema and the added columns are in place. Setting proxima=0 makes each such
  // row due at the very next claim. Only `estado` and `proxima` change.
  if (auto r = c.executar("UPDATE transferencias SET estado='na_fila', proxima=0 WHERE estado='ativa'"); !r)
    return falha(r.erro());
  // The connection moves into a queue object whose ownership the callers share.
  return std::make_shared<FilaNuvem>(std::move(c));
}

// Reads by position in kColunasTransferencia's order. A new column must be appended at the same
// place in that list and here, or every later field reads the wrong column.
Transferencia ler_transferencia(const sqlite::Comando& l) {
  Transferencia t;
  int i = 0;
  t.id = l.inteiro(i++);
  t.grupo = l.texto(i++);
  t.tipo = l.texto(i++);
  t.conta = l.texto(i++);
  t.estado = l.texto(i++);
  t.local = l.texto(i++);
  t.rel = l.texto(i++);
  t.nome = l.texto(i++);
  t.remoto_id = l.texto(i++);
  t.remoto_pai = l.texto(i++);
  t.bytes = l.inteiro(i++);
  t.feitos = l.inteiro(i++);
  t.mtime_ms = l.inteiro(i++);
  t.sha_esperado = l.texto(i++);
  t.sha_local = l.texto(i++);
  t.sha_remoto = l.texto(i++);
  t.md5_remoto = l.texto(i++);
  t.verificacao = l.texto(i++);
  t.sessao = l.texto(i++);
  t.erro = l.texto(i++);
  t.tentativas = l.inteiro(i++);
  t.proxima = l.inteiro(i++);
  t.atualizado = l.texto(i++);
  t.versao_remota = l.texto(i++);
  t.marca_envio = l.texto(i++);
  t.copias_deixadas = l.texto(i++);
  return t;
}

Resultado<std::string> enfileirar(FilaNuvem& fila, GrupoFila g, const std::vector<NovaTransferencia>& itens,
                                  Instante agora, const std::function<Status(sqlite::Conexao&)>& condicao) {
  // One timestamp serves as the group's `criado` and as every transfer's `criado` and `atualizado`
  // (?12 is bound once and used twice).
  g.criado = rfc3339_local(agora);
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::string> {
    // The whole transaction runs inside one `com_conexao`, so no other statement of this process
    // interleaves with the check, the id search and the inserts.
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN DEFERRED");
    // Every early return below comes before `confirmar`, so a failure at any step leaves no group
    // and no transfer written.
    if (!tx) return falha(tx.erro());
    // The caller's check sees the queue inside the same transaction as the inserts, so what it
    // verified still holds when the rows go in.
    if (condicao) {
      if (auto ok = condicao(c); !ok) return falha(ok.erro());
    }
    // The millisecond of the enqueue, or the next one nobody took: a second enqueue within the same
    // millisecond must not collide with the first.
    auto existe = c.preparar("SELECT 1 FROM grupos WHERE id=?1");
    if (!existe) return falha(existe.erro());
    // Tries ids from `agora` upward, 1 ms at a time, until one has no row. If the id ending "123"
    // is taken, the one ending "124" is tried next. The loop ends only on a free id or a failed
    // step.
    for (Instante t = agora;; t += std::chrono::milliseconds(1)) {
      g.id = identificador_do_grupo(t);
      // The prepared SELECT is reset before it is bound again, so one statement serves every pass.
      existe->reiniciar();
      existe->ligar(1, g.id);
      auto l = existe->passo();
      if (!l) return falha(l.erro());
      // `*l` is true when the step produced a row, meaning the id is taken.
      if (!*l) break;
    }
    // Positional VALUES: the nine binds must follow the column order of `grupos` in the schema.
    auto grupo = c.preparar("INSERT INTO grupos VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    if (!grupo) return falha(grupo.erro());
    grupo->ligar(1, g.id).ligar(2, g.tipo).ligar(3, g.titulo).ligar(4, g.conta).ligar(5, g.projeto_id);
    grupo->ligar(6, g.remoto_raiz).ligar(7, g.remoto_caminho).ligar(8, g.local_raiz).ligar(9, g.criado);
    if (auto r = grupo->executar(); !r) return falha(r.erro());
    // `estado` is fixed to 'na_fila'. `feitos`, `tentativas`, `proxima` and the other unnamed
    // columns take their defaults, so every new row is due at once.
    auto ins = c.preparar(
        "INSERT INTO transferencias(grupo,tipo,conta,estado,local,rel,nome,remoto_id,bytes,mtime_ms,sha_esperado,"
        "sha_remoto,criado,atualizado)\n"
        "       VALUES(?1,?2,?3,'na_fila',?4,?5,?6,?7,?8,?9,?10,?11,?12,?12)");
    if (!ins) return falha(ins.erro());
    // Rows are inserted in list order, so their AUTOINCREMENT ids follow the list. The claim,
    // which takes the lowest id first, therefore starts them in that order.
    for (const NovaTransferencia& n : itens) {
      ins->reiniciar();
      ins->ligar(1, g.id).ligar(2, n.tipo).ligar(3, g.conta).ligar(4, n.local).ligar(5, n.rel).ligar(6, n.nome);
      ins->ligar(7, n.remoto_id).ligar(8, n.bytes).ligar(9, n.mtime_ms).ligar(10, n.sha_esperado);
      ins->ligar(11, n.sha_remoto).ligar(12, g.criado);
      if (auto r = ins->executar(); !r) return falha(r.erro());
    }
    // The group id is returned only after the commit succeeds.
    if (auto r = tx->confirmar(); !r) return falha(r.erro());
    return g.id;
  });
}

// A missing row and a failed statement both come out as nothing, and callers cannot tell them
// apart.
std::optional<std::string> ler_config(FilaNuvem& fila, const std::string& chave) {
  auto r = fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<std::string>> {
    auto q = c.preparar("SELECT valor FROM config WHERE chave=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, chave);
    auto l = q->passo();
    if (!l) return falha(l.erro());
    if (!*l) return std::optional<std::string>();
    return std::optional<std::string>(q->texto(0));
  });
  // A failure is dropped here, so an unreadable setting reads like an absent one.
  return r ? *r : std::nullopt;
}

// INSERT OR REPLACE on the primary key `chave`, so writing the same key twice keeps only the
// latest value.
Status gravar_config(FilaNuvem& fila, const std::string& chave, const std::string& valor) {
  return executar(fila, "INSERT OR REPLACE INTO config VALUES(?1,?2)",
                  [&](sqlite::Comando& q) { q.ligar(1, chave).ligar(2, valor); });
}

// Every character is checked to be a digit before parsing. "+250000" gives 250000, while "12k",
// "+", "" and twenty nines all give 0; the last exceeds 64 bits and `from_chars` reports it out of
// range.
std::uint64_t numero_de_config(const std::optional<std::string>& texto) {
  if (!texto) return 0;
  std::string_view s = *texto;
  // Only one leading "+" is removed, so "++5" fails the digit check and reads as 0.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint64_t n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return 0;
  return n;
}

// No row, a failure or a non-number all read as 0, which means no limit.
std::uint64_t ler_limite_bps(FilaNuvem& fila) { return numero_de_config(ler_config(fila, kLimiteBps)); }

// Only the exact text "1" pauses; "true" or " 1" do not.
bool ler_pausa_geral(FilaNuvem& fila) { return ler_config(fila, kPausaGeral) == std::optional<std::string>("1"); }

std::optional<Transferencia> reivindicar_transferencia(FilaNuvem& fila, std::int64_t agora) {
  auto r = fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<Transferencia>> {
    // The alias `t` keeps the transfer's `id` and `estado` apart from the `contas` columns of the
    // same names inside the subquery.
    auto q = c.preparar("SELECT " + colunas_de("t") +
                        " FROM transferencias t WHERE t.estado IN ('na_fila','aguardando_conexao','aguardando_disco')"
                        " AND t.proxima<=?1\n"
                        "       AND EXISTS(SELECT 1 FROM contas k WHERE k.id=t.conta AND k.estado='conectada')"
                        // The general pause is read again in the claim itself: a pause set after the
                        // worker's own look at it starts nothing more.
                        "       AND NOT EXISTS(SELECT 1 FROM config WHERE chave=?2 AND valor='1')"
                        " ORDER BY t.id LIMIT 1");
    if (!q) return falha(q.erro());
    q->ligar(1, agora).ligar(2, kPausaGeral);
    auto l = q->passo();
    if (!l) return falha(l.erro());
    if (!*l) return std::optional<Transferencia>();
    // The row is copied out before `reiniciar` releases the SELECT. The UPDATE then runs under the
    // same hold of the connection, so no other claim can take this row between the read and the
    // mark.
    Transferencia t = ler_transferencia(*q);
    q->reiniciar();
    auto u = c.preparar("UPDATE transferencias SET estado='ativa', erro='' WHERE id=?1");
    if (!u) return falha(u.erro());
    u->ligar(1, t.id);
    if (auto e = u->executar(); !e) return falha(e.erro());
    // The returned copy is brought in line with the UPDATE without reading the row again.
    t.estado = "ativa";
    t.erro.clear();
    return std::optional<Transferencia>(std::move(t));
  });
  // A failure is logged and returned as nothing, so to the caller it looks like an empty queue.
  if (!r) {
    std::fprintf(stderr, "[nuvem] a fila não pôde ser lida: %s\n", r.erro().c_str());
    return std::nullopt;
  }
  return std::move(*r);
}

Resultado<std::vector<Transferencia>> conferencias_pendentes(FilaNuvem& fila, std::int64_t agora, int limite) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<Transferencia>> {
    // Earliest `proxima` first: a row that keeps failing is put 15 s ahead each time, so it never
    // keeps the others out of the batch.
    auto q = c.preparar("SELECT " + colunas_de() +
                        " FROM transferencias WHERE verificacao='conferindo' AND proxima<=?1"
                        " ORDER BY proxima, id LIMIT ?2");
    if (!q) return falha(q.erro());
    // `limite` caps the batch (20 by default). Rows past it wait for a later call.
    q->ligar(1, agora).ligar(2, limite);
    std::vector<Transferencia> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) break;
      v.push_back(ler_transferencia(*q));
    }
    return v;
  });
}

// Only `tentativas` changes; `atualizado`, `estado` and `proxima` stay as stored.
Status zerar_tentativas(FilaNuvem& fila, std::int64_t id) {
  return executar(fila, "UPDATE transferencias SET tentativas=0 WHERE id=?1", [&](sqlite::Comando& q) { q.ligar(1, id); });
}

// Leaves `proxima` and `tentativas` untouched, so a row keeps the schedule it had.
Status gravar_estado(FilaNuvem& fila, std::int64_t id, const std::string& estado, const std::string& erro,
                     Instante agora) {
  return executar(fila, "UPDATE transferencias SET estado=?2, erro=?3, atualizado=?4 WHERE id=?1",
                  [&](sqlite::Comando& q) { q.ligar(1, id).ligar(2, estado).ligar(3, erro).ligar(4, rfc3339_local(agora)); });
}

// `proxima` is in Unix seconds (see segundos_unix). The row is not claimed again until a claim's
// `agora` reaches it.
Status reagendar(FilaNuvem& fila, std::int64_t id, const std::string& estado, const std::string& erro,
                 std::int64_t proxima, std::int64_t tentativas, Instante agora) {
  return executar(fila,
                  "UPDATE transferencias SET estado=?2, erro=?3, proxima=?4, tentativas=?5, atualizado=?6 WHERE id=?1",
                  [&](sqlite::Comando& q) {
                    q.ligar(1, id).ligar(2, estado).ligar(3, erro).ligar(4, proxima).ligar(5, tentativas);
                    q.ligar(6, rfc3339_local(agora));
                  });
}

// Writes the outcome of a checksum check together with its retry schedule in one statement, so a
// row waiting for Google's checksum can be put `proxima` seconds ahead with its attempt count.
Status gravar_conferencia(FilaNuvem& fila, std::int64_t id, const std::string& estado, const std::string& verificacao,
                          const std::string& sha_remoto, const std::string& erro, std::int64_t proxima,
                          std::int64_t tentativas, Instante agora) {
  return executar(fila,
                  "UPDATE transferencias SET estado=?2, verificacao=?3, sha_remoto=?4, erro=?5, proxima=?6, "
                  "tentativas=?7, atualizado=?8 WHERE id=?1",
                  [&](sqlite::Comando& q) {
                    q.ligar(1, id).ligar(2, estado).ligar(3, verificacao).ligar(4, sha_remoto).ligar(5, erro);
                    q.ligar(6, proxima).ligar(7, tentativas).ligar(8, rfc3339_local(agora));
                  });
}

// Progress only: `atualizado` is not written, so frequent progress updates leave the row's
// last-change time alone.
Status gravar_feitos(FilaNuvem& fila, std::int64_t id, std::int64_t feitos) {
  return executar(fila, "UPDATE transferencias SET feitos=?2 WHERE id=?1",
                  [&](sqlite::Comando& q) { q.ligar(1, id).ligar(2, feitos); });
}

// The version and the size it names are written together, so `bytes` always matches the recorded
// version.
Status gravar_versao_remota(FilaNuvem& fila, std::int64_t id, const std::string& versao, std::int64_t bytes) {
  return executar(fila, "UPDATE transferencias SET versao_remota=?2, bytes=?3 WHERE id=?1",
                  [&](sqlite::Comando& q) { q.ligar(1, id).ligar(2, versao).ligar(3, bytes); });
}

Status gravar_marca_envio(FilaNuvem& fila, std::int64_t id, const std::string& marca) {
  return executar(fila, "UPDATE transferencias SET marca_envio=?2 WHERE id=?1",
                  [&](sqlite::Comando& q) { q.ligar(1, id).ligar(2, marca); });
}

Status gravar_copias_deixadas(FilaNuvem& fila, std::int64_t id, const std::string& copias) {
  return executar(fila, "UPDATE transferencias SET copias_deixadas=?2 WHERE id=?1",
                  [&](sqlite::Comando& q) { q.ligar(1, id).ligar(2, copias); });
}

// Stores the upload address with the Drive parent it was opened for. finalizar_transferencia
// empties `sessao` again.
Status gravar_sessao_envio(FilaNuvem& fila, std::int64_t id, const std::string& sessao, const std::string& remoto_pai) {
  return executar(fila, "UPDATE transferencias SET sessao=?2, remoto_pai=?3 WHERE id=?1",
                  [&](sqlite::Comando& q) { q.ligar(1, id).ligar(2, sessao).ligar(3, remoto_pai); });
}

// The CASE keeps the stored `remoto_id` when ?7 is empty. `feitos=bytes` copies the row's own
// stored size, so a finished row always reads as complete.
Status finalizar_transferencia(FilaNuvem& fila, std::int64_t id, const Finalizacao& f, Instante agora) {
  return executar(fila,
                  "UPDATE transferencias SET estado=?2, verificacao=?3, sha_local=?4, sha_remoto=?5, md5_remoto=?6, "
                  "remoto_id=CASE WHEN ?7='' THEN remoto_id ELSE ?7 END,\n"
                  "       erro=?8, sessao='', feitos=bytes, atualizado=?9 WHERE id=?1",
                  [&](sqlite::Comando& q) {
                    q.ligar(1, id).ligar(2, f.estado).ligar(3, f.verificacao).ligar(4, f.sha_local);
                    q.ligar(5, f.sha_remoto).ligar(6, f.md5_remoto).ligar(7, f.remoto_id).ligar(8, f.erro);
                    q.ligar(9, rfc3339_local(agora));
                  });
}

// The three columns are read in RaizDoGrupo's field order: remote root, local root, title.
Resultado<std::optional<RaizDoGrupo>> raiz_do_grupo(FilaNuvem& fila, const std::string& grupo) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<RaizDoGrupo>> {
    auto q = c.preparar("SELECT remoto_raiz, local_raiz, titulo FROM grupos WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, grupo);
    auto l = q->passo();
    if (!l) return falha(l.erro());
    if (!*l) return std::optional<RaizDoGrupo>();
    return std::optional<RaizDoGrupo>(RaizDoGrupo{q->texto(0), q->texto(1), q->texto(2)});
  });
}

// As with ler_config, a failed statement and a missing entry both return nothing.
std::optional<std::string> pasta_em_cache(FilaNuvem& fila, const std::string& grupo, const std::string& rel) {
  auto r = fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<std::string>> {
    auto q = c.preparar("SELECT remoto_id FROM pastas_remotas WHERE grupo=?1 AND rel=?2");
    if (!q) return falha(q.erro());
    q->ligar(1, grupo).ligar(2, rel);
    auto l = q->passo();
    if (!l) return falha(l.erro());
    if (!*l) return std::optional<std::string>();
    return std::optional<std::string>(q->texto(0));
  });
  return r ? *r : std::nullopt;
}

// INSERT OR REPLACE on (grupo, rel), so a second write for the same relative folder replaces the
// cached Drive id.
Status guardar_pasta(FilaNuvem& fila, const std::string& grupo, const std::string& rel, const std::string& remoto_id) {
  return executar(fila, "INSERT OR REPLACE INTO pastas_remotas VALUES(?1,?2,?3)",
                  [&](sqlite::Comando& q) { q.ligar(1, grupo).ligar(2, rel).ligar(3, remoto_id); });
}

}  // namespace zelt
