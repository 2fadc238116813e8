// Remembered drives (five minutes after they go away), ejected drives, chosen roles and the extra
// facts per drive, with an injected clock and documents that stand in for the studio database.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/unidades_apoio.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/listagem.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

LerMidias docs(DocumentosMidias d) {
  return [d] { return Resultado<DocumentosMidias>(d); };
}

class UnidadesFuncoes : public ::testing::Test {
 protected:
  ListaUnidades fresca(std::vector<VolumeBruto> vs) {
    fonte.definir(std::move(vs));
    return listar_volumes(fonte);
  }
  std::vector<std::string> ids(const ListaUnidades& l) {
    std::vector<std::string> r;
    for (const auto& u : l.unidades) r.push_back(u.id + (u.conectada ? "" : " (ausente)"));
    return r;
  }

  teste::PastaTempUnidades t;
  FonteFake fonte;
  MemoriaUnidades memoria;
  Instante t0 = instante_atual();
};

TEST_F(UnidadesFuncoes, AusentesFicamCincoMinutos) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "Zeta", "AAAA-0001");
  auto outro = volume_cartao_sd(t.pasta("d"), "Alfa", "AAAA-0002");
  auto disco = volume_disco_usb(t.pasta("u"), "Disco", "BBBB-0001");
  memoria.mesclar(fresca({cartao, outro, disco}), t0);

  Instante t1 = t0 + 10s;
  ListaUnidades l = memoria.mesclar(fresca({disco}), t1);
  // Absent drives follow the fresh ones, by name in bytes.
  EXPECT_EQ(ids(l), (std::vector<std::string>{"v-bbbb-0001", "v-aaaa-0002 (ausente)", "v-aaaa-0001 (ausente)"}));
  EXPECT_EQ(l.unidades[2].desconectada_em, rfc3339_local(t1));
  EXPECT_EQ(l.unidades[2].nome_volume, "Zeta");  // every other field as last listed
  EXPECT_FALSE(l.unidades[2].pode_ejetar);
  EXPECT_FALSE(l.unidades[2].ejetada);

  // The first missing moment stays; at 299 whole seconds still listed.
  l = memoria.mesclar(fresca({disco}), t1 + 299s + 999ms);
  EXPECT_EQ(l.unidades.size(), 3u);
  EXPECT_EQ(l.unidades[2].desconectada_em, rfc3339_local(t1));
  // Re-inserted within the window: connected again, with no disconnection time.
  l = memoria.mesclar(fresca({disco, outro}), t1 + 200s);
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
  memoria.lembrar_ejetada("v-aaaa-0003");
  ListaUnidades l = memoria.mesclar(fresca({}), t0 + 1s);
  ASSERT_EQ(l.unidades.size(), 1u);
  EXPECT_TRUE(l.unidades[0].ejetada);
  EXPECT_FALSE(l.unidades[0].pode_ejetar);
  EXPECT_FALSE(l.unidades[0].conectada);
  l = memoria.mesclar(fresca({cartao}), t0 + 2s);
  EXPECT_FALSE(l.unidades[0].ejetada);
  EXPECT_TRUE(l.unidades[0].pode_ejetar);
  EXPECT_FALSE(memoria.foi_ejetada("v-aaaa-0003"));
}

TEST_F(UnidadesFuncoes, FuncaoEscolhidaContraAutomatica) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0004");
  auto disco = volume_disco_usb(t.pasta("u"), "Disco", "BBBB-0002");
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
  for (const auto& c : casos) {
    auto r = listar_unidades_com_funcao(memoria, base, t0, docs({{c.id, c.doc}}));
    ASSERT_TRUE(r.ok()) << c.nome;
    for (const auto& u : r->lista.unidades) {
      if (u.id != c.id) continue;
      EXPECT_EQ(u.funcao, c.funcao) << c.nome;
      EXPECT_EQ(u.funcao_manual, c.manual) << c.nome;
      EXPECT_EQ(u.funcao_auto, u.local ? (u.id == "v-aaaa-0004" ? "origem" : "destino") : "destino") << c.nome;
    }
  }
}

TEST_F(UnidadesFuncoes, FalhaDosDocumentosDepoisDaMemoria) {
  auto cartao = volume_cartao_sd(t.pasta("c"), "EOS", "AAAA-0005");
  LerMidias falhando = [] { return Resultado<DocumentosMidias>(falha("Banco travado por um erro anterior.")); };
  auto r = listar_unidades_com_funcao(memoria, fresca({cartao}), t0, falhando);
  ASSERT_FALSE(r.ok());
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
  std::filesystem::create_directories(montagem + "/Backups/2026");
  DocumentosMidias ds = {
      {"v-aaaa-0006", {{"apelido", 42}, {"pasta_lembrada", {{"relativo", "apagada"}}}}},
      {"v-bbbb-0003", {{"apelido", "Disco do estúdio"}, {"pasta_lembrada", {{"relativo", "Backups/2026"}, {"em", "x"}}}}},
  };
  auto r = listar_unidades_com_funcao(memoria, fresca({disco, cartao, sem_doc}), t0, docs(ds));
  ASSERT_TRUE(r.ok());
  definir_consultas_do_diario({[](const std::string& id) -> std::optional<std::string> {
                                 if (id == "v-aaaa-0006") return "pendente";
                                 return std::nullopt;
                               },
                               [](const std::string& id) { return id == "v-aaaa-0007"; }});
  auto det = detalhes_para_pagina(*r);
  definir_consultas_do_diario({});
  ASSERT_EQ(det.size(), 3u);
  std::map<std::string, UnidadeDaPagina> por_id;
  for (std::size_t i = 0; i < det.size(); ++i) por_id[r->lista.unidades[i].id] = det[i];
  EXPECT_EQ(por_id["v-aaaa-0006"].apelido, json(42));  // any JSON type passes through
  EXPECT_EQ(por_id["v-aaaa-0006"].pasta_lembrada, std::nullopt);  // deleted folder
  EXPECT_EQ(por_id["v-aaaa-0006"].backup_pendente, "pendente");
  EXPECT_EQ(por_id["v-bbbb-0003"].apelido, json("Disco do estúdio"));
  EXPECT_EQ(por_id["v-bbbb-0003"].pasta_lembrada, montagem + "/Backups/2026");
  EXPECT_TRUE(por_id["v-aaaa-0007"].apelido.is_null());
  EXPECT_TRUE(por_id["v-aaaa-0007"].backup_validado);
  EXPECT_FALSE(por_id["v-bbbb-0003"].backup_validado);
  // Without a journal nothing is pending.
  EXPECT_EQ(backup_pendente_da_unidade("v-aaaa-0006"), std::nullopt);
  // A relative folder that climbs out of the drive is never joined.
  DocumentosMidias hostil = {{"v-bbbb-0003", {{"pasta_lembrada", {{"relativo", "../../etc"}}}}}};
  EXPECT_EQ(pasta_lembrada_da_unidade(r->lista.unidades[0].id == "v-bbbb-0003" ? r->lista.unidades[0]
                                                                                 : r->lista.unidades[2],
                                      hostil),
            std::nullopt);
}

}  // namespace
}  // namespace zelt
