/*
 * Tests DestinosEscolhidos, the list of chosen destination folders. It covers adding a folder with
 * verificar_pasta, either new or replacing an entry by id. It also covers the pending choice that
 * confirmar_outra must confirm when a folder is on a drive other than the one requested, and using
 * a drive's root or its remembered folder. Finally it checks where the folder picker opens and the
 * JSON built for the page. SetUp creates four drive folders under one temporary folder, and every
 * call receives the drive list explicitly.
 */
#include <gtest/gtest.h>

#include <regex>

#include "apoio/motor_apoio.hpp"
#include "comandos/json_paginas.hpp"
#include "unidades/destinos.hpp"

namespace zelt::motor {
namespace {

using teste::escrever;
using teste::PastaTemporaria;
namespace fs = std::filesystem;

// Builds a connected drive whose path and mount point are both raiz; only the role "destino" lets
// it take copies.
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
    for (auto n : {"B/Backups", "B2/Fotos", "Cartao/DCIM", "Rede"}) fs::create_directories(p / n);
    b = unidade("v-B", p / "B", "B");
    // b2 has an empty volume name, which messages and titles show as "unidade sem nome".
    b2 = unidade("v-B2", p / "B2", "");
    auto rede = unidade("r-0000000000000001", p / "Rede", "Servidor");
    // Turned into a drive that cannot take copies; the reason is quoted in the refusal messages.
    rede.pode_ser_destino = false;
    rede.motivo_destino = "somente leitura";
    // Order matters: tests copy this vector and disconnect index 1, which is b2.
    unidades = {b, b2, unidade("v-CARTAO", p / "Cartao", "EOS_DIGITAL", "origem"), rede};
  }
  PastaTemporaria p;
  DestinosEscolhidos escolhidos;  // a studio's chosen destinations, fresh for each test
  Es& es = *es_do_sistema();
  Unidade b, b2;
  std::vector<Unidade> unidades;
};

TEST_F(DestinosEscolha, MesmaPastaDuasVezesESubstituicao) {
  // The first id uses counter value 1 followed by eight hex digits.
  auto r = escolhidos.verificar_pasta(es, b, (p / "B/Backups").string(), unidades, std::nullopt);
  ASSERT_EQ(r.resultado, "adicionado");
  EXPECT_TRUE(std::regex_match(r.destino.id, std::regex("d-1-[0-9a-f]{8}"))) << r.destino.id;
  EXPECT_EQ(r.destino.relativo, "Backups");
  EXPECT_EQ(r.destino.unidade_nome, "B");
  EXPECT_FALSE(r.substituiu);
  const auto id = r.destino.id;

  // Without a replacement id, choosing the same folder again is refused, and para_json emits only
  // resultado and motivo.
  auto de_novo = escolhidos.verificar_pasta(es, b, (p / "B/Backups").string(), unidades, std::nullopt);
  EXPECT_EQ(para_json(de_novo).dump(), R"({"resultado":"recusado","motivo":"Esta pasta já é um dos destinos."})");

  // The same folder again for the entry being replaced: replaced in place, same id.
  auto mesma = escolhidos.verificar_pasta(es, b, (p / "B/Backups").string(), unidades, id);
  ASSERT_EQ(mesma.resultado, "adicionado");
  EXPECT_TRUE(mesma.substituiu);
  EXPECT_EQ(mesma.destino.id, id);

  // The mount point itself is a different folder from "Backups", so it becomes a second entry.
  auto raiz = escolhidos.verificar_pasta(es, b, (p / "B").string(), unidades, std::nullopt);
  ASSERT_EQ(raiz.resultado, "adicionado");
  EXPECT_EQ(raiz.destino.relativo, "");  // the mount point itself
  // Replacing the first entry with the root folder, already chosen by the second: refused.
  EXPECT_EQ(escolhidos.verificar_pasta(es, b, (p / "B").string(), unidades, id).motivo, "Esta pasta já é um dos destinos.");

  fs::create_directories(p / "B/Novo");
  // Replacing with a new folder keeps both the id and the position in the list.
  auto troca = escolhidos.verificar_pasta(es, b, (p / "B/Novo").string(), unidades, id);
  EXPECT_TRUE(troca.substituiu);
  auto lista = escolhidos.listar();
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].id, id);  // same position
  EXPECT_EQ(lista[0].relativo, "Novo");

  // An id that no longer exists: a new entry with a fresh id.
  fs::create_directories(p / "B/Outro");
  // Ids d-1 and d-2 are taken, so the unknown replacement id yields a fresh entry numbered 3.
  auto sumido = escolhidos.verificar_pasta(es, b, (p / "B/Outro").string(), unidades, std::string("d-99-00000000"));
  EXPECT_FALSE(sumido.substituiu);
  EXPECT_TRUE(sumido.destino.id.starts_with("d-3-")) << sumido.destino.id;
  EXPECT_EQ(escolhidos.listar().size(), 3u);

  // remover returns true only while the id is still present.
  EXPECT_TRUE(escolhidos.remover(id));
  EXPECT_FALSE(escolhidos.remover(id));
  EXPECT_EQ(escolhidos.listar().size(), 2u);
}

TEST_F(DestinosEscolha, OutraUnidadeConfirmacaoEExpiracao) {
  // The folder is on B2 while b was requested, so nothing is added and a pending token numbered 1
  // is returned.
  auto r = escolhidos.verificar_pasta(es, b, (p / "B2/Fotos").string(), unidades, std::nullopt);
  ASSERT_EQ(r.resultado, "outra_unidade");
  EXPECT_TRUE(std::regex_match(r.token, std::regex("p-1-[0-9a-f]{8}"))) << r.token;
  EXPECT_EQ(r.pedida, "B");
  EXPECT_EQ(r.unidade_id, "v-B2");
  EXPECT_EQ(r.unidade_nome, "unidade sem nome");
  EXPECT_EQ(r.caminho, (p / "B2/Fotos").string());
  EXPECT_TRUE(escolhidos.listar().empty());

  // A newer pending choice replaces the first one.
  auto r2 = escolhidos.verificar_pasta(es, b, (p / "B2").string(), unidades, std::nullopt);
  ASSERT_EQ(r2.resultado, "outra_unidade");
  EXPECT_EQ(escolhidos.confirmar_outra(es, r.token, unidades).motivo, "Essa escolha expirou. Escolha a pasta de novo.");
  auto ok = escolhidos.confirmar_outra(es, r2.token, unidades);
  ASSERT_EQ(ok.resultado, "adicionado");
  EXPECT_EQ(ok.destino.unidade_id, "v-B2");
  EXPECT_EQ(ok.destino.relativo, "");
  EXPECT_TRUE(ok.destino.id.starts_with("d-3-"));  // ids and tokens share the numbering
  // A token can be confirmed only once.
  EXPECT_EQ(escolhidos.confirmar_outra(es, r2.token, unidades).motivo, "Essa escolha expirou. Escolha a pasta de novo.");

  // The drive went away before the confirmation.
  auto r3 = escolhidos.verificar_pasta(es, b, (p / "B2/Fotos").string(), unidades, std::nullopt);
  // A copy of the list with b2 marked as disconnected makes confirmation fail even with a valid
  // token.
  auto sem_b2 = unidades;
  sem_b2[1].conectada = false;
  EXPECT_EQ(escolhidos.confirmar_outra(es, r3.token, sem_b2).motivo, "A unidade foi desconectada.");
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
  // Every case must be refused with its exact message; the check after the loop shows that none
  // was added.
  for (const auto& c : casos) {
    auto r = escolhidos.verificar_pasta(es, b, c.pasta, unidades, std::nullopt);
    EXPECT_EQ(r.resultado, "recusado") << c.pasta;
    EXPECT_EQ(r.motivo, c.motivo) << c.pasta;
  }
  // On the drive's device, but not below its mount point.
  EXPECT_EQ(escolhidos.verificar_pasta(es, b, p.caminho().string(), {b}, std::nullopt).motivo,
            "Não foi possível situar a pasta dentro da unidade.");
  EXPECT_TRUE(escolhidos.listar().empty());
}

TEST_F(DestinosEscolha, LinksEPrefixoDeNome) {
  // Two links to the same folder on B2: one outside every drive, one inside B.
  fs::create_directory_symlink(p / "B2/Fotos", p / "atalho1");
  fs::create_directory_symlink(p / "B2/Fotos", p / "B/atalho2");
  auto r = escolhidos.verificar_pasta(es, b2, (p / "atalho1").string(), unidades, std::nullopt);
  ASSERT_EQ(r.resultado, "adicionado");
  // The link is resolved, so the stored path is the target folder rather than the link.
  EXPECT_EQ(r.destino.caminho, (p / "B2/Fotos").string());
  EXPECT_EQ(r.destino.unidade_id, "v-B2");  // "B2" is not inside "B"
  EXPECT_EQ(r.destino.relativo, "Fotos");
  // The second link resolves to the folder already chosen, so it counts as a duplicate even though
  // the link sits inside B.
  EXPECT_EQ(escolhidos.verificar_pasta(es, b2, (p / "B/atalho2").string(), unidades, std::nullopt).motivo,
            "Esta pasta já é um dos destinos.");
}

TEST_F(DestinosEscolha, UnidadePedidaUsarUnidadeELembrada) {
  struct Caso {
    std::string id;
    std::string motivo;
  } casos[] = {{"v-NADA", "Unidade não encontrada (foi desconectada?)."},
               {"v-CARTAO", "Esta unidade está em Mídias removíveis. Destinos só em Armazenamento."},
               {"r-0000000000000001", "«Servidor» não pode receber cópias (somente leitura)."}};
  // usar_unidade refuses an unknown id, a drive with the role "origem", and a drive that cannot
  // take copies.
  for (const auto& c : casos) EXPECT_EQ(escolhidos.usar_unidade(es, c.id, unidades).motivo, c.motivo);
  // On success, usar_unidade adds the drive's root folder.
  auto r = escolhidos.usar_unidade(es, "v-B", unidades);
  ASSERT_EQ(r.resultado, "adicionado");
  EXPECT_EQ(r.destino.caminho, (p / "B").string());

  std::optional<std::string> lembrada;
  // The lambda captures lembrada by reference, so each later assignment changes what usar_lembrada
  // sees.
  auto fn = [&](const Unidade&) { return lembrada; };
  EXPECT_EQ(escolhidos.usar_lembrada(es, "v-NADA", unidades, fn).motivo, "Unidade não encontrada (foi desconectada?).");
  EXPECT_EQ(escolhidos.usar_lembrada(es, "v-B", unidades, fn).motivo, "Nenhuma pasta lembrada para esta unidade.");
  lembrada = (p / "B/Sumiu").string();
  EXPECT_EQ(escolhidos.usar_lembrada(es, "v-B", unidades, fn).motivo,
            "A pasta lembrada não existe mais nesta unidade (" + *lembrada + "). Escolha outra.");
  // A path with a NUL byte after an existing folder counts as missing, and the message quotes the
  // whole string.
  lembrada = (p / "B/Backups").string() + std::string("\0x", 2);
  EXPECT_EQ(escolhidos.usar_lembrada(es, "v-B", unidades, fn).motivo,
            "A pasta lembrada não existe mais nesta unidade (" + *lembrada + "). Escolha outra.");
  // With no entry to replace and an unusable remembered folder, the picker opens at the drive's
  // root.
  EXPECT_EQ(escolhidos.pasta_inicial(es, b, std::nullopt, lembrada), b.caminho);
  lembrada = (p / "B/Backups").string();
  EXPECT_EQ(escolhidos.usar_lembrada(es, "v-B", unidades, fn).resultado, "adicionado");

  // The picker opens in the replaced entry's folder, else the remembered folder, else the root.
  auto primeiro = escolhidos.listar()[0];
  // The first entry is the root added by usar_unidade, and the replaced entry's folder takes
  // priority over the remembered one.
  EXPECT_EQ(escolhidos.pasta_inicial(es, b, primeiro.id, lembrada), (p / "B").string());
  EXPECT_EQ(escolhidos.pasta_inicial(es, b, std::nullopt, lembrada), *lembrada);
  // An unknown entry id and a nonexistent remembered folder both fall through to the root.
  EXPECT_EQ(escolhidos.pasta_inicial(es, b, std::string("d-0-x"), std::string("/nao/existe")), b.caminho);
  EXPECT_EQ(titulo_do_seletor(b2), "Escolha a pasta de destino em «unidade sem nome»");
}

TEST_F(DestinosEscolha, ListaParaAPagina) {
  // Builds three entries in this order: B's root, B/Backups and B2's root.
  ASSERT_EQ(escolhidos.usar_unidade(es, "v-B", unidades).resultado, "adicionado");
  ASSERT_EQ(escolhidos.verificar_pasta(es, b, (p / "B/Backups").string(), unidades, std::nullopt).resultado, "adicionado");
  ASSERT_EQ(escolhidos.usar_unidade(es, "v-B2", unidades).resultado, "adicionado");
  auto sem_b2 = unidades;
  sem_b2[1].conectada = false;
  // The callback gives "Backups" as the remembered folder for v-B and nothing for any other drive,
  // so only the B/Backups entry is marked lembrado.
  auto j = destinos_para_pagina(escolhidos.listar(), sem_b2, [](const std::string& id) -> std::optional<std::string> {
    if (id == "v-B") return "Backups";
    return std::nullopt;
  });
  ASSERT_EQ(j.size(), 3u);
  std::vector<std::string> chaves;
  // Collects the keys in iteration order so the order, not just the set of names, is checked.
  for (auto it = j[0].begin(); it != j[0].end(); ++it) chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"id", "unidade_id", "unidade_nome", "caminho", "relativo", "escolhido_em",
                                              "conectada", "lembrado", "mesma_unidade"}));
  EXPECT_EQ(j[0]["lembrado"], false);
  EXPECT_EQ(j[1]["lembrado"], true);
  EXPECT_EQ(j[0]["mesma_unidade"], true);
  EXPECT_EQ(j[1]["mesma_unidade"], true);
  // The B2 entry differs from the two B entries in mesma_unidade.
  EXPECT_EQ(j[2]["mesma_unidade"], false);
  EXPECT_EQ(j[0]["conectada"], true);
  // B2 is disconnected in sem_b2, so its entry reports conectada as false.
  EXPECT_EQ(j[2]["conectada"], false);
}

}  // namespace
}  // namespace zelt::motor
