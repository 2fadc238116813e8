/*
 * Tests estado_do_trabalho, which turns a job's journal rows plus the live AndamentoBackup record
 * into one status record. Each test opens a journal in a temporary folder and uses plantar to
 * insert a job's media, destinations, files and copies as raw SQL. Live data is optionally set on
 * an AndamentoBackup: a claim, bytes in flight, the current file, warnings and read samples. The
 * result is then checked per destination, per medium and for the whole job, and live data only
 * shows when the record is claimed for that same job id. Counts are also compared with SQL joins,
 * failures with their 200-row cap, and para_json with a fixed member order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "apoio/motor_apoio.hpp"
#include "comandos/json_paginas.hpp"
#include "motor/andamento.hpp"

namespace zelt::motor {
namespace {

using teste::PastaTemporaria;
using teste::sql;
using namespace std::chrono_literals;

// Opens the journal file NOME_DO_DIARIO inside the temporary folder and turns a failed result into
// an exception carrying the journal's error text, so setup failures end the test with that
// message.
DiarioPtr abrir(const PastaTemporaria& p) {
  auto r = abrir_diario_no_arquivo((p / NOME_DO_DIARIO).string());
  if (!r) throw std::runtime_error(r.erro());
  return r.valor();
}

// One file row for plantar: the medium it belongs to, its path relative to that medium, and its
// size, which becomes the bytes column of arquivos and of every sum below.
struct Arquivo {
  std::string origem, rel;
  long long bytes;
};

// Quotes a string as an SQL literal by doubling each single quote, e.g. O'X becomes 'O''X', so ids
// and paths pasted into the statements cannot end the literal early.
std::string q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

// Plants a job with its media, destinations, files and one copy per file and destination in the
// state `estado_da_copia` gives.
void plantar(Diario& d, const std::string& id, const std::string& estado, const std::vector<std::string>& origens,
             const std::vector<std::string>& destinos, const std::vector<Arquivo>& arquivos,
             const std::function<std::string(const Arquivo&, const std::string&)>& estado_da_copia) {
  // Every insert of the job runs inside one transaction, closed by the COMMIT at the end.
  sql(d, "BEGIN");
  sql(d, "INSERT INTO trabalhos VALUES(" + q(id) + ",'2026-03-01T10:00:00-03:00','2026-03-01T10:00:00-03:00'," +
             q(estado) + ",'Ana e João','p1')");
  // k numbers the media in order, so each one gets a distinct fifth column, e.g. C-20260301-01-X
  // then C-20260301-02-X.
  int k = 0;
  for (auto& o : origens)
    sql(d, "INSERT INTO midias VALUES(" + q(id) + "," + q(o) + "," + q("VOL " + o) + ",''," +
               q("C-20260301-0" + std::to_string(++k) + "-X") + ",'x')");
  for (auto& de : destinos)
    sql(d, "INSERT INTO destinos VALUES(" + q(id) + "," + q(de) + ",'v-dest'," + q("HD " + de) + "," +
               q("/m/" + de) + ",'B')");
  // Each file gets one copias row per listed destination. Every row carries the error text 'erro
  // de <rel>', whatever its state; the aggregate test checks that the text reaches falhas only for
  // a row in state falhou.
  for (auto& a : arquivos) {
    sql(d, "INSERT INTO arquivos VALUES(" + q(id) + "," + q(a.origem) + "," + q(a.rel) + "," +
               std::to_string(a.bytes) + ",0,NULL)");
    for (auto& de : destinos)
      sql(d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, erro, atualizado) VALUES(" + q(id) +
                 "," + q(a.origem) + "," + q(a.rel) + "," + q(de) + "," + q(estado_da_copia(a, de)) + ",'erro de " +
                 a.rel + "','x')");
  }
  sql(d, "COMMIT");
}

// Fixed monotonic instant returned by the injected clocks, so speeds and sample ages are computed
// from known times rather than the real clock.
InstanteMonotonico T0{std::chrono::seconds(1000)};

// Derived states on one destination. Without a run, dispensado with everything verified reads
// validado, descartado stays descartado, no files at all is validado, pending or gravado copies
// read interrompido, and a failure reads com_erros. While running, the job reads copiando unless
// stored as descartado.
TEST(MotorEstado, EstadosDerivadosDoDestinoEDoTrabalho) {
  // armazenado is the state stored in trabalhos; roda claims the live record for T-1; a non-empty
  // motivo takes d-1 out of the run; destino and trabalho are the expected states.
  struct Caso {
    const char* nome;
    std::vector<std::string> copias;  // one file per entry, one destination
    const char* armazenado;
    bool roda;
    const char* motivo;
    const char* destino;
    const char* trabalho;
  } casos[] = {
      {"tudo verificado, dispensado", {"verificado", "verificado"}, "dispensado", false, "", "validado", "validado"},
      {"tudo verificado, descartado", {"verificado", "verificado"}, "descartado", false, "", "validado", "descartado"},
      {"sem arquivos", {}, "interrompido", false, "", "validado", "validado"},
      {"pendente parado", {"verificado", "pendente"}, "concluido", false, "", "interrompido", "interrompido"},
      {"gravado conta como pendente", {"verificado", "gravado"}, "interrompido", false, "", "interrompido",
       "interrompido"},
      {"falha parada", {"verificado", "falhou"}, "concluido", false, "", "com_erros", "com_erros"},
      {"pendente rodando", {"pendente", "verificado"}, "copiando", true, "", "copiando", "copiando"},
      {"fora por espaço", {"pendente"}, "copiando", true, "sem espaço", "interrompido", "copiando"},
      {"falha rodando", {"falhou"}, "copiando", true, "", "com_erros", "copiando"},
      {"verificado rodando", {"verificado"}, "copiando", true, "", "validado", "copiando"},
      {"descartado rodando", {"pendente"}, "descartado", true, "", "copiando", "descartado"},
  };
  for (auto& c : casos) {
    PastaTemporaria p;
    auto d = abrir(p);
    std::vector<Arquivo> arqs;
    // Files are named f0, f1, … so the callback below can parse the index back out of rel and give
    // the nth file the nth listed copy state.
    for (std::size_t i = 0; i < c.copias.size(); ++i) arqs.push_back({"v-a", "f" + std::to_string(i), 10});
    plantar(*d, "T-1", c.armazenado, {"v-a"}, {"d-1"}, arqs,
            [&](const Arquivo& a, const std::string&) { return c.copias[std::stoul(a.rel.substr(1))]; });
    AndamentoBackup andamento;
    if (c.roda) {
      // reivindicar returns nothing when the claim succeeds; a second claim elsewhere returns the
      // holder's id instead. ASSERT_FALSE therefore checks that T-1 now holds the record.
      ASSERT_FALSE(andamento.reivindicar("T-1"));
      // Taking d-1 out with a reason makes it read interrompido and carry that reason, while the
      // job itself stays copiando, as the 'fora por espaço' case shows.
      if (*c.motivo) andamento.tirar_destino("d-1", c.motivo);
    }
    auto e = estado_do_trabalho(*d, "T-1", andamento, [] { return T0; });
    ASSERT_TRUE(e) << e.erro();
    ASSERT_EQ(e->destinos.size(), 1u);
    EXPECT_EQ(e->destinos[0].estado, c.destino) << c.nome;
    EXPECT_EQ(e->destinos[0].motivo, c.motivo) << c.nome;
    EXPECT_EQ(e->estado, c.trabalho) << c.nome;
    // In these single-destination cases a medium is validated exactly when its only destination
    // reads validado.
    EXPECT_EQ(e->midias[0].validada, std::string(c.destino) == "validado") << c.nome;
  }
}

TEST(MotorEstado, AgregadosPorMidiaEDestinoComBytesEmCurso) {
  PastaTemporaria p;
  auto d = abrir(p);
  // v-a: a1 100 B, a2 200 B; v-b: b1 1000 B. Two destinations.
  std::map<std::pair<std::string, std::string>, std::string> estados = {
      {{"a1", "d-1"}, "verificado"}, {{"a1", "d-2"}, "gravado"},  {{"a2", "d-1"}, "falhou"},
      {{"a2", "d-2"}, "pendente"},   {{"b1", "d-1"}, "pendente"}, {{"b1", "d-2"}, "verificado"}};
  plantar(*d, "T-1", "copiando", {"v-a", "v-b"}, {"d-2", "d-1"},
          {{"v-a", "a1", 100}, {"v-a", "a2", 200}, {"v-b", "b1", 1000}},
          [&](const Arquivo& a, const std::string& de) { return estados.at({a.rel, de}); });
  AndamentoBackup andamento;
  ASSERT_FALSE(andamento.reivindicar("T-1"));
  andamento.somar_em_curso("v-a|d-2", 150);  // more than v-a has left: the medium is capped
  andamento.somar_em_curso("v-b|d-1", 400);
  andamento.somar_em_curso("v-bb|d-1", 7);  // another medium whose id starts the same
  andamento.definir_atual("v-a", "a2");
  andamento.avisar("CARTAO está desconectada: os arquivos dela ficam para retomar.");

  auto e = estado_do_trabalho(*d, "T-1", andamento, [] { return T0; });
  ASSERT_TRUE(e) << e.erro();
  ASSERT_EQ(e->destinos.size(), 2u);
  // Destinations come back sorted by id, d-1 first, although plantar inserted d-2 first; media are
  // likewise checked as v-a then v-b.
  auto& d1 = e->destinos[0];
  auto& d2 = e->destinos[1];
  EXPECT_EQ(d1.destino_id, "d-1");
  EXPECT_EQ(d1.nome, "HD d-1");
  EXPECT_EQ(d1.pasta, "/m/d-1");
  // destino: arquivos bytes copiados verificados erros pendentes bytes_feitos
  EXPECT_EQ(std::vector<long long>({d1.arquivos, d1.bytes, d1.copiados, d1.verificados, d1.erros, d1.pendentes,
                                    d1.bytes_feitos}),
            std::vector<long long>({3, 1300, 1, 1, 1, 1, 100 + 400 + 7}));
  // d-2 has a1 gravado, a2 pending and b1 verified. gravado counts both as copied and as pending,
  // giving 2 copied and 2 pending, and 100 + 1000 copied bytes plus 150 in flight.
  EXPECT_EQ(std::vector<long long>({d2.arquivos, d2.bytes, d2.copiados, d2.verificados, d2.erros, d2.pendentes,
                                    d2.bytes_feitos}),
            std::vector<long long>({3, 1300, 2, 1, 0, 2, 100 + 1000 + 150}));
  EXPECT_EQ(d1.estado, "copiando");
  ASSERT_EQ(e->midias.size(), 2u);
  auto& ma = e->midias[0];
  auto& mb = e->midias[1];
  EXPECT_EQ(ma.origem_id, "v-a");
  EXPECT_EQ(ma.nome, "VOL v-a");
  // mídia: arquivos bytes bytes_feitos bytes_total verificados erros copias
  EXPECT_EQ(std::vector<long long>({ma.arquivos, ma.bytes, ma.bytes_feitos, ma.bytes_total, ma.verificados, ma.erros,
                                    ma.copias}),
            std::vector<long long>({2, 300, 350, 600, 1, 1, 4}));
  // v-b gets 1000 from b1 on d-2 plus 400 in flight on v-b|d-1. The 7 on v-bb|d-1 stays out, so a
  // medium matches the whole id before the bar, not a prefix of it.
  EXPECT_EQ(std::vector<long long>({mb.arquivos, mb.bytes, mb.bytes_feitos, mb.bytes_total, mb.verificados, mb.erros,
                                    mb.copias}),
            std::vector<long long>({1, 1000, 1400, 2000, 1, 0, 2}));
  // 5000 more makes 1000 + 5400 = 6400 for v-b, above its 2000 total, so the medium is capped
  // there. d-1 simply adds the amounts: 100 + 5400 + 7.
  andamento.somar_em_curso("v-b|d-1", 5000);
  e = estado_do_trabalho(*d, "T-1", andamento, [] { return T0; });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->midias[1].bytes_feitos, 2000);            // capped at bytes_total
  EXPECT_EQ(e->destinos[0].bytes_feitos, 100 + 5400 + 7);  // not capped
  EXPECT_FALSE(e->midias[0].validada);
  EXPECT_EQ(e->midias[0].atual, "a2");
  EXPECT_EQ(e->midias[1].atual, "");
  // The job's current files list each medium's current file; only v-a set one.
  EXPECT_EQ(e->atual, std::vector<std::string>{"a2"});
  EXPECT_EQ(e->avisos.size(), 1u);
  // Job totals run over both destinations: 6 copies, 3 copied (a1 twice, b1 on d-2), 2 verified
  // and 1 failed.
  EXPECT_EQ(std::vector<long long>({e->arquivos, e->copiados, e->verificados, e->erros}),
            std::vector<long long>({6, 3, 2, 1}));
  ASSERT_EQ(e->falhas.size(), 1u);
  // A failure is medium, rel, destination and the copy's error text, in that order.
  EXPECT_EQ(e->falhas[0], (std::array<std::string, 4>{"v-a", "a2", "d-1", "erro de a2"}));

  // Another job holds the live record: this one shows nothing of it.
  AndamentoBackup outro;
  ASSERT_FALSE(outro.reivindicar("T-outro"));
  outro.somar_em_curso("v-a|d-2", 99);
  outro.tirar_destino("d-1", "desconectado");
  outro.definir_atual("v-a", "x");
  outro.avisar("aviso");
  // Queried with a record claimed for another job, T-1 is not running. Its stored copiando reads
  // interrompido, and that record's warnings, current file, reason, speed and estimate are all
  // ignored.
  e = estado_do_trabalho(*d, "T-1", outro, [] { return T0; });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->estado, "interrompido");
  EXPECT_TRUE(e->atual.empty());
  EXPECT_TRUE(e->avisos.empty());
  EXPECT_EQ(e->destinos[0].motivo, "");
  // d-2 is a1 and b1 only; the 99 in flight in the other job's record is not added.
  EXPECT_EQ(e->destinos[1].bytes_feitos, 1100);
  EXPECT_EQ(e->midias[0].atual, "");
  EXPECT_EQ(e->velocidade, 0);
  EXPECT_FALSE(e->eta_s);
}

// Speed comes from the read samples in the live record, aged against the injected clock and kept
// while at most five seconds old. eta_s divides the largest remaining byte count among
// destinations still in the run by that speed.
TEST(MotorEstado, VelocidadeEEtaComRelogioInjetado) {
  PastaTemporaria p;
  auto d = abrir(p);
  plantar(*d, "T-1", "copiando", {"v-a"}, {"d-1", "d-2"}, {{"v-a", "a", 10000}, {"v-a", "b", 5000}},
          [](const Arquivo& a, const std::string& de) {
            return a.rel == "a" && de == "d-2" ? "verificado" : "pendente";
          });
  AndamentoBackup andamento;
  // Queries with the clock fixed at agora, so each call ages the samples against that instant.
  auto estado = [&](InstanteMonotonico agora) {
    auto e = estado_do_trabalho(*d, "T-1", andamento, [&] { return agora; });
    EXPECT_TRUE(e) << e.erro();
    return e.valor();
  };
  // Not running: no speed, no estimate, even with samples of another job.
  EXPECT_EQ(estado(T0).velocidade, 0);

  ASSERT_FALSE(andamento.reivindicar("T-1"));
  // While T-1 holds the record, a claim for T-2 fails and returns the holder's id.
  EXPECT_EQ(andamento.reivindicar("T-2").value_or(""), "T-1");
  EXPECT_EQ(estado(T0).velocidade, 0);  // no sample
  andamento.registrar_leitura(1000, T0);
  EXPECT_EQ(estado(T0).velocidade, 0);  // one sample
  andamento.registrar_leitura(1000, T0 + 1s);
  andamento.registrar_leitura(2000, T0 + 2s);
  EXPECT_EQ(andamento.bytes_lidos(), 4000u);
  // Speed is the bytes of every sample after the oldest kept one over the time since it: (1000 +
  // 2000) / 2 s = 1500.
  auto e = estado(T0 + 5s);  // T0 is exactly five seconds old: it stays
  EXPECT_DOUBLE_EQ(e.velocidade, 1500.0);
  // d-1 has 15000 bytes to do, d-2 5000: the largest rest counts.
  ASSERT_TRUE(e.eta_s);
  // 15000 / 1500 = 10 s.
  EXPECT_DOUBLE_EQ(*e.eta_s, 10.0);
  e = estado(T0 + 5s + 1ns);  // now T0 goes, for good
  // Once T0 is dropped: the 2000 bytes of the last sample over the 1 s since the one before.
  EXPECT_DOUBLE_EQ(e.velocidade, 2000.0);
  EXPECT_DOUBLE_EQ(*e.eta_s, 7.5);
  // Bytes in flight shorten the rest.
  andamento.somar_em_curso("v-a|d-1", 5000);
  e = estado(T0 + 5s + 1ns);
  // d-1 now has 15000 − 5000 = 10000 left, and 10000 / 2000 = 5 s.
  EXPECT_DOUBLE_EQ(*e.eta_s, 5.0);
  // A destination out of the run does not count for the estimate.
  andamento.tirar_destino("d-1", "desconectado");
  e = estado(T0 + 5s + 1ns);
  // Only d-2 is left in the run: 5000 / 2000 = 2.5 s.
  EXPECT_DOUBLE_EQ(*e.eta_s, 2.5);
  andamento.tirar_destino("d-2", "desconectado");
  EXPECT_FALSE(estado(T0 + 5s + 1ns).eta_s);

  // The reading stopped long ago: one sample stays, speed 0, no estimate.
  andamento.liberar();
  // liberar drops the claim, and bytes_lidos reads 0 afterwards (checked at the end), so each
  // scenario below starts from a fresh claim.
  ASSERT_FALSE(andamento.reivindicar("T-1"));
  andamento.registrar_leitura(100, T0);
  andamento.registrar_leitura(100, T0 + 1s);
  // At T0+60s both samples are over five seconds old, yet the newest stays; one sample gives no
  // speed.
  e = estado(T0 + 60s);
  EXPECT_EQ(e.velocidade, 0);
  EXPECT_FALSE(e.eta_s);
  andamento.registrar_leitura(1, T0 + 61s);  // the stale sample goes; one alone gives no speed
  EXPECT_EQ(estado(T0 + 61s).velocidade, 0);
  andamento.registrar_leitura(3, T0 + 63s);
  // 2 bytes over the 2 s between the two samples. The oldest sample's own byte never counts.
  EXPECT_DOUBLE_EQ(estado(T0 + 63s).velocidade, 1.5);

  // Half a byte per second gives no estimate even with bytes left.
  andamento.liberar();
  ASSERT_FALSE(andamento.reivindicar("T-1"));
  andamento.registrar_leitura(1, T0);
  andamento.registrar_leitura(1, T0 + 2s);
  e = estado(T0 + 2s);
  // 1 byte over 2 s. At this speed there is no estimate, though bytes remain.
  EXPECT_DOUBLE_EQ(e.velocidade, 0.5);
  EXPECT_FALSE(e.eta_s);

  // Same instant for both samples: speed 0.
  andamento.liberar();
  ASSERT_FALSE(andamento.reivindicar("T-1"));
  andamento.registrar_leitura(10, T0);
  andamento.registrar_leitura(10, T0);
  // Zero elapsed time between samples yields speed 0.
  EXPECT_EQ(estado(T0).velocidade, 0);

  // Writers do nothing while no job holds the record.
  andamento.liberar();
  andamento.registrar_leitura(10, T0);
  andamento.somar_em_curso("v-a|d-1", 10);
  EXPECT_EQ(andamento.bytes_lidos(), 0u);
  // Without a claim, registrar_leitura and somar_em_curso are ignored and retrato has nothing for
  // T-1.
  EXPECT_FALSE(andamento.retrato("T-1"));
}

// The counts come from one pass over the index of states and a map of the job's copies; they must
// equal the joins over copias and arquivos, whatever odd rows the journal holds.
void conferir_com_as_juncoes(Diario& d, const std::string& id) {
  AndamentoBackup andamento;
  auto e = estado_do_trabalho(d, id, andamento, [] { return T0; });
  ASSERT_TRUE(e) << e.erro();
  for (auto& de : e->destinos) {
    // Builds the expected row as one space-joined string, so a mismatch shows every count at once.
    // The inner join drops copies without a file row. copiados is gravado or verificado, pendentes
    // is pendente or gravado, and bytes_feitos sums only copied files.
    auto esperado = teste::valor(
        d, "SELECT COUNT(*)||' '||COALESCE(SUM(a.bytes),0)||' '||COALESCE(SUM(c.estado IN ('gravado','verificado')),0)||' '||"
           "COALESCE(SUM(c.estado='verificado'),0)||' '||COALESCE(SUM(c.estado='falhou'),0)||' '||"
           "COALESCE(SUM(c.estado IN ('pendente','gravado')),0)||' '||"
           "COALESCE(SUM(CASE WHEN c.estado IN ('gravado','verificado') THEN a.bytes ELSE 0 END),0) "
           "FROM copias c JOIN arquivos a USING(trabalho, origem_id, rel) WHERE c.trabalho=" + q(id) +
           " AND c.destino_id=" + q(de.destino_id));
    auto obtido = std::to_string(de.arquivos) + " " + std::to_string(de.bytes) + " " + std::to_string(de.copiados) + " " +
                  std::to_string(de.verificados) + " " + std::to_string(de.erros) + " " + std::to_string(de.pendentes) +
                  " " + std::to_string(de.bytes_feitos);
    EXPECT_EQ(obtido, esperado) << de.destino_id;
  }
  for (auto& m : e->midias) {
    std::string w = " WHERE trabalho=" + q(id) + " AND origem_id=" + q(m.origem_id);
    std::string wc = " WHERE c.trabalho=" + q(id) + " AND c.origem_id=" + q(m.origem_id);
    // validada is 1 when no copy of the medium is in a state other than verificado, which also
    // holds for a medium without copies. bytes_total counts a file once per joined copy.
    // verificados, erros and copias read copias without the join, so a copy lacking its file still
    // counts there.
    auto esperado = teste::valor(
        d, "SELECT (SELECT COUNT(*) FROM arquivos" + w + ")||' '||(SELECT COALESCE(SUM(bytes),0) FROM arquivos" + w +
               ")||' '||((SELECT COUNT(*) FROM copias" + w + " AND estado<>'verificado')=0)||' '||"
               "(SELECT COALESCE(SUM(a.bytes),0) FROM copias c JOIN arquivos a USING(trabalho, origem_id, rel)" + wc +
               " AND c.estado IN ('gravado','verificado'))||' '||"
               "(SELECT COALESCE(SUM(a.bytes),0) FROM copias c JOIN arquivos a USING(trabalho, origem_id, rel)" + wc +
               ")||' '||(SELECT COUNT(*) FROM copias" + w + " AND estado='verificado')||' '||(SELECT COUNT(*) FROM copias" +
               w + " AND estado='falhou')||' '||(SELECT COUNT(*) FROM copias" + w + ")");
    auto obtido = std::to_string(m.arquivos) + " " + std::to_string(m.bytes) + " " + std::to_string(m.validada) + " " +
                  std::to_string(m.bytes_feitos) + " " + std::to_string(m.bytes_total) + " " +
                  std::to_string(m.verificados) + " " + std::to_string(m.erros) + " " + std::to_string(m.copias);
    EXPECT_EQ(obtido, esperado) << m.origem_id;
  }
  // Failures come from copias alone, so the one to d-9, a destination the job does not list, is
  // expected as well. Both lists are sorted because only the set is compared.
  auto falhas = teste::linhas(d, "SELECT origem_id||'|'||rel||'|'||destino_id||'|'||erro FROM copias WHERE trabalho=" +
                                     q(id) + " AND estado='falhou' ORDER BY rel, destino_id LIMIT 200");
  std::vector<std::string> obtidas;
  for (auto& f : e->falhas) obtidas.push_back(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3]);
  std::sort(obtidas.begin(), obtidas.end());
  std::sort(falhas.begin(), falhas.end());
  EXPECT_EQ(obtidas, falhas);
}

TEST(MotorEstado, ContagensIguaisAsDasJuncoes) {
  const char* estados[] = {"pendente", "gravado", "verificado", "falhou"};
  PastaTemporaria p;
  auto d = abrir(p);
  std::vector<Arquivo> arqs;
  // Every third file (i divisible by 3) goes to v-b and the rest to v-a. The rel spreads them over
  // folders f0 to f6, and the sizes are 100 + i, all distinct.
  for (int i = 0; i < 30; ++i) arqs.push_back({i % 3 ? "v-a" : "v-b", "f" + std::to_string(i % 7) + "/" + std::to_string(i), 100 + i});
  plantar(*d, "T-1", "interrompido", {"v-a", "v-b"}, {"d-1", "d-2", "d-3"}, arqs, [&](const Arquivo& a, const std::string& de) {
    // The state index mixes the size with the destination's last character, e.g. 100 bytes on d-1:
    // (100 + 49) % 4 = 1, gravado.
    return estados[(a.bytes + de.back()) % 4];
  });
  // Odd rows: a copy without its file, a copy to a destination the job does not list, a medium the job
  // does not list, a file without copies.
  sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) VALUES"
          "('T-1','v-a','sem-arquivo','d-1','verificado','x'),('T-1','v-a','f1/1','d-9','falhou','x'),"
          "('T-1','v-z','z','d-2','gravado','x')");
  // Adds a file for the unlisted medium v-z and a file of v-b that has no copy rows.
  sql(*d, "INSERT INTO arquivos VALUES('T-1','v-z','z',7,0,NULL),('T-1','v-b','sem-copias',9,0,NULL)");
  conferir_com_as_juncoes(*d, "T-1");
  // States change between calls; the map of the copies stays.
  sql(*d, "UPDATE copias SET estado='verificado' WHERE rel LIKE 'f2/%'");
  sql(*d, "UPDATE copias SET estado='falhou' WHERE rel LIKE 'f3/%' AND destino_id='d-2'");
  conferir_com_as_juncoes(*d, "T-1");
  // Rows added after the map was read are found again.
  sql(*d, "INSERT INTO arquivos VALUES('T-1','v-a','novo',1000,0,NULL)");
  // New rows inserted after earlier calls must show up in the next counts.
  sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) VALUES"
          "('T-1','v-a','novo','d-1','gravado','x'),('T-1','v-a','novo','d-2','pendente','x')");
  conferir_com_as_juncoes(*d, "T-1");
  // Two jobs whose rows alternate: rowids far apart.
  sql(*d, "INSERT INTO trabalhos VALUES('T-2','c','a','interrompido','','p'),('T-3','c','a','interrompido','','p')");
  sql(*d, "INSERT INTO midias VALUES('T-2','v-a','A','','C-1','x'),('T-3','v-a','A','','C-2','x')");
  sql(*d, "INSERT INTO destinos VALUES('T-2','d-1','v','HD','/m','m'),('T-3','d-1','v','HD','/m','m')");
  sql(*d, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
          "INSERT INTO arquivos SELECT CASE WHEN i%1000 THEN 'T-3' ELSE 'T-2' END,'v-a',printf('r%05d',i),i,0,NULL FROM n");
  // Sizes not divisible by 3 fail. T-2 has 2 failures (sizes 1000 and 2000), and T-3 has 2000 − 2
  // = 1998.
  sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
          "SELECT trabalho, origem_id, rel, 'd-1', CASE WHEN bytes%3 THEN 'falhou' ELSE 'verificado' END, 'x' FROM arquivos "
          "WHERE trabalho IN ('T-2','T-3') ORDER BY rel");
  // T-3's failures exceed 200, so its list is compared with the first 200 by rel, destination.
  conferir_com_as_juncoes(*d, "T-2");
  conferir_com_as_juncoes(*d, "T-3");  // more than 200 failures
}

// 250 failures, one per file; the engine keeps only the 200 smallest by rel.
TEST(MotorEstado, FalhasLimitadasA200PeloMenorRel) {
  PastaTemporaria p;
  auto d = abrir(p);
  // The file list is empty, so the copy-state callback is never called and may be null.
  plantar(*d, "T-1", "concluido", {"v-a"}, {"d-1"}, {}, nullptr);
  // Inserts f250 down to f001, so getting f001..f200 back shows that the order comes from rel and
  // not from insertion.
  sql(*d, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<250) "
          "INSERT INTO arquivos SELECT 'T-1','v-a',printf('f%03d', 251-i),1,0,NULL FROM n");
  sql(*d, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, erro, atualizado) "
          "SELECT trabalho, origem_id, rel, 'd-1', 'falhou', 'x', 'x' FROM arquivos");
  AndamentoBackup andamento;
  auto e = estado_do_trabalho(*d, "T-1", andamento, [] { return T0; });
  ASSERT_TRUE(e) << e.erro();
  EXPECT_EQ(e->erros, 250);
  ASSERT_EQ(e->falhas.size(), 200u);
  EXPECT_EQ(e->falhas.front()[1], "f001");
  EXPECT_EQ(e->falhas.back()[1], "f200");
  // Stored concluido with failed copies reads com_erros.
  EXPECT_EQ(e->estado, "com_erros");
}

TEST(MotorEstado, TrabalhoDesconhecidoEOrdemDosMembrosNoJson) {
  PastaTemporaria p;
  auto d = abrir(p);
  AndamentoBackup andamento;
  auto sem = estado_do_trabalho(*d, "T-nada", andamento, [] { return T0; });
  ASSERT_FALSE(sem);
  // An unknown id is an error: the journal prefix followed by TEXTO_SEM_LINHA.
  EXPECT_EQ(sem.erro(), std::string("Erro no diário da cópia: ") + TEXTO_SEM_LINHA);

  // The rel holds a byte whose display form differs from its raw form, to check both forms below.
  plantar(*d, "T-1", "interrompido", {"v-a"}, {"d-1"}, {{"v-a", "DCIM/\xff.jpg", 5}},
          [](const Arquivo&, const std::string&) { return "falhou"; });
  auto e = estado_do_trabalho(*d, "T-1", andamento, [] { return T0; });
  ASSERT_TRUE(e) << e.erro();
  EXPECT_EQ(e->falhas[0][1], "DCIM/\xff.jpg");  // exact bytes in the record
  json_ordenado j = para_json(*e);
  auto chaves = [](const json_ordenado& o) {
    std::vector<std::string> v;
    for (auto& [k, _] : o.items()) v.push_back(k);
    return v;
  };
  // None of the key lists is alphabetical, so they pin the order in which para_json writes the
  // members.
  EXPECT_EQ(chaves(j), (std::vector<std::string>{"id", "projeto_id", "pasta_projeto", "estado", "criado", "midias",
                                                 "destinos", "falhas", "arquivos", "copiados", "verificados", "erros",
                                                 "velocidade", "eta_s", "atual", "avisos", "renomeacoes"}));
  EXPECT_EQ(chaves(j["midias"][0]),
            (std::vector<std::string>{"origem_id", "nome", "apelido", "id_midia", "arquivos", "bytes", "validada",
                                      "bytes_feitos", "bytes_total", "verificados", "erros", "copias", "atual",
                                      "deixados"}));
  EXPECT_EQ(chaves(j["destinos"][0]),
            (std::vector<std::string>{"destino_id", "unidade_id", "nome", "pasta", "estado", "motivo", "arquivos",
                                      "bytes", "copiados", "verificados", "erros", "pendentes", "bytes_feitos"}));
  // A missing estimate becomes JSON null, and zero speed becomes 0.0.
  EXPECT_TRUE(j["eta_s"].is_null());
  EXPECT_EQ(j["velocidade"], 0.0);
  EXPECT_EQ(j["pasta_projeto"], "Ana e João");
  // The JSON carries the display form and can be written without an error handler.
  EXPECT_EQ(j["falhas"][0][1], "DCIM/\xEF\xBF\xBD.jpg");
  EXPECT_NO_THROW((void)j.dump());
}

}  // namespace
}  // namespace zelt::motor
