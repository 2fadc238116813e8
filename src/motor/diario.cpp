/*
 * Opens the SQLite journal of the copies and holds every query the engine runs on it. On opening,
 * the schema is created if absent, columns added later are filled into older journals, and jobs a
 * dead process left "copiando" are marked interrupted. Every other function borrows the one
 * connection through `Diario::com_conexao`, prepares its statement, binds by number and wraps any
 * SQLite failure with `erro_no_diario`, so each error reads with the journal's prefix. Reads of
 * many rows go through `cada_linha`. Writes that must land together run inside an explicit
 * transaction.
 */
#include "motor/diario.hpp"

#include "comum/tempo.hpp"

namespace zelt::motor {

namespace {

// Every statement uses IF NOT EXISTS, so running the schema on each opening is harmless for an
// existing journal. Columns missing from older tables are added by `completar_colunas`, not here.
constexpr const char* ESQUEMA = R"(
CREATE TABLE IF NOT EXISTS trabalhos (
  id TEXT PRIMARY KEY,
  criado TEXT NOT NULL,
  atualizado TEXT NOT NULL,
  estado TEXT NOT NULL,
  pasta_trabalho TEXT NOT NULL DEFAULT '',
  projeto_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS trabalhos_projeto ON trabalhos(projeto_id, criado);
CREATE TABLE IF NOT EXISTS midias (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  nome TEXT NOT NULL,
  apelido TEXT NOT NULL,
  id_midia TEXT NOT NULL,
  criado TEXT NOT NULL,
  PRIMARY KEY (trabalho, origem_id)
);
CREATE TABLE IF NOT EXISTS destinos (
  trabalho TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  unidade_id TEXT NOT NULL,
  nome TEXT NOT NULL,
  pasta TEXT NOT NULL,
  relativo TEXT NOT NULL,
  PRIMARY KEY (trabalho, destino_id)
);
CREATE TABLE IF NOT EXISTS pastas (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  rel TEXT NOT NULL,
  PRIMARY KEY (trabalho, origem_id, rel)
);
CREATE TABLE IF NOT EXISTS arquivos (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  rel TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  mtime_ms INTEGER NOT NULL,
  sha TEXT,
  PRIMARY KEY (trabalho, origem_id, rel)
);
CREATE TABLE IF NOT EXISTS copias (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  rel TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  estado TEXT NOT NULL,
  erro TEXT NOT NULL DEFAULT '',
  sha TEXT,
  tentativas INTEGER NOT NULL DEFAULT 0,
  atualizado TEXT NOT NULL,
  PRIMARY KEY (trabalho, origem_id, rel, destino_id)
);
CREATE INDEX IF NOT EXISTS copias_estado ON copias(trabalho, destino_id, estado);
CREATE TABLE IF NOT EXISTS colocacoes (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  rel TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  dispositivo INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha_lido TEXT,
  PRIMARY KEY (trabalho, origem_id, rel, destino_id)
);
CREATE TABLE IF NOT EXISTS avisos (
  trabalho TEXT NOT NULL,
  texto TEXT NOT NULL,
  PRIMARY KEY (trabalho, texto)
);
CREATE TABLE IF NOT EXISTS renomeacoes (
  id INTEGER PRIMARY KEY,
  origem_id TEXT NOT NULL,
  apelido TEXT NOT NULL,
  criado TEXT NOT NULL,
  feita INTEGER NOT NULL DEFAULT 0,
  motivo TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS renomeacoes_destinos (
  renomeacao INTEGER NOT NULL,
  trabalho TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  destino TEXT NOT NULL,
  base TEXT NOT NULL,
  unidade_id TEXT NOT NULL DEFAULT '',
  montagem TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (renomeacao, trabalho, destino_id)
);
CREATE TABLE IF NOT EXISTS renomeacoes_pastas (
  renomeacao INTEGER NOT NULL,
  ordem INTEGER NOT NULL,
  destino TEXT NOT NULL,
  nome_antigo TEXT NOT NULL,
  antigo TEXT NOT NULL,
  novo TEXT NOT NULL,
  existia INTEGER NOT NULL,
  unidade_id TEXT NOT NULL DEFAULT '',
  montagem TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (renomeacao, ordem)
);
CREATE TABLE IF NOT EXISTS renomeacoes_copias (
  renomeacao INTEGER NOT NULL,
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  rel TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  PRIMARY KEY (trabalho, origem_id, rel, destino_id)
);
CREATE TABLE IF NOT EXISTS discos_deixados (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  unidade_id TEXT NOT NULL,
  criado TEXT NOT NULL,
  PRIMARY KEY (trabalho, origem_id, destino_id)
);
CREATE TABLE IF NOT EXISTS copias_deixadas (
  trabalho TEXT NOT NULL,
  origem_id TEXT NOT NULL,
  rel TEXT NOT NULL,
  destino_id TEXT NOT NULL,
  estado TEXT NOT NULL,
  erro TEXT NOT NULL DEFAULT '',
  sha TEXT,
  tentativas INTEGER NOT NULL DEFAULT 0,
  atualizado TEXT NOT NULL,
  PRIMARY KEY (trabalho, origem_id, rel, destino_id)
);
)";

// A column added to a table after journals were written without it: those journals get it. Such are
// `colocacoes`.`sha_lido` (NULL: nothing read yet), the reason a rename stands (`renomeacoes`.`motivo`)
// and the drive of each destination and folder of a rename (empty: found from the job's destinations).
Status completar_coluna(sqlite::Conexao& c, const char* tabela, const char* coluna, const char* definicao) {
  auto q = c.preparar("SELECT 1 FROM pragma_table_info(?1) WHERE name=?2");
  if (!q) return falha(erro_no_diario(q.erro()));
  q->ligar(1, std::string(tabela)).ligar(2, std::string(coluna));
  auto l = q->passo();
  if (!l) return falha(erro_no_diario(l.erro()));
  if (*l) return {};
  // The table, column and definition are pasted into the SQL text, since ALTER TABLE takes no
  // bound parameters. Only the constant names of `completar_colunas` reach it.
  const std::string sql = std::string("ALTER TABLE ") + tabela + " ADD COLUMN " + coluna + " " + definicao;
  if (auto r = c.executar(sql.c_str()); !r) return falha(erro_no_diario(r.erro()));
  return {};
}

// Each entry is table, column and definition. The text columns get an empty default, so rows
// already in an older journal read as '' and need no rewrite.
Status completar_colunas(sqlite::Conexao& c) {
  constexpr const char* texto = "TEXT NOT NULL DEFAULT ''";
  const char* const colunas[][3] = {{"colocacoes", "sha_lido", "TEXT"},
                                    {"renomeacoes", "motivo", texto},
                                    {"renomeacoes_destinos", "unidade_id", texto},
                                    {"renomeacoes_destinos", "montagem", texto},
                                    {"renomeacoes_pastas", "unidade_id", texto},
                                    {"renomeacoes_pastas", "montagem", texto}};
  for (auto& [tabela, coluna, definicao] : colunas)
    if (auto s = completar_coluna(c, tabela, coluna, definicao); !s) return s;
  return {};
}

// Marks the jobs a crash or a kill left "copiando" as interrupted: no runner lives past its process.
Status interromper_os_que_copiavam(sqlite::Conexao& c) {
  // This needs the `trabalhos` table, which is why opening runs it only after the schema.
  auto q = c.preparar("UPDATE trabalhos SET estado='interrompido', atualizado=?1 WHERE estado='copiando'");
  if (!q) return falha(erro_no_diario(q.erro()));
  // Every job that was left interrupted shares the one instant of this opening as its
  // `atualizado`.
  q->ligar(1, agora_rfc3339());
  if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
  return {};
}

// Steps to the end, reading each row with `ler`; the journal's wording on failure.
template <class F>
Status cada_linha(sqlite::Comando& q, F&& ler) {
  for (;;) {
    // `passo` returns an error, no row (the end), or a row for `ler` to read from the statement's
    // current row.
    auto l = q.passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) return {};
    ler(q);
  }
}

}  // namespace

std::string erro_no_diario(const std::string& detalhe) { return "Erro no diário da cópia: " + detalhe; }

// After the switch, the return covers a value outside the four listed, so the function always
// returns some text.
const char* texto_do_estado(EstadoDaCopia e) {
  switch (e) {
    case EstadoDaCopia::pendente: return "pendente";
    case EstadoDaCopia::gravado: return "gravado";
    case EstadoDaCopia::verificado: return "verificado";
    case EstadoDaCopia::falhou: return "falhou";
  }
  return "pendente";
}

// This is the inverse of `texto_do_estado`. Text that names none of the four states gives an empty
// optional rather than a default.
std::optional<EstadoDaCopia> estado_da_copia(std::string_view t) {
  for (auto e : {EstadoDaCopia::pendente, EstadoDaCopia::gravado, EstadoDaCopia::verificado, EstadoDaCopia::falhou})
    if (t == texto_do_estado(e)) return e;
  return std::nullopt;
}

Resultado<DiarioPtr> abrir_diario_no_arquivo(const std::string& arquivo) {
  auto aberta = sqlite::abrir_duravel(arquivo);
  if (!aberta) {
    using Etapa = sqlite::FalhaDeAbertura::Etapa;
    const auto& f = aberta.erro();
    // The stage of failure picks the wording. Failing to open the file and a journal that cannot
    // switch to WAL get their own messages; any other stage gets the journal prefix.
    if (f.etapa == Etapa::abrir) return falha("Não foi possível abrir o diário da cópia: " + f.texto);
    if (f.etapa == Etapa::modo_recusado) return falha("Diário da cópia sem WAL (" + f.texto + ").");
    return falha(erro_no_diario(f.texto));
  }
  sqlite::Conexao c = std::move(aberta).valor();
  // Schema first, then missing columns, then interrupting old jobs. Each step depends on the
  // tables the one before guarantees.
  if (auto r = c.executar(ESQUEMA); !r) return falha(erro_no_diario(r.erro()));
  if (auto r = completar_colunas(c); !r) return falha(r.erro());
  if (auto r = interromper_os_que_copiavam(c); !r) return falha(r.erro());
  return std::make_shared<Diario>(std::move(c));
}

Resultado<std::optional<std::string>> ultimo_trabalho_do_projeto(Diario& diario, const std::string& projeto_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<std::string>> {
    // Newest by instant: the local-time texts of different offsets do not sort as instants do.
    auto q = c.preparar(
        "SELECT id FROM trabalhos WHERE projeto_id=?1 AND estado NOT IN ('descartado','dispensado') "
        "ORDER BY julianday(criado) DESC, criado DESC LIMIT 1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, projeto_id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) return std::optional<std::string>();
    return std::optional<std::string>(q->texto(0));
  });
}

Resultado<TrabalhoCarregado> carregar_trabalho(Diario& diario, const std::string& id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<TrabalhoCarregado> {
    TrabalhoCarregado t;
    {
      auto q = c.preparar("SELECT pasta_trabalho FROM trabalhos WHERE id=?1");
      if (!q) return falha(erro_no_diario(q.erro()));
      q->ligar(1, id);
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      // A job id with no row is an error, not an empty job.
      if (!*l) return falha(erro_no_diario(TEXTO_SEM_LINHA));
      t.pasta_trabalho = q->texto(0);
    }
    {
      auto q = c.preparar("SELECT origem_id, nome, apelido, id_midia FROM midias WHERE trabalho=?1 ORDER BY id_midia");
      if (!q) return falha(erro_no_diario(q.erro()));
      q->ligar(1, id);
      auto r = cada_linha(*q, [&](sqlite::Comando& l) {
        // Each medium carries the job's work folder, read just above, as its last field. Media
        // come in `id_midia` order, and destinations in `destino_id` order.
        t.midias.push_back({l.texto(0), l.texto(1), l.texto(2), l.texto(3), t.pasta_trabalho});
      });
      if (!r) return falha(r.erro());
    }
    {
      auto q = c.preparar(
          "SELECT destino_id, unidade_id, nome, pasta, relativo FROM destinos WHERE trabalho=?1 ORDER BY destino_id");
      if (!q) return falha(erro_no_diario(q.erro()));
      q->ligar(1, id);
      auto r = cada_linha(*q, [&](sqlite::Comando& l) {
        t.destinos.push_back({l.texto(0), l.texto(1), l.texto(2), l.texto(3), l.texto(4)});
      });
      if (!r) return falha(r.erro());
    }
    return t;
  });
}

Resultado<std::vector<ArquivoDaMidia>> arquivos_da_midia(Diario& diario, const std::string& id,
                                                         const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<ArquivoDaMidia>> {
    // A file not yet hashed has NULL `sha`, which is read here as an empty string.
    auto q = c.preparar("SELECT rel, bytes, COALESCE(sha,'') FROM arquivos WHERE trabalho=?1 AND origem_id=?2 ORDER BY rel");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, id).ligar(2, origem_id);
    std::vector<ArquivoDaMidia> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) { v.push_back({l.texto(0), l.inteiro(1), l.texto(2)}); });
    if (!r) return falha(r.erro());
    return v;
  });
}

Status mudar_estado_do_trabalho(Diario& diario, const std::string& id, const std::string& estado) {
  // The timestamp is taken before waiting for the connection, so it marks when the change was
  // asked for.
  std::string agora = agora_rfc3339();
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("UPDATE trabalhos SET estado=?2, atualizado=?3 WHERE id=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, id).ligar(2, estado).ligar(3, agora);
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

Status gravar_estado_da_copia(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& rel, const std::string& destino_id, const std::string& estado,
                              const std::string& erro, const std::optional<std::string>& sha) {
  std::string agora = agora_rfc3339();
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    // COALESCE keeps the stored hash when no new one is bound. `tentativas` grows only on
    // "gravado" or "falhou": pendente→gravado takes it from 0 to 1, and a later gravado→verificado
    // leaves it at 1.
    auto q = c.preparar(
        "UPDATE copias SET estado=?5, erro=?6, sha=COALESCE(?7, sha), atualizado=?8, "
        "tentativas=tentativas+(CASE WHEN ?5 IN ('gravado','falhou') THEN 1 ELSE 0 END) "
        "WHERE trabalho=?1 AND origem_id=?2 AND rel=?3 AND destino_id=?4");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id).ligar(3, rel).ligar(4, destino_id).ligar(5, estado).ligar(6, erro);
    if (sha)
      q->ligar(7, *sha);
    else
      q->ligar_nulo(7);
    q->ligar(8, agora);
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

Status registrar_aviso(Diario& diario, const std::string& trabalho, const std::string& texto) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    // `(trabalho, texto)` is the primary key, so the same warning recorded twice is kept once, and
    // the second insert quietly does nothing.
    auto q = c.preparar("INSERT OR IGNORE INTO avisos(trabalho, texto) VALUES(?1, ?2)");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, texto);
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

Status limpar_avisos(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("DELETE FROM avisos WHERE trabalho=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho);
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

Resultado<std::vector<std::string>> avisos_guardados(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    // Warnings come back by rowid, normally the order in which they were recorded.
    auto q = c.preparar("SELECT texto FROM avisos WHERE trabalho=?1 ORDER BY rowid");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho);
    std::vector<std::string> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) { v.push_back(l.texto(0)); });
    if (!r) return falha(r.erro());
    return v;
  });
}

// --- Where media of earlier jobs went ---

Resultado<std::vector<MidiaEmDestino>> destinos_da_midia(Diario& diario, const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<MidiaEmDestino>> {
    // A row comes out for each earlier job of the medium times each destination of that job. A job
    // with two destinations lists the medium twice, once per destination folder.
    auto q = c.preparar(
        "SELECT m.nome, m.apelido, m.id_midia, t.pasta_trabalho, d.pasta FROM midias m "
        "JOIN trabalhos t ON t.id=m.trabalho JOIN destinos d ON d.trabalho=m.trabalho "
        "WHERE m.origem_id=?1 ORDER BY m.trabalho, d.destino_id");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, origem_id);
    std::vector<MidiaEmDestino> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) {
      v.push_back({{origem_id, l.texto(0), l.texto(1), l.texto(2), l.texto(3)}, l.texto(4)});
    });
    if (!r) return falha(r.erro());
    return v;
  });
}

Resultado<std::optional<CopiasDaMidia>> copias_do_ultimo_backup(Diario& diario, const std::string& origem_id,
                                                                bool dispensados_contam) {
  // Newest by instant: local-time texts of different offsets do not sort as instants do.
  const char* sql = dispensados_contam
                        ? "SELECT m.nome, "
                          "(SELECT COUNT(*) FROM copias c WHERE c.trabalho=t.id AND c.origem_id=?1), "
                          "(SELECT COUNT(*) FROM copias c WHERE c.trabalho=t.id AND c.origem_id=?1 "
                          "AND c.estado='verificado') "
                          "FROM trabalhos t JOIN midias m ON m.trabalho=t.id AND m.origem_id=?1 "
                          "WHERE t.estado NOT IN ('descartado') "
                          "ORDER BY julianday(t.criado) DESC, t.criado DESC LIMIT 1"
                        : "SELECT m.nome, "
                          "(SELECT COUNT(*) FROM copias c WHERE c.trabalho=t.id AND c.origem_id=?1), "
                          "(SELECT COUNT(*) FROM copias c WHERE c.trabalho=t.id AND c.origem_id=?1 "
                          "AND c.estado='verificado') "
                          "FROM trabalhos t JOIN midias m ON m.trabalho=t.id AND m.origem_id=?1 "
                          "WHERE t.estado NOT IN ('descartado','dispensado') "
                          "ORDER BY julianday(t.criado) DESC, t.criado DESC LIMIT 1";
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<CopiasDaMidia>> {
    auto q = c.preparar(sql);
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, origem_id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    // A medium never backed up, or found only in excluded jobs, gives an empty optional, not an
    // error.
    if (!*l) return std::optional<CopiasDaMidia>();
    return std::optional<CopiasDaMidia>(CopiasDaMidia{q->texto(0), q->inteiro(1), q->inteiro(2)});
  });
}

Resultado<std::vector<std::string>> destinos_deixados(Diario& diario, const std::string& trabalho,
                                                      const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    auto q = c.preparar("SELECT destino_id FROM discos_deixados WHERE trabalho=?1 AND origem_id=?2 ORDER BY destino_id");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id);
    std::vector<std::string> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) { v.push_back(l.texto(0)); });
    if (!r) return falha(r.erro());
    return v;
  });
}

// --- Journal operations of the commands on existing jobs ---

Resultado<std::int64_t> tornar_falhas_pendentes(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::int64_t> {
    // The error text is cleared, but `tentativas` keeps its count. The number of rows changed
    // tells the caller how many copies will be tried again.
    auto q = c.preparar("UPDATE copias SET estado='pendente', erro='' WHERE trabalho=?1 AND estado='falhou'");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho);
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    return c.linhas_alteradas();
  });
}

Resultado<std::vector<CopiaPorTerminar>> copias_nao_terminadas(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<CopiaPorTerminar>> {
    // Pending and failed copies come back together, in no set order.
    auto q = c.preparar(
        "SELECT origem_id, rel, destino_id FROM copias WHERE trabalho=?1 AND estado IN ('pendente','falhou')");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho);
    std::vector<CopiaPorTerminar> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) { v.push_back({l.texto(0), l.texto(1), l.texto(2)}); });
    if (!r) return falha(r.erro());
    return v;
  });
}

Status mudar_apelido_da_midia(Diario& diario, const std::vector<std::string>& trabalhos, const std::string& origem_id,
                              const std::string& apelido) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    // BEGIN IMMEDIATE takes the write lock up front. Either the nickname changes in every listed
    // job or, on any failure, in none.
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    for (const auto& trabalho : trabalhos) {
      auto q = c.preparar("UPDATE midias SET apelido=?3 WHERE trabalho=?1 AND origem_id=?2");
      if (!q) return falha(erro_no_diario(q.erro()));
      q->ligar(1, trabalho).ligar(2, origem_id).ligar(3, apelido);
      if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    }
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

Resultado<std::vector<std::string>> trabalhos_da_midia_no_projeto(Diario& diario, const std::string& trabalho,
                                                                  const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    auto q = c.preparar(
        "SELECT t.id FROM trabalhos t JOIN midias m ON m.trabalho=t.id AND m.origem_id=?2 "
        "WHERE t.id=?1 OR (t.estado<>'descartado' AND t.projeto_id<>'' "
        "AND t.projeto_id=(SELECT projeto_id FROM trabalhos WHERE id=?1)) "
        "ORDER BY t.id<>?1, julianday(t.criado), t.id");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id);
    std::vector<std::string> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) { v.push_back(l.texto(0)); });
    if (!r) return falha(r.erro());
    return v;
  });
}

Resultado<std::vector<CopiaVerificada>> copias_verificadas(Diario& diario, const std::string& trabalho,
                                                           const std::string& origem_id, const std::string& destino_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<CopiaVerificada>> {
    // Sizes come from `arquivos`, joined on the three shared key columns. Only copies still
    // "verificado" on this destination are listed.
    auto q = c.preparar(
        "SELECT a.rel, a.bytes FROM copias c JOIN arquivos a USING(trabalho, origem_id, rel) "
        "WHERE c.trabalho=?1 AND c.origem_id=?2 AND c.destino_id=?3 AND c.estado='verificado' ORDER BY a.rel");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id).ligar(3, destino_id);
    std::vector<CopiaVerificada> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) { v.push_back({l.texto(0), l.inteiro(1)}); });
    if (!r) return falha(r.erro());
    return v;
  });
}

Status copias_nao_encontradas(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& destino_id, const std::vector<std::string>& rels,
                              const std::string& erro) {
  // An empty list returns success without touching the journal.
  if (rels.empty()) return {};
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    auto q = c.preparar(
        "UPDATE copias SET estado='falhou', erro=?5, atualizado=?6 WHERE trabalho=?1 AND origem_id=?2 AND "
        "destino_id=?3 AND rel=?4 AND estado='verificado'");
    if (!q) return falha(erro_no_diario(q.erro()));
    const std::string agora = agora_rfc3339();
    for (const auto& rel : rels) {
      // The statement is reset before each bind, so the loop reuses one prepared update.
      q->reiniciar();
      q->ligar(1, trabalho).ligar(2, origem_id).ligar(3, destino_id).ligar(4, rel).ligar(5, erro).ligar(6, agora);
      if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    }
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

Resultado<std::vector<LinhaDaSituacao>> situacao_dos_trabalhos(Diario& diario) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<LinhaDaSituacao>> {
    // Newest by instant, as `ultimo_trabalho_do_projeto` takes it: local-time texts of different
    // offsets do not sort as instants do. Copies a standing rename holds out of "verificado" count as
    // the verified copies they are, as the job's state counts them.
    auto q = c.preparar(
        "SELECT t.projeto_id, t.id, t.atualizado, COUNT(cp.rel), "
        "COALESCE(SUM(cp.estado='verificado'),0), COALESCE(SUM(cp.estado='gravado'),0), "
        "COALESCE(SUM(cp.estado='falhou'),0), COALESCE(SUM(cp.estado IN ('pendente','gravado')),0) "
        "FROM trabalhos t LEFT JOIN (SELECT c.trabalho, c.rel, CASE WHEN c.estado='gravado' AND r.rel IS NOT NULL "
        "THEN 'verificado' ELSE c.estado END AS estado FROM copias c LEFT JOIN renomeacoes_copias r ON "
        "r.trabalho=c.trabalho AND r.origem_id=c.origem_id AND r.rel=c.rel AND r.destino_id=c.destino_id) cp "
        "ON cp.trabalho=t.id "
        "WHERE t.projeto_id<>'' AND t.estado<>'descartado' "
        "AND julianday(t.criado)=(SELECT MAX(julianday(x.criado)) FROM trabalhos x "
        "WHERE x.projeto_id=t.projeto_id AND x.estado<>'descartado') "
        "GROUP BY t.id");
    if (!q) return falha(erro_no_diario(q.erro()));
    std::vector<LinhaDaSituacao> v;
    auto r = cada_linha(*q, [&](sqlite::Comando& l) {
      v.push_back({l.texto(0), l.texto(1), l.texto(2), l.inteiro(3), l.inteiro(4), l.inteiro(5), l.inteiro(6),
                   l.inteiro(7)});
    });
    if (!r) return falha(r.erro());
    return v;
  });
}

}  // namespace zelt::motor
