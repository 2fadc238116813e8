#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "apoio/filhos.hpp"
#include "apoio/motor_apoio.hpp"
#include "motor/diario.hpp"

namespace zelt::motor {
namespace {

using teste::linhas;
using teste::PastaTemporaria;
using teste::sql;
using teste::valor;

// Turns an open failure into an exception so the test stops.
DiarioPtr abrir(const PastaTemporaria& p) {
  auto r = abrir_diario_no_arquivo((p / NOME_DO_DIARIO).string());
  if (!r) throw std::runtime_error(r.erro());
  return r.valor();
}

// A job row as job creation writes it.
void plantar_trabalho(Diario& d, const std::string& id, const std::string& criado, const std::string& estado,
                      const std::string& projeto) {
  // The working folder is fixed as 'Pasta', and criado fills both criado and atualizado. Values
  // are pasted into the SQL text, so they must not contain a quote.
  sql(d, "INSERT INTO trabalhos VALUES('" + id + "','" + criado + "','" + criado + "','" + estado + "','Pasta','" +
             projeto + "')");
}

TEST(MotorDiario, AberturaNovaEmWalComTabelasIndicesEPragmas) {
  PastaTemporaria p;
  auto d = abrir(p);
  // A fresh file must have WAL, synchronous FULL and a 5000 ms busy timeout in force.
  EXPECT_EQ(valor(*d, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(valor(*d, "PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(valor(*d, "PRAGMA busy_timeout"), "5000");
  // Internal sqlite_ objects are left out; what remains must be exactly these 2 indexes and 14
  // tables, sorted by type then name.
  EXPECT_EQ(linhas(*d, "SELECT type||':'||name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1"),
            (std::vector<std::string>{"index:copias_estado", "index:trabalhos_projeto", "table:arquivos",
                                      "table:avisos", "table:colocacoes", "table:copias", "table:copias_deixadas",
                                      "table:destinos", "table:discos_deixados", "table:midias", "table:pastas",
                                      "table:renomeacoes", "table:renomeacoes_copias", "table:renomeacoes_destinos",
                                      "table:renomeacoes_pastas", "table:trabalhos"}));
  // Columns, defaults and keys as job creation and the engine rely on them.
  sql(*d, "INSERT INTO trabalhos(id, criado, atualizado, estado) VALUES('T-1','c','a','interrompido')");
  // pasta_trabalho and projeto_id default to empty text, so the concatenation gives a lone slash.
  EXPECT_EQ(valor(*d, "SELECT pasta_trabalho||'/'||projeto_id FROM trabalhos"), "/");
  sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) VALUES('T-1','o','r','d','pendente','a')");
  // The copias defaults are an empty erro, zero tentativas and a NULL sha.
  EXPECT_EQ(valor(*d, "SELECT erro||'/'||tentativas||'/'||COALESCE(sha,'NULL') FROM copias"), "/0/NULL");
  // A second row with the same job, origin, rel and destination is refused, and the helper throws.
  EXPECT_THROW(sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
                       "VALUES('T-1','o','r','d','pendente','a')"),
               std::runtime_error);
  // The -wal file sits next to the journal while a connection is open.
  EXPECT_TRUE(std::filesystem::exists(p / (std::string(NOME_DO_DIARIO) + "-wal")));

  // A second open on the same file keeps everything: the schema is created only when missing.
  d.reset();
  auto d2 = abrir(p);
  EXPECT_EQ(valor(*d2, "SELECT COUNT(*) FROM trabalhos"), "1");
  EXPECT_EQ(valor(*d2, "SELECT COUNT(*) FROM copias"), "1");
}

// A journal written before renames kept their reason and drives (and before copies kept what a re-read
// found) gets those columns when opened, its rows kept with the columns' defaults.
TEST(MotorDiario, DiarioAntigoGanhaAsColunasNovas) {
  PastaTemporaria p;
  {
    // Rebuilds four tables in their older form, without the new columns, and leaves a row in three
    // of them.
    auto d = abrir(p);
    for (const char* t : {"colocacoes", "renomeacoes", "renomeacoes_destinos", "renomeacoes_pastas"})
      sql(*d, std::string("DROP TABLE ") + t);
    sql(*d, "CREATE TABLE colocacoes (trabalho TEXT NOT NULL, origem_id TEXT NOT NULL, rel TEXT NOT NULL, destino_id "
            "TEXT NOT NULL, dispositivo INTEGER NOT NULL, inode INTEGER NOT NULL, bytes INTEGER NOT NULL, mtime_ns "
            "INTEGER NOT NULL, PRIMARY KEY (trabalho, origem_id, rel, destino_id))");
    sql(*d, "CREATE TABLE renomeacoes (id INTEGER PRIMARY KEY, origem_id TEXT NOT NULL, apelido TEXT NOT NULL, criado "
            "TEXT NOT NULL, feita INTEGER NOT NULL DEFAULT 0)");
    sql(*d, "CREATE TABLE renomeacoes_destinos (renomeacao INTEGER NOT NULL, trabalho TEXT NOT NULL, destino_id TEXT "
            "NOT NULL, destino TEXT NOT NULL, base TEXT NOT NULL, PRIMARY KEY (renomeacao, trabalho, destino_id))");
    sql(*d, "CREATE TABLE renomeacoes_pastas (renomeacao INTEGER NOT NULL, ordem INTEGER NOT NULL, destino TEXT NOT "
            "NULL, nome_antigo TEXT NOT NULL, antigo TEXT NOT NULL, novo TEXT NOT NULL, existia INTEGER NOT NULL, "
            "PRIMARY KEY (renomeacao, ordem))");
    sql(*d, "INSERT INTO renomeacoes VALUES(1,'o','B','c',0)");
    sql(*d, "INSERT INTO renomeacoes_destinos VALUES(1,'T-1','d-1','Disco','/m/Backups')");
    sql(*d, "INSERT INTO renomeacoes_pastas VALUES(1,0,'Disco','A','/m/Backups/P/A','/m/Backups/P/B',1)");
  }
  auto d = abrir(p);
  // The added columns default to empty text, not NULL; a NULL would turn the whole concatenation
  // into NULL.
  EXPECT_EQ(valor(*d, "SELECT apelido||'|'||motivo FROM renomeacoes"), "B|");
  EXPECT_EQ(valor(*d, "SELECT base||'|'||unidade_id||'|'||montagem FROM renomeacoes_destinos"), "/m/Backups||");
  EXPECT_EQ(valor(*d, "SELECT novo||'|'||unidade_id||'|'||montagem FROM renomeacoes_pastas"), "/m/Backups/P/B||");
  // colocacoes gains sha_lido, and only its presence is checked.
  EXPECT_EQ(valor(*d, "SELECT COUNT(*) FROM pragma_table_info('colocacoes') WHERE name='sha_lido'"), "1");
}

TEST(MotorDiario, SemWalRecusaComOModoRespondido) {
  PastaTemporaria p;
  // A VFS without shared memory cannot grant WAL: SQLite answers the mode it kept.
  std::string uri = "file:" + (p / NOME_DO_DIARIO).string() + "?vfs=unix-none";
  auto r = abrir_diario_no_arquivo(uri);
  ASSERT_FALSE(r);
  // The error text names the mode that SQLite kept.
  EXPECT_EQ(r.erro(), "Diário da cópia sem WAL (delete).");
}

TEST(MotorDiario, ReparoSoDosTrabalhosCopiandoNaReabertura) {
  PastaTemporaria p;
  {
    auto d = abrir(p);
    for (const char* e : {"interrompido", "copiando", "concluido", "descartado", "dispensado"})
      plantar_trabalho(*d, std::string("T-") + e, "2026-01-01T10:00:00-03:00", e, "proj");
    // A second copiando row, with an atualizado that is not a timestamp and with an empty folder
    // and project.
    sql(*d, "INSERT INTO trabalhos VALUES('T-copiando2','2026-01-01T10:00:00-03:00','antes','copiando','','')");
  }
  auto d = abrir(p);
  // Of the five states, only copiando becomes interrompido on reopen.
  EXPECT_EQ(linhas(*d, "SELECT id||':'||estado FROM trabalhos ORDER BY id"),
            (std::vector<std::string>{"T-concluido:concluido", "T-copiando:interrompido",
                                      "T-copiando2:interrompido", "T-descartado:descartado",
                                      "T-dispensado:dispensado", "T-interrompido:interrompido"}));
  // The repaired jobs carry the time of the open; the others keep theirs.
  for (auto& l : linhas(*d, "SELECT id||'|'||atualizado FROM trabalhos")) {
    // Repaired rows must have lost their old atualizado, while the rest keep theirs.
    bool reparado = l.starts_with("T-copiando");
    EXPECT_EQ(l.ends_with("|2026-01-01T10:00:00-03:00") || l.ends_with("|antes"), !reparado) << l;
  }
}

TEST(MotorDiario, TravaEnvenenadaRespondeOTextoEmTodaOperacao) {
  PastaTemporaria p;
  auto d = abrir(p);
  // An exception thrown inside com_conexao passes through to the caller and marks the journal
  // poisoned.
  EXPECT_THROW(d->com_conexao([](sqlite::Conexao&) -> Status { throw std::logic_error("falha interna"); }),
               std::logic_error);
  EXPECT_TRUE(d->envenenado());
  // From then on, each call below answers TEXTO_DIARIO_TRAVADO, whether it is a query or an
  // update.
  auto u = ultimo_trabalho_do_projeto(*d, "p");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.erro(), TEXTO_DIARIO_TRAVADO);
  EXPECT_EQ(carregar_trabalho(*d, "T").erro(), TEXTO_DIARIO_TRAVADO);
  EXPECT_EQ(arquivos_da_midia(*d, "T", "o").erro(), TEXTO_DIARIO_TRAVADO);
  EXPECT_EQ(mudar_estado_do_trabalho(*d, "T", "copiando").erro(), TEXTO_DIARIO_TRAVADO);
  EXPECT_EQ(gravar_estado_da_copia(*d, "T", "o", "r", "d", "gravado", "", std::nullopt).erro(), TEXTO_DIARIO_TRAVADO);
  // A failure returned as a value does not poison.
  auto d2 = abrir(p);
  EXPECT_FALSE(d2->com_conexao([](sqlite::Conexao&) -> Status { return falha("x"); }));
  EXPECT_FALSE(d2->envenenado());
}

TEST(MotorDiario, UltimoTrabalhoDoProjetoPorInstantePulandoDescartadosEDispensados) {
  PastaTemporaria p;
  auto d = abrir(p);
  // Returns the job id, or "(nenhum)" when the project has no eligible job.
  auto ultimo = [&](const std::string& proj) {
    auto r = ultimo_trabalho_do_projeto(*d, proj);
    EXPECT_TRUE(r) << r.erro();
    return r.valor().value_or("(nenhum)");
  };
  EXPECT_EQ(ultimo("p1"), "(nenhum)");
  plantar_trabalho(*d, "T-a", "2026-03-01T10:00:00-03:00", "descartado", "p1");
  plantar_trabalho(*d, "T-b", "2026-03-01T11:00:00-03:00", "dispensado", "p1");
  // Jobs that are descartado or dispensado are skipped, so p1 still has none.
  EXPECT_EQ(ultimo("p1"), "(nenhum)");
  plantar_trabalho(*d, "T-c", "2026-03-01T09:00:00-03:00", "concluido", "p1");
  plantar_trabalho(*d, "T-d", "2026-03-01T09:30:00-03:00", "interrompido", "p1");
  plantar_trabalho(*d, "T-e", "2026-03-02T09:00:00-03:00", "copiando", "p2");
  // T-d at 09:30 beats T-c at 09:00. T-e belongs to p2, and a copiando job is eligible.
  EXPECT_EQ(ultimo("p1"), "T-d");
  // After a change of offset, the later instant can have the smaller text: 12:30 UTC after 12:00 UTC.
  plantar_trabalho(*d, "T-f", "2026-03-01T12:00:00+00:00", "interrompido", "p3");
  plantar_trabalho(*d, "T-g", "2026-03-01T09:30:00-03:00", "interrompido", "p3");
  // T-g at 09:30−03:00 is 12:30 UTC, half an hour after T-f, even though its text sorts lower.
  EXPECT_EQ(ultimo("p3"), "T-g");
  plantar_trabalho(*d, "T-h", "2026-03-01T09:30:00.250-03:00", "concluido", "p3");
  // Fractional seconds count as well: 250 ms later wins, and a concluido job is eligible.
  EXPECT_EQ(ultimo("p3"), "T-h");
  EXPECT_EQ(ultimo("p2"), "T-e");
}

TEST(MotorDiario, CarregarTrabalhoOrdenaPorIdDeMidiaEDestino) {
  PastaTemporaria p;
  auto d = abrir(p);
  plantar_trabalho(*d, "T-1", "2026-03-01T10:00:00-03:00", "interrompido", "p1");
  sql(*d, "INSERT INTO midias VALUES('T-1','v-b','CARTAO B','','C-20260301-02-BBBB','x'),"
          "('T-1','v-a','CARTAO A','Câmera A','C-20260301-01-AAAA','x')");
  sql(*d, "INSERT INTO destinos VALUES('T-1','d-2-x','v-2','HD 2','/m/2/B','B'),('T-1','d-1-x','v-1','HD 1','/m/1/B','B')");
  // Media are ordered by id_midia (…-01 before …-02) and destinations by destino_id, not by
  // insertion order. The job's folder is copied into each medium.
  auto t = carregar_trabalho(*d, "T-1");
  ASSERT_TRUE(t) << t.erro();
  EXPECT_EQ(t->pasta_trabalho, "Pasta");
  ASSERT_EQ(t->midias.size(), 2u);
  EXPECT_EQ(t->midias[0].origem_id, "v-a");
  EXPECT_EQ(t->midias[0].apelido, "Câmera A");
  EXPECT_EQ(t->midias[0].id_midia, "C-20260301-01-AAAA");
  EXPECT_EQ(t->midias[0].pasta_trabalho, "Pasta");
  EXPECT_EQ(t->midias[1].nome, "CARTAO B");
  ASSERT_EQ(t->destinos.size(), 2u);
  EXPECT_EQ(t->destinos[0].destino_id, "d-1-x");
  EXPECT_EQ(t->destinos[0].pasta, "/m/1/B");
  EXPECT_EQ(t->destinos[1].unidade_id, "v-2");

  // A missing job is an error carrying the journal prefix and TEXTO_SEM_LINHA, not an empty
  // result.
  auto sem = carregar_trabalho(*d, "T-nao-existe");
  ASSERT_FALSE(sem);
  EXPECT_EQ(sem.erro(), std::string("Erro no diário da cópia: ") + TEXTO_SEM_LINHA);
}

TEST(MotorDiario, ArquivosDaMidiaEEstadosDoTrabalhoEDaCopia) {
  PastaTemporaria p;
  auto d = abrir(p);
  plantar_trabalho(*d, "T-1", "2026-03-01T10:00:00-03:00", "interrompido", "p1");
  sql(*d, "INSERT INTO arquivos VALUES('T-1','v-a','b.jpg',20,0,'abc'),('T-1','v-a','a.jpg',10,0,NULL),"
          "('T-1','v-b','c.jpg',5,0,NULL)");
  // Only v-a's files come back, sorted by rel, and a NULL sha reads as empty text.
  auto a = arquivos_da_midia(*d, "T-1", "v-a");
  ASSERT_TRUE(a) << a.erro();
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ((*a)[0].rel, "a.jpg");
  EXPECT_EQ((*a)[0].sha, "");  // never read
  EXPECT_EQ((*a)[1].bytes, 20);
  EXPECT_EQ((*a)[1].sha, "abc");

  // Changing the state also rewrites atualizado.
  ASSERT_TRUE(mudar_estado_do_trabalho(*d, "T-1", "copiando"));
  EXPECT_EQ(valor(*d, "SELECT estado FROM trabalhos"), "copiando");
  EXPECT_NE(valor(*d, "SELECT atualizado FROM trabalhos"), "2026-03-01T10:00:00-03:00");
  // An unknown id is not an error and adds no row.
  EXPECT_TRUE(mudar_estado_do_trabalho(*d, "T-nao-existe", "copiando"));
  EXPECT_EQ(valor(*d, "SELECT COUNT(*) FROM trabalhos"), "1");

  sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
          "VALUES('T-1','v-a','a.jpg','d-1','pendente','x')");
  auto copia = [&] { return valor(*d, "SELECT estado||'|'||erro||'|'||COALESCE(sha,'NULL')||'|'||tentativas FROM copias"); };
  // gravado raises tentativas from 0 to 1. verificado keeps 1 and stores the sha. falhou raises it
  // to 2 and sets erro, and pendente keeps 2 and clears erro. A nullopt sha leaves f00 in place
  // each time.
  ASSERT_TRUE(gravar_estado_da_copia(*d, "T-1", "v-a", "a.jpg", "d-1", "gravado", "", std::nullopt));
  EXPECT_EQ(copia(), "gravado||NULL|1");
  ASSERT_TRUE(gravar_estado_da_copia(*d, "T-1", "v-a", "a.jpg", "d-1", "verificado", "", std::string("f00")));
  EXPECT_EQ(copia(), "verificado||f00|1");
  ASSERT_TRUE(gravar_estado_da_copia(*d, "T-1", "v-a", "a.jpg", "d-1", "falhou", "O destino ficou sem espaço.", std::nullopt));
  EXPECT_EQ(copia(), "falhou|O destino ficou sem espaço.|f00|2");
  ASSERT_TRUE(gravar_estado_da_copia(*d, "T-1", "v-a", "a.jpg", "d-1", "pendente", "", std::nullopt));
  EXPECT_EQ(copia(), "pendente||f00|2");
}

// Child: records one copy state and says so, then waits to be killed.
[[maybe_unused]] bool filho_copia = teste::registrar_filho("motor-diario-copia", [](const std::vector<std::string>& a) {
  // Exit codes 3 and 4 tell apart a failed open and a failed write. "gravado" is printed only
  // after the write has returned.
  auto d = abrir_diario_no_arquivo(a.at(0));
  if (!d) return 3;
  if (!gravar_estado_da_copia(**d, "T-1", "v-a", "a.jpg", "d-1", "gravado", "", std::nullopt)) return 4;
  std::printf("gravado\n");
  std::fflush(stdout);
  for (;;) pause();
});

TEST(MotorDiario, KillMenos9LogoAposGravarEstadoDaCopiaGuardaOEstado) {
  PastaTemporaria p;
  std::string arquivo = (p / NOME_DO_DIARIO).string();
  {
    auto d = abrir(p);
    plantar_trabalho(*d, "T-1", "2026-03-01T10:00:00-03:00", "copiando", "p1");
    sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
            "VALUES('T-1','v-a','a.jpg','d-1','pendente','x')");
  }
  int saida = -1;
  pid_t pid = teste::iniciar_filho("motor-diario-copia", {arquivo}, &saida);
  ASSERT_GT(pid, 0);
  // The line arrives only after gravar_estado_da_copia returned, so the kill follows a finished
  // write.
  EXPECT_EQ(teste::ler_linha(saida), "gravado");
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  close(saida);
  EXPECT_TRUE(WIFSIGNALED(st));
  auto d = abrir(p);
  // The state and the attempt count survive the kill.
  EXPECT_EQ(valor(*d, "SELECT estado||'|'||tentativas FROM copias"), "gravado|1");
  // The reopen also repairs the job left in copiando to interrompido.
  EXPECT_EQ(valor(*d, "SELECT estado FROM trabalhos"), "interrompido");
}

}  // namespace
}  // namespace zelt::motor
