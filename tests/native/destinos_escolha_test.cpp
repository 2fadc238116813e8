#include <gtest/gtest.h>

#include <regex>

#include "apoio/motor_apoio.hpp"
#include "motor/destinos.hpp"

namespace zelt::motor {
namespace {

using teste::escrever;
using teste::PastaTemporaria;
namespace fs = std::filesystem;

Unidade unidade(const std::string& id, const fs::path& raiz, const std::string& nome,
                         const std::string& funcao = "destino") {
  Unidade u;
  u.id = id;
  u.caminho = raiz.string();
  u.montagem = raiz.string();
  u.nome_volume = nome;
  u.funcao = funcao;
  u.pode_ser_destino = funcao == "destino";
  u.conectada = true;
  return u;
}

// Drives side by side in one temporary folder: "B" and "B2" (one name a prefix of the other), a card
// with the role "origem", and a drive that cannot receive copies.
class DestinosEscolha : public ::testing::Test {
 protected:
  void SetUp() override {
    reiniciar_destinos();
    for (auto n : {"B/Backups", "B2/Fotos", "Cartao/DCIM", "Rede"}) fs::create_directories(p / n);
    b = unidade("v-B", p / "B", "B");
    b2 = unidade("v-B2", p / "B2", "");
    auto rede = unidade("r-0000000000000001", p / "Rede", "Servidor");
    rede.pode_ser_destino = false;
    rede.motivo_destino = "somente leitura";
    unidades = {b, b2, unidade("v-CARTAO", p / "Cartao", "EOS_DIGITAL", "origem"), rede};
  }
  void TearDown() override { reiniciar_destinos(); }

  PastaTemporaria p;
  Unidade b, b2;
  std::vector<Unidade> unidades;
};

TEST_F(DestinosEscolha, MesmaPastaDuasVezesESubstituicao) {
  auto r = verificar_pasta_destino(*es_do_sistema(), b, (p / "B/Backups").string(), unidades, std::nullopt);
  ASSERT_EQ(r.resultado, "adicionado");
  EXPECT_TRUE(std::regex_match(r.destino.id, std::regex("d-1-[0-9a-f]{8}"))) << r.destino.id;
  EXPECT_EQ(r.destino.relativo, "Backups");
  EXPECT_EQ(r.destino.unidade_nome, "B");
  EXPECT_FALSE(r.substituiu);
  const auto id = r.destino.id;

  auto de_novo = verificar_pasta_destino(*es_do_sistema(), b, (p / "B/Backups").string(), unidades, std::nullopt);
  EXPECT_EQ(de_novo.para_json().dump(), R"({"resultado":"recusado","motivo":"Esta pasta já é um dos destinos."})");

  // The same folder again for the entry being replaced: replaced in place, same id.
  auto mesma = verificar_pasta_destino(*es_do_sistema(), b, (p / "B/Backups").string(), unidades, id);
  ASSERT_EQ(mesma.resultado, "adicionado");
  EXPECT_TRUE(mesma.substituiu);
  EXPECT_EQ(mesma.destino.id, id);

  auto raiz = verificar_pasta_destino(*es_do_sistema(), b, (p / "B").string(), unidades, std::nullopt);
  ASSERT_EQ(raiz.resultado, "adicionado");
  EXPECT_EQ(raiz.destino.relativo, "");  // the mount point itself
  // Replacing the first entry with the root folder, already chosen by the second: refused.
  EXPECT_EQ(verificar_pasta_destino(*es_do_sistema(), b, (p / "B").string(), unidades, id).motivo, "Esta pasta já é um dos destinos.");

  fs::create_directories(p / "B/Novo");
  auto troca = verificar_pasta_destino(*es_do_sistema(), b, (p / "B/Novo").string(), unidades, id);
  EXPECT_TRUE(troca.substituiu);
  auto lista = listar_destinos_escolhidos();
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].id, id);  // same position
  EXPECT_EQ(lista[0].relativo, "Novo");

  // An id that no longer exists: a new entry with a fresh id.
  fs::create_directories(p / "B/Outro");
  auto sumido = verificar_pasta_destino(*es_do_sistema(), b, (p / "B/Outro").string(), unidades, std::string("d-99-00000000"));
  EXPECT_FALSE(sumido.substituiu);
  EXPECT_TRUE(sumido.destino.id.starts_with("d-3-")) << sumido.destino.id;
  EXPECT_EQ(listar_destinos_escolhidos().size(), 3u);

  EXPECT_TRUE(remover_destino(id));
  EXPECT_FALSE(remover_destino(id));
  EXPECT_EQ(listar_destinos_escolhidos().size(), 2u);
}

TEST_F(DestinosEscolha, OutraUnidadeConfirmacaoEExpiracao) {
  auto r = verificar_pasta_destino(*es_do_sistema(), b, (p / "B2/Fotos").string(), unidades, std::nullopt);
  ASSERT_EQ(r.resultado, "outra_unidade");
  EXPECT_TRUE(std::regex_match(r.token, std::regex("p-1-[0-9a-f]{8}"))) << r.token;
  EXPECT_EQ(r.pedida, "B");
  EXPECT_EQ(r.unidade_id, "v-B2");
  EXPECT_EQ(r.unidade_nome, "unidade sem nome");
  EXPECT_EQ(r.caminho, (p / "B2/Fotos").string());
  EXPECT_TRUE(listar_destinos_escolhidos().empty());

  // A newer pending choice replaces the first one.
  auto r2 = verificar_pasta_destino(*es_do_sistema(), b, (p / "B2").string(), unidades, std::nullopt);
  ASSERT_EQ(r2.resultado, "outra_unidade");
  EXPECT_EQ(confirmar_outra(*es_do_sistema(), r.token, unidades).motivo, "Essa escolha expirou. Escolha a pasta de novo.");
  auto ok = confirmar_outra(*es_do_sistema(), r2.token, unidades);
  ASSERT_EQ(ok.resultado, "adicionado");
  EXPECT_EQ(ok.destino.unidade_id, "v-B2");
  EXPECT_EQ(ok.destino.relativo, "");
  EXPECT_TRUE(ok.destino.id.starts_with("d-3-"));  // ids and tokens share the numbering
  EXPECT_EQ(confirmar_outra(*es_do_sistema(), r2.token, unidades).motivo, "Essa escolha expirou. Escolha a pasta de novo.");

  // The drive went away before the confirmation.
  auto r3 = verificar_pasta_destino(*es_do_sistema(), b, (p / "B2/Fotos").string(), unidades, std::nullopt);
  auto sem_b2 = unidades;
  sem_b2[1].conectada = false;
  EXPECT_EQ(confirmar_outra(*es_do_sistema(), r3.token, sem_b2).motivo, "A unidade foi desconectada.");
}

TEST_F(DestinosEscolha, RecusasDaVerificacao) {
  escrever(p / "B/arquivo.txt", "x");
  fs::create_directories(p / "Rede/pasta");
  struct Caso {
    std::string pasta;
    std::string motivo;
  } casos[] = {
      {(p / "B/nao-existe").string(), "A pasta escolhida não está acessível."},
      {(p / "B/arquivo.txt").string(), "Escolha uma pasta, não um arquivo."},
      {"/proc", "A pasta escolhida não fica em nenhuma unidade de armazenamento reconhecida."},
      {(p / "Cartao/DCIM").string(),
       "A pasta escolhida fica em «EOS_DIGITAL», que está em Mídias removíveis (origem). Para usá-la como destino, troque "
       "a função dessa unidade primeiro."},
      {(p / "Rede/pasta").string(), "«Servidor» não pode receber cópias (somente leitura)."},
      // Only the part before the NUL is an existing folder: the path as given is no folder at all.
      {(p / "B/Backups").string() + std::string("\0/x", 3), "A pasta escolhida não está acessível."},
  };
  for (const auto& c : casos) {
    auto r = verificar_pasta_destino(*es_do_sistema(), b, c.pasta, unidades, std::nullopt);
    EXPECT_EQ(r.resultado, "recusado") << c.pasta;
    EXPECT_EQ(r.motivo, c.motivo) << c.pasta;
  }
  // On the drive's device, but not below its mount point.
  EXPECT_EQ(verificar_pasta_destino(*es_do_sistema(), b, p.caminho().string(), {b}, std::nullopt).motivo,
            "Não foi possível situar a pasta dentro da unidade.");
  EXPECT_TRUE(listar_destinos_escolhidos().empty());
}

TEST_F(DestinosEscolha, LinksEPrefixoDeNome) {
  fs::create_directory_symlink(p / "B2/Fotos", p / "atalho1");
  fs::create_directory_symlink(p / "B2/Fotos", p / "B/atalho2");
  auto r = verificar_pasta_destino(*es_do_sistema(), b2, (p / "atalho1").string(), unidades, std::nullopt);
  ASSERT_EQ(r.resultado, "adicionado");
  EXPECT_EQ(r.destino.caminho, (p / "B2/Fotos").string());
  EXPECT_EQ(r.destino.unidade_id, "v-B2");  // "B2" is not inside "B"
  EXPECT_EQ(r.destino.relativo, "Fotos");
  EXPECT_EQ(verificar_pasta_destino(*es_do_sistema(), b2, (p / "B/atalho2").string(), unidades, std::nullopt).motivo,
            "Esta pasta já é um dos destinos.");
}

TEST_F(DestinosEscolha, UnidadePedidaUsarUnidadeELembrada) {
  struct Caso {
    std::string id;
    std::string motivo;
  } casos[] = {{"v-NADA", "Unidade não encontrada (foi desconectada?)."},
               {"v-CARTAO", "Esta unidade está em Mídias removíveis. Destinos só em Armazenamento."},
               {"r-0000000000000001", "«Servidor» não pode receber cópias (somente leitura)."}};
  for (const auto& c : casos) EXPECT_EQ(usar_unidade(*es_do_sistema(), c.id, unidades).motivo, c.motivo);
  auto r = usar_unidade(*es_do_sistema(), "v-B", unidades);
  ASSERT_EQ(r.resultado, "adicionado");
  EXPECT_EQ(r.destino.caminho, (p / "B").string());

  std::optional<std::string> lembrada;
  auto fn = [&](const Unidade&) { return lembrada; };
  EXPECT_EQ(usar_lembrada(*es_do_sistema(), "v-NADA", unidades, fn).motivo, "Unidade não encontrada (foi desconectada?).");
  EXPECT_EQ(usar_lembrada(*es_do_sistema(), "v-B", unidades, fn).motivo, "Nenhuma pasta lembrada para esta unidade.");
  lembrada = (p / "B/Sumiu").string();
  EXPECT_EQ(usar_lembrada(*es_do_sistema(), "v-B", unidades, fn).motivo,
            "A pasta lembrada não existe mais nesta unidade (" + *lembrada + "). Escolha outra.");
  lembrada = (p / "B/Backups").string() + std::string("\0x", 2);
  EXPECT_EQ(usar_lembrada(*es_do_sistema(), "v-B", unidades, fn).motivo,
            "A pasta lembrada não existe mais nesta unidade (" + *lembrada + "). Escolha outra.");
  EXPECT_EQ(pasta_inicial(*es_do_sistema(), b, std::nullopt, lembrada), b.caminho);
  lembrada = (p / "B/Backups").string();
  EXPECT_EQ(usar_lembrada(*es_do_sistema(), "v-B", unidades, fn).resultado, "adicionado");

  // The picker opens in the replaced entry's folder, else the remembered folder, else the root.
  auto primeiro = listar_destinos_escolhidos()[0];
  EXPECT_EQ(pasta_inicial(*es_do_sistema(), b, primeiro.id, lembrada), (p / "B").string());
  EXPECT_EQ(pasta_inicial(*es_do_sistema(), b, std::nullopt, lembrada), *lembrada);
  EXPECT_EQ(pasta_inicial(*es_do_sistema(), b, std::string("d-0-x"), std::string("/nao/existe")), b.caminho);
  EXPECT_EQ(titulo_do_seletor(b2), "Escolha a pasta de destino em «unidade sem nome»");
}

TEST_F(DestinosEscolha, ListaParaAPagina) {
  ASSERT_EQ(usar_unidade(*es_do_sistema(), "v-B", unidades).resultado, "adicionado");
  ASSERT_EQ(verificar_pasta_destino(*es_do_sistema(), b, (p / "B/Backups").string(), unidades, std::nullopt).resultado, "adicionado");
  ASSERT_EQ(usar_unidade(*es_do_sistema(), "v-B2", unidades).resultado, "adicionado");
  auto sem_b2 = unidades;
  sem_b2[1].conectada = false;
  auto j = destinos_para_pagina(sem_b2, [](const std::string& id) -> std::optional<std::string> {
    if (id == "v-B") return "Backups";
    return std::nullopt;
  });
  ASSERT_EQ(j.size(), 3u);
  std::vector<std::string> chaves;
  for (auto it = j[0].begin(); it != j[0].end(); ++it) chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"id", "unidade_id", "unidade_nome", "caminho", "relativo", "escolhido_em",
                                              "conectada", "lembrado", "mesma_unidade"}));
  EXPECT_EQ(j[0]["lembrado"], false);
  EXPECT_EQ(j[1]["lembrado"], true);
  EXPECT_EQ(j[0]["mesma_unidade"], true);
  EXPECT_EQ(j[1]["mesma_unidade"], true);
  EXPECT_EQ(j[2]["mesma_unidade"], false);
  EXPECT_EQ(j[0]["conectada"], true);
  EXPECT_EQ(j[2]["conectada"], false);
}

}  // namespace
}  // namespace zelt::motor
