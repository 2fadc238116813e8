// Remembered drives (five minutes after they go away), ejected drives, chosen roles and the extra
// facts per drive, with an injected clock and documents that stand in for the studio database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/unidades_apoio.hpp"
#include "estudio/estudio.hpp"
#include "estudio/unidades.hpp"
#include "motor/unidades_no_backup.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/listagem.hpp"
#include "motor/diario.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

// Wraps a fixed set of documents in a reader that returns it as a success on every call; the
// lambda captures `d` by value, so later changes to the caller's map do not reach it.
LerMidias docs(DocumentosMidias d) {
  return [d] { return Resultado<DocumentosMidias>(d); };
}

class UnidadesFuncoes : public ::testing::Test {
 protected:
  // Loads the fake source with these raw volumes and lists them; `.valor()` assumes the listing
  // succeeded, so each test hands memory a freshly built list as a real poll would.
  ListaUnidades fresca(std::vector<VolumeBruto> vs) {
    fonte.definir(std::move(vs));
    return listar_volumes(fonte).valor();
  }
  // Appends " (ausente)" to disconnected drives, so one vector comparison checks both the order
  // and the connection state.
  std::vector<std::string> ids(const ListaUnidades& l) {
    std::vector<std::string> r;
    for (const auto& u : l.unidades) r.push_back(u.id + (u.conectada ? "" : " (ausente)"));
    return r;
  }

  teste::PastaTempUnidades t;
  FonteFake fonte;
  MemoriaUnidades memoria;
  // Taken once when the fixture is built; tests pass `t0` plus offsets to `mesclar` instead of
  // reading the real clock.
  Instante t0 = instante_atual();
};

TEST_F(UnidadesFuncoes, AusentesFicamCincoMinutos) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "Zeta", "AAAA-0001");
  auto outro = volume_cartao_sd(t.pasta("d"), "Alfa", "AAAA-0002");
  auto disco = volume_disco_usb(t.pasta("u"), "Disco", "BBBB-0001");
  memoria.mesclar(fresca({cartao, outro, disco}), t0);

  // Only the disk is listed ten seconds later, so both cards go missing at `t1`.
  Instante t1 = t0 + 10s;
  // "Alfa" sorts before "Zeta", so v-aaaa-0002 comes before v-aaaa-0001 even though the ids would
  // order the other way.
  ListaUnidades l = memoria.mesclar(fresca({disco}), t1);
  // Absent drives follow the fresh ones, by name in bytes.
  EXPECT_EQ(ids(l), (std::vector<std::string>{"v-bbbb-0001", "v-aaaa-0002 (ausente)", "v-aaaa-0001 (ausente)"}));
  // The disconnection time is the first listing that missed the drive (`t1`), not the last listing
  // that had it (`t0`).
  EXPECT_EQ(l.unidades[2].desconectada_em, rfc3339_local(t1));
  EXPECT_EQ(l.unidades[2].nome_volume, "Zeta");  // every other field as last listed
  EXPECT_FALSE(l.unidades[2].pode_ejetar);
  EXPECT_FALSE(l.unidades[2].ejetada);

  // The first missing moment stays; at 299 whole seconds still listed.
  l = memoria.mesclar(fresca({disco}), t1 + 299s + 999ms);
  EXPECT_EQ(l.unidades.size(), 3u);
  // A later listing that still misses the card does not move its disconnection time forward from
  // `t1`.
  EXPECT_EQ(l.unidades[2].desconectada_em, rfc3339_local(t1));
  // Re-inserted within the window: connected again, with no disconnection time.
  l = memoria.mesclar(fresca({disco, outro}), t1 + 200s);
  // Fresh drives come first, sorted by name: "Alfa" before "Disco". Zeta stays last as absent.
  EXPECT_EQ(ids(l), (std::vector<std::string>{"v-aaaa-0002", "v-bbbb-0001", "v-aaaa-0001 (ausente)"}));
  EXPECT_FALSE(l.unidades[0].desconectada_em.has_value());
  EXPECT_TRUE(l.unidades[0].conectada);
  // 300 seconds after the first listing that missed it, gone.
  l = memoria.mesclar(fresca({disco, outro}), t1 + 300s);
  EXPECT_EQ(ids(l), (std::vector<std::string>{"v-aaaa-0002", "v-bbbb-0001"}));
  // And it comes back whole when mounted again.
  l = memoria.mesclar(fresca({cartao}), t1 + 301s);
  EXPECT_EQ(l.unidades[0].id, "v-aaaa-0001");
  EXPECT_TRUE(l.unidades[0].conectada);
}

TEST_F(UnidadesFuncoes, EjetadaAteSerMontadaDeNovo) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0003");
  memoria.mesclar(fresca({cartao}), t0);
  // Marked as ejected while still connected; the next listing below no longer has it.
  memoria.lembrar_ejetada("v-aaaa-0003");
  // An ejected drive stays listed while absent, flagged as ejected, and cannot be ejected again.
  ListaUnidades l = memoria.mesclar(fresca({}), t0 + 1s);
  ASSERT_EQ(l.unidades.size(), 1u);
  EXPECT_TRUE(l.unidades[0].ejetada);
  EXPECT_FALSE(l.unidades[0].pode_ejetar);
  EXPECT_FALSE(l.unidades[0].conectada);
  // Mounting it again clears both the flag on the listing and the memory's record of the ejection.
  l = memoria.mesclar(fresca({cartao}), t0 + 2s);
  EXPECT_FALSE(l.unidades[0].ejetada);
  EXPECT_TRUE(l.unidades[0].pode_ejetar);
  EXPECT_FALSE(memoria.foi_ejetada("v-aaaa-0003"));
}

TEST_F(UnidadesFuncoes, FuncaoEscolhidaContraAutomatica) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0004");
  auto disco = volume_disco_usb(t.pasta("u"), "Disco", "BBBB-0002");
  // Network volume (non-local, cifs) with both capacity and free space set to 10. Its id is not
  // written here, so it is found by scanning for the one drive that is not local.
  VolumeBruto rede;
  rede.montagem = t.pasta("nas");
  rede.dispositivo = "//nas/x";
  rede.sistema_arquivos = "cifs";
  rede.local = false;
  rede.capacidade = rede.livre = 10;
  ListaUnidades base = fresca({cartao, disco, rede});
  std::string id_rede;
  for (const auto& u : base.unidades)
    if (!u.local) id_rede = u.id;

  // Each case gives one drive's document, the role it should end with, and whether that role
  // counts as chosen by hand.
  struct Caso {
    const char* nome;
    std::string id;
    json doc;
    const char* funcao;
    bool manual;
  } casos[] = {
      {"cartão como destino", "v-aaaa-0004", {{"funcao", "destino"}}, "destino", true},
      {"rede não pode ser origem", id_rede, {{"funcao", "origem"}}, "destino", false},
      {"igual à automática", "v-bbbb-0002", {{"funcao", "destino"}}, "destino", false},
      {"disco como origem", "v-bbbb-0002", {{"funcao", "origem"}}, "origem", true},
      {"nulo", "v-aaaa-0004", {{"funcao", nullptr}}, "origem", false},
      {"número", "v-aaaa-0004", {{"funcao", 1}}, "origem", false},
      {"papel desconhecido", "v-aaaa-0004", {{"funcao", "espelho"}}, "origem", false},
      {"documento que não é objeto", "v-aaaa-0004", json::array({"destino"}), "origem", false},
  };
  // Each run's documents hold only that case's id, so every other drive keeps its automatic role.
  for (const auto& c : casos) {
    auto r = listar_unidades_com_funcao(memoria, base, t0, docs({{c.id, c.doc}}));
    ASSERT_TRUE(r.ok()) << c.nome;
    for (const auto& u : r->lista.unidades) {
      if (u.id != c.id) continue;
      EXPECT_EQ(u.funcao, c.funcao) << c.nome;
      EXPECT_EQ(u.funcao_manual, c.manual) << c.nome;
      // Automatic roles: the card is origem; the local disk and the network drive are destino. A
      // chosen role equal to the automatic one, a network origem, a null, a number, an unknown
      // role or a non-object document all give the automatic role with `funcao_manual` false.
      EXPECT_EQ(u.funcao_auto, u.local ? (u.id == "v-aaaa-0004" ? "origem" : "destino") : "destino") << c.nome;
    }
  }
}

TEST_F(UnidadesFuncoes, FalhaDosDocumentosDepoisDaMemoria) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0005");
  // The document reader always fails with this message.
  LerMidias falhando = [] { return Resultado<DocumentosMidias>(falha("Banco travado por um erro anterior.")); };
  auto r = listar_unidades_com_funcao(memoria, fresca({cartao}), t0, falhando);
  ASSERT_FALSE(r.ok());
  // The reader's message reaches the caller unchanged.
  EXPECT_EQ(r.erro(), "Banco travado por um erro anterior.");
  // The card was remembered all the same.
  auto l = memoria.mesclar(fresca({}), t0 + 1s);
  ASSERT_EQ(l.unidades.size(), 1u);
  EXPECT_EQ(l.unidades[0].id, "v-aaaa-0005");
}

TEST_F(UnidadesFuncoes, DetalhesParaAPagina) {
  std::string montagem = t.pasta("u");
  auto disco = volume_disco_usb(montagem, "Disco", "BBBB-0003");
  auto cartao = volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0006");
  auto sem_doc = volume_cartao_sd(t.pasta("s"), "Sem", "AAAA-0007");
  // Creates the remembered folder only on the disk. The card's remembered folder "apagada" does
  // not exist on disk and comes back as nullopt.
  std::filesystem::create_directories(montagem + "/Backups/2026");
  DocumentosMidias ds = {
      {"v-aaaa-0006", {{"apelido", 42}, {"pasta_lembrada", {{"relativo", "apagada"}}}}},
      {"v-bbbb-0003", {{"apelido", "Disco do estúdio"}, {"pasta_lembrada", {{"relativo", "Backups/2026"}, {"em", "x"}}}}},
  };
  auto r = listar_unidades_com_funcao(memoria, fresca({disco, cartao, sem_doc}), t0, docs(ds));
  ASSERT_TRUE(r.ok());
  Estudio estudio(t.str(), nullptr, ambiente_de_teste());
  auto det = detalhes_das_unidades(estudio, *r);
  ASSERT_EQ(det.size(), 3u);
  std::map<std::string, DetalhesDaUnidade> por_id;
  // Details come in the same order as `r->lista.unidades`, so entries are matched to ids by
  // position.
  for (std::size_t i = 0; i < det.size(); ++i) por_id[r->lista.unidades[i].id] = det[i];
  EXPECT_EQ(por_id["v-aaaa-0006"].apelido, json(42));  // any JSON type passes through
  EXPECT_EQ(por_id["v-aaaa-0006"].pasta_lembrada, std::nullopt);  // deleted folder
  EXPECT_EQ(por_id["v-aaaa-0006"].backup_pendente, std::nullopt);  // no job in the studio's journal
  EXPECT_EQ(por_id["v-bbbb-0003"].apelido, json("Disco do estúdio"));
  EXPECT_EQ(por_id["v-bbbb-0003"].pasta_lembrada, montagem + "/Backups/2026");
  // A drive with no document gets a null nickname and is not validated.
  EXPECT_TRUE(por_id["v-aaaa-0007"].apelido.is_null());
  EXPECT_FALSE(por_id["v-aaaa-0007"].backup_validado);
  // A relative folder that climbs out of the drive is never joined.
  DocumentosMidias hostil = {{"v-bbbb-0003", {{"pasta_lembrada", {{"relativo", "../../etc"}}}}}};
  // The ternary picks the disk's entry from position 0 or 2, whichever holds it in the sorted
  // listing.
  EXPECT_EQ(pasta_lembrada_da_unidade(r->lista.unidades[0].id == "v-bbbb-0003" ? r->lista.unidades[0]
                                                                                 : r->lista.unidades[2],
                                      hostil),
            std::nullopt);
}

}  // namespace
}  // namespace zelt

namespace zelt {
namespace {

// A job of the journal with `total` copies of the drive, `verificadas` of them verified.
void trabalho(motor::Diario& d, const std::string& id, const std::string& criado, const std::string& estado,
              const std::string& origem, int total, int verificadas) {
  // Runs the inserts on the journal's own connection.
  auto r = d.com_conexao([&](sqlite::Conexao& c) -> Status {
    // Inserts one job row, one media row named "Cartão A", and `total` copies numbered by a
    // recursive CTE. The first `verificadas` copies are 'verificado' and the rest 'gravado'. With
    // 120 and 118, copies f1 to f118 are verified and f119 and f120 are written. With `total` 0,
    // the seed row 1 fails `i <= 0`, so no copies are inserted.
    std::string sql =
        "INSERT INTO trabalhos(id, criado, atualizado, estado) VALUES('" + id + "','" + criado + "','" + criado +
        "','" + estado + "');"
        "INSERT INTO midias(trabalho, origem_id, nome, apelido, id_midia, criado) VALUES('" + id + "','" + origem +
        "','Cartão A','','C-1','" + criado + "');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < " + std::to_string(total) + ") "
        "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) "
        "SELECT '" + id + "','" + origem + "', 'f' || i, 'd-1', CASE WHEN i <= " + std::to_string(verificadas) +
        " THEN 'verificado' ELSE 'gravado' END, '" + criado + "' FROM n WHERE i <= " +
        std::to_string(total) + ";";
    // `sqlite3_exec` runs every statement in the string. Its error text is copied, then released
    // with `sqlite3_free`; "?" stands in when no text came back.
    char* erro = nullptr;
    if (sqlite3_exec(c.bruto(), sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
      std::string e = erro ? erro : "?";
      sqlite3_free(erro);
      return falha(e);
    }
    return {};
  });
  ASSERT_TRUE(r.ok()) << r.erro();
}

TEST(UnidadesFuncoesDiario, PendenteEValidadoPeloTrabalhoMaisNovo) {
  teste::PastaTempUnidades t;
  auto d = motor::abrir_diario_no_arquivo(t.str() + "/jornal-backup.sqlite");
  ASSERT_TRUE(d.ok()) << d.erro();
  // A concluded job with 118 of 120 copies verified leaves the drive pending, and the message
  // quotes both counts.
  trabalho(**d, "T-1", "2026-01-10T10:00:00-03:00", "concluido", "v-x", 120, 118);
  EXPECT_EQ(motor::backup_pendente_da_unidade(**d, "v-x"),
            "O backup de «Cartão A» ainda não foi validado (118 de 120 cópias verificadas). Termine, tente de novo "
            "os arquivos com erro ou descarte o backup antes de ejetar.");
  EXPECT_FALSE(motor::backup_validado_da_unidade(**d, "v-x"));
  // A drive with no job in the journal is neither pending nor validated.
  EXPECT_EQ(motor::backup_pendente_da_unidade(**d, "v-outra"), std::nullopt);
  EXPECT_FALSE(motor::backup_validado_da_unidade(**d, "v-outra"));

  // A newer complete job decides; a still newer dismissed one counts only for "validated".
  trabalho(**d, "T-2", "2026-01-11T10:00:00-03:00", "concluido", "v-x", 120, 120);
  EXPECT_EQ(motor::backup_pendente_da_unidade(**d, "v-x"), std::nullopt);
  EXPECT_TRUE(motor::backup_validado_da_unidade(**d, "v-x"));
  // T-3 is dismissed and the newest. It does not bring back a pending message, but it withdraws
  // the validation.
  trabalho(**d, "T-3", "2026-01-12T10:00:00-03:00", "dispensado", "v-x", 3, 1);
  EXPECT_EQ(motor::backup_pendente_da_unidade(**d, "v-x"), std::nullopt);
  EXPECT_FALSE(motor::backup_validado_da_unidade(**d, "v-x"));
  // A discarded job counts for neither; a job without copies is not validated.
  trabalho(**d, "T-4", "2026-01-13T10:00:00-03:00", "descartado", "v-x", 5, 0);
  EXPECT_FALSE(motor::backup_validado_da_unidade(**d, "v-x"));
  // A concluded job with zero copies is neither pending nor validated.
  trabalho(**d, "T-5", "2026-01-14T10:00:00-03:00", "concluido", "v-y", 0, 0);
  EXPECT_FALSE(motor::backup_validado_da_unidade(**d, "v-y"));
  EXPECT_EQ(motor::backup_pendente_da_unidade(**d, "v-y"), std::nullopt);
}

}  // namespace
}  // namespace zelt
