#include "motor/diario.hpp"

#include <cctype>

#include "comum/tempo.hpp"
#include "motor/sql.hpp"

namespace zelt::motor {

namespace {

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
  PRIMARY KEY (trabalho, origem_id, rel, destino_id)
);
)";

bool igual_sem_caixa(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == '\0';
}

std::mutex& trava_do_slot() {
  static std::mutex m;
  return m;
}
DiarioPtr& slot() {
  static DiarioPtr d;
  return d;
}

Status executar(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string t = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return falha(erro_no_diario(t));
  }
  return {};
}

// Steps 4 to 7 of the open on a fresh connection.
Status preparar_conexao(sqlite3* db) {
  {
    Consulta q(db, "PRAGMA journal_mode=WAL");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    int rc = q.passo();
    if (rc != SQLITE_ROW) return falha(erro_no_diario(q.erro()));
    std::string modo = q.col_texto(0);
    if (!igual_sem_caixa(modo, "wal")) return falha("Diário da cópia sem WAL (" + modo + ").");
  }
  if (auto s = executar(db, "PRAGMA synchronous=FULL;"); !s) return s;
  if (auto s = executar(db, ESQUEMA); !s) return s;
  Consulta q(db, "UPDATE trabalhos SET estado='interrompido', atualizado=?1 WHERE estado='copiando'");
  if (!q.ok()) return falha(erro_no_diario(q.erro()));
  q.texto(1, agora_rfc3339());
  if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
  return {};
}

}  // namespace

std::string erro_no_diario(const std::string& detalhe) { return "Erro no diário da cópia: " + detalhe; }

Resultado<DiarioPtr> abrir_diario_no_arquivo(const std::string& arquivo) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(arquivo.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string t = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return falha("Não foi possível abrir o diário da cópia: " + t);
  }
  sqlite3_busy_timeout(db, 5000);
  if (auto s = preparar_conexao(db); !s) {
    sqlite3_close_v2(db);
    return falha(s.erro());
  }
  return std::make_shared<Diario>(db);
}

Resultado<DiarioPtr> abrir_diario(const std::filesystem::path& pasta_dados) {
  std::lock_guard<std::mutex> trava(trava_do_slot());
  if (slot()) return slot();
  auto r = abrir_diario_no_arquivo((pasta_dados / NOME_DO_DIARIO).string());
  if (!r) return r;
  slot() = r.valor();
  return r;
}

void esquecer_diario_aberto() {
  std::lock_guard<std::mutex> trava(trava_do_slot());
  slot().reset();
}

Resultado<std::optional<std::string>> ultimo_trabalho_do_projeto(Diario& diario, const std::string& projeto_id) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<std::optional<std::string>> {
    // Newest by instant: the local-time texts of different offsets do not sort as instants do.
    Consulta q(db,
               "SELECT id FROM trabalhos WHERE projeto_id=?1 AND estado NOT IN ('descartado','dispensado') "
               "ORDER BY julianday(criado) DESC, criado DESC LIMIT 1");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, projeto_id);
    int rc = q.passo();
    if (rc == SQLITE_ROW) return std::optional<std::string>(q.col_texto(0));
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    return falha(erro_no_diario(q.erro()));
  });
}

Resultado<TrabalhoCarregado> carregar_trabalho(Diario& diario, const std::string& id) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<TrabalhoCarregado> {
    TrabalhoCarregado t;
    {
      Consulta q(db, "SELECT pasta_trabalho FROM trabalhos WHERE id=?1");
      if (!q.ok()) return falha(erro_no_diario(q.erro()));
      q.texto(1, id);
      int rc = q.passo();
      if (rc == SQLITE_DONE) return falha(erro_no_diario(TEXTO_SEM_LINHA));
      if (rc != SQLITE_ROW) return falha(erro_no_diario(q.erro()));
      t.pasta_trabalho = q.col_texto(0);
    }
    {
      Consulta q(db, "SELECT origem_id, nome, apelido, id_midia FROM midias WHERE trabalho=?1 ORDER BY id_midia");
      if (!q.ok()) return falha(erro_no_diario(q.erro()));
      q.texto(1, id);
      int rc;
      while ((rc = q.passo()) == SQLITE_ROW)
        t.midias.push_back({q.col_texto(0), q.col_texto(1), q.col_texto(2), q.col_texto(3), t.pasta_trabalho});
      if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    }
    {
      Consulta q(db,
                 "SELECT destino_id, unidade_id, nome, pasta, relativo FROM destinos WHERE trabalho=?1 "
                 "ORDER BY destino_id");
      if (!q.ok()) return falha(erro_no_diario(q.erro()));
      q.texto(1, id);
      int rc;
      while ((rc = q.passo()) == SQLITE_ROW)
        t.destinos.push_back({q.col_texto(0), q.col_texto(1), q.col_texto(2), q.col_texto(3), q.col_texto(4)});
      if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    }
    return t;
  });
}

Resultado<std::vector<ArquivoDaMidia>> arquivos_da_midia(Diario& diario, const std::string& id,
                                                         const std::string& origem_id) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<std::vector<ArquivoDaMidia>> {
    Consulta q(db, "SELECT rel, bytes, COALESCE(sha,'') FROM arquivos WHERE trabalho=?1 AND origem_id=?2 ORDER BY rel");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, id).texto(2, origem_id);
    std::vector<ArquivoDaMidia> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW) v.push_back({q.col_texto(0), q.col_inteiro(1), q.col_texto(2)});
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

Status mudar_estado_do_trabalho(Diario& diario, const std::string& id, const std::string& estado) {
  std::string agora = agora_rfc3339();
  return diario.com_conexao([&](sqlite3* db) -> Status {
    Consulta q(db, "UPDATE trabalhos SET estado=?2, atualizado=?3 WHERE id=?1");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, id).texto(2, estado).texto(3, agora);
    if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return {};
  });
}

Status gravar_estado_da_copia(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& rel, const std::string& destino_id, const std::string& estado,
                              const std::string& erro, const std::optional<std::string>& sha) {
  std::string agora = agora_rfc3339();
  return diario.com_conexao([&](sqlite3* db) -> Status {
    Consulta q(db,
               "UPDATE copias SET estado=?5, erro=?6, sha=COALESCE(?7, sha), atualizado=?8, "
               "tentativas=tentativas+(CASE WHEN ?5 IN ('gravado','falhou') THEN 1 ELSE 0 END) "
               "WHERE trabalho=?1 AND origem_id=?2 AND rel=?3 AND destino_id=?4");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho).texto(2, origem_id).texto(3, rel).texto(4, destino_id).texto(5, estado).texto(6, erro);
    if (sha) q.texto(7, *sha); else q.nulo(7);
    q.texto(8, agora);
    if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return {};
  });
}

// --- Where media of earlier jobs went ---

DiarioPtr diario_aberto() {
  std::lock_guard<std::mutex> trava(trava_do_slot());
  return slot();
}

Resultado<std::vector<MidiaEmDestino>> destinos_da_midia(Diario& diario, const std::string& origem_id) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<std::vector<MidiaEmDestino>> {
    Consulta q(db,
               "SELECT m.nome, m.apelido, m.id_midia, t.pasta_trabalho, d.pasta FROM midias m "
               "JOIN trabalhos t ON t.id=m.trabalho JOIN destinos d ON d.trabalho=m.trabalho "
               "WHERE m.origem_id=?1 ORDER BY m.trabalho, d.destino_id");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, origem_id);
    std::vector<MidiaEmDestino> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW)
      v.push_back({{origem_id, q.col_texto(0), q.col_texto(1), q.col_texto(2), q.col_texto(3)}, q.col_texto(4)});
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

// --- Journal operations of the commands on existing jobs ---

Resultado<std::int64_t> tornar_falhas_pendentes(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<std::int64_t> {
    Consulta q(db, "UPDATE copias SET estado='pendente', erro='' WHERE trabalho=?1 AND estado='falhou'");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho);
    if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return static_cast<std::int64_t>(sqlite3_changes(db));
  });
}

Resultado<std::vector<CopiaPorTerminar>> copias_nao_terminadas(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<std::vector<CopiaPorTerminar>> {
    Consulta q(db,
               "SELECT origem_id, rel, destino_id FROM copias WHERE trabalho=?1 AND estado IN ('pendente','falhou')");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho);
    std::vector<CopiaPorTerminar> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW) v.push_back({q.col_texto(0), q.col_texto(1), q.col_texto(2)});
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

Status mudar_apelido_da_midia(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& apelido) {
  return diario.com_conexao([&](sqlite3* db) -> Status {
    Consulta q(db, "UPDATE midias SET apelido=?3 WHERE trabalho=?1 AND origem_id=?2");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho).texto(2, origem_id).texto(3, apelido);
    if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return {};
  });
}

Resultado<std::vector<LinhaDaSituacao>> situacao_dos_trabalhos(Diario& diario) {
  return diario.com_conexao([&](sqlite3* db) -> Resultado<std::vector<LinhaDaSituacao>> {
    // Newest by instant, as `ultimo_trabalho_do_projeto` takes it: local-time texts of different
    // offsets do not sort as instants do.
    Consulta q(db,
               "SELECT t.projeto_id, t.id, t.atualizado, COUNT(cp.rel), "
               "COALESCE(SUM(cp.estado='verificado'),0), COALESCE(SUM(cp.estado='gravado'),0), "
               "COALESCE(SUM(cp.estado='falhou'),0), COALESCE(SUM(cp.estado IN ('pendente','gravado')),0) "
               "FROM trabalhos t LEFT JOIN copias cp ON cp.trabalho=t.id "
               "WHERE t.projeto_id<>'' AND t.estado<>'descartado' "
               "AND julianday(t.criado)=(SELECT MAX(julianday(x.criado)) FROM trabalhos x "
               "WHERE x.projeto_id=t.projeto_id AND x.estado<>'descartado') "
               "GROUP BY t.id");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    std::vector<LinhaDaSituacao> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW)
      v.push_back({q.col_texto(0), q.col_texto(1), q.col_texto(2), q.col_inteiro(3), q.col_inteiro(4),
                   q.col_inteiro(5), q.col_inteiro(6), q.col_inteiro(7)});
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

}  // namespace zelt::motor
