// Moving Drive items to the trash and forgetting their history: exact folder paths, destinations and
// picked items, a failure half-way, running transfers asked to cancel.
#include <gtest/gtest.h>

#include "nuvem/lixeira.hpp"
#include "nuvem/navegacao.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using teste::valor;
namespace fs = std::filesystem;

class NuvemLixeira : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    conectar_conta();
    ASSERT_TRUE(gravar_config(motor().fila(), kPausaGeral, "1"));
  }
  // A group of uploads sent into `raiz`, with these relative paths; its id.
  std::string grupo(const std::string& raiz, const std::vector<std::string>& rels) {
    std::vector<NovaTransferencia> itens;
    for (const std::string& rel : rels) {
      NovaTransferencia n;
      n.local = "/tmp/" + rel;
      n.rel = rel;
      n.nome = fs::path(rel).filename();
      n.tipo = "envio";
      itens.push_back(n);
    }
    GrupoFila g;
    g.tipo = "envio";
    g.titulo = "Enviar";
    g.conta = conta;
    g.remoto_raiz = raiz;
    auto r = enfileirar(motor().fila(), g, itens, motor().agora());
    EXPECT_TRUE(r);
    return r ? *r : "";
  }
  std::size_t contar(const std::string& tabela) {
    auto r = motor().fila().com_conexao(
        [&](sqlite::Conexao& c) { return c.consultar_inteiro("SELECT count(*) FROM " + tabela); });
    return r ? static_cast<std::size_t>(*r) : 999;
  }
};

// Folder "a_b" is trashed; transfers under "aXb" and "A_B" are not its own.
TEST_F(NuvemLixeira, PastaComCuringaNoNomeGuardaAsOutras) {
  const std::string pasta_ab = google.criar_pasta("root", "a_b");
  const std::string pasta_axb = google.criar_pasta("root", "aXb");
  const std::string g = grupo("1Raiz", {"a_b/1.jpg", "aXb/2.jpg", "A_B/3.jpg", "a_b/c/4.jpg", "a_b.jpg"});
  ASSERT_TRUE(guardar_pasta(motor().fila(), g, "a_b", pasta_ab));
  ASSERT_TRUE(guardar_pasta(motor().fila(), g, "aXb", pasta_axb));
  Resposta r = chamar("nuvem_lixeira", {{"conta", conta}, {"ids", {pasta_ab}}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(valor(r), 1);
  EXPECT_EQ(linhas("rel"), (std::vector<std::string>{"aXb/2.jpg", "A_B/3.jpg", "a_b.jpg"}));
  EXPECT_TRUE(google.arquivo(pasta_ab)->lixeira);
  EXPECT_FALSE(google.arquivo(pasta_axb)->lixeira);
  EXPECT_EQ(contar("pastas_remotas"), 1u);  // aXb's stays, a_b's goes
  EXPECT_EQ(contar("grupos"), 1u);
}

TEST_F(NuvemLixeira, DestinoDoProjetoGruposELiberados) {
  const std::string destino = google.criar_pasta("root", "Projeto");
  executar_sql("INSERT INTO destinos_projeto VALUES('p1','" + conta + "','" + destino + "','Projeto','t'),"
               "('p1','google-outra','" + destino + "','Projeto','t'),('p2','" + conta + "','1Outra','Outra','t')");
  ASSERT_TRUE(guardar_liberados(motor().fila(), conta, {destino, "1Outro"}, motor().agora()));
  grupo(destino, {"a.jpg", "b/c.jpg"});
  const std::string fica = grupo("1Outra", {"d.jpg"});
  // A download of the trashed folder's own id, and one running.
  executar_sql("UPDATE transferencias SET remoto_id='" + destino + "' WHERE rel='d.jpg'");
  grupo("1Terceira", {"e.jpg"});
  executar_sql("UPDATE transferencias SET remoto_id='" + destino + "', estado='ativa' WHERE rel='e.jpg'");
  const std::int64_t ativa = std::stoll(linhas("id", "rel='e.jpg'").at(0));
  motor().ativas().marcar(ativa, 10.0);

  Resposta r = chamar("nuvem_lixeira", {{"conta", conta}, {"ids", {destino}}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_TRUE(linhas("id").empty());
  EXPECT_EQ(contar("grupos"), 0u);
  EXPECT_EQ(contar("destinos_projeto"), 2u);  // the other account's and the other project's stay
  auto ids = ids_liberados(motor().fila(), conta);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::string>{"1Outro"}));
  EXPECT_EQ(motor().ativas().retirar_pedido(ativa), std::optional<std::string>("cancelar"));
  (void)fica;
}

TEST_F(NuvemLixeira, FalhaNoMeioGuardaOHistorico) {
  const std::string um = google.criar_pasta("root", "um");
  const std::string tres = google.criar_pasta("root", "tres");
  grupo(um, {"a.jpg"});
  Resposta r = chamar("nuvem_lixeira", {{"conta", conta}, {"ids", {um, "1Falha", tres}}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(google.arquivo(um)->lixeira);
  EXPECT_FALSE(google.arquivo(tres)->lixeira);
  EXPECT_EQ(linhas("rel"), (std::vector<std::string>{"a.jpg"}));  // history kept

  // Nothing to trash: no engine needed; an id that is no Drive id is refused before Google is asked.
  google.limpar_pedidos();
  EXPECT_EQ(valor(chamar("nuvem_lixeira", {{"conta", conta}, {"ids", json::array()}})), 0);
  Resposta invalido = chamar("nuvem_lixeira", {{"conta", conta}, {"ids", {um, ""}}});
  EXPECT_EQ(invalido.valor, "Item inválido do Google Drive.");
  Resposta barra = chamar("nuvem_lixeira", {{"conta", conta}, {"ids", {"a/b"}}});
  EXPECT_EQ(barra.valor, "Item inválido do Google Drive.");
  EXPECT_EQ(google.contar("/drive"), 0u);
}

// One transfer collected twice (its group's root and its own id) is removed once.
TEST_F(NuvemLixeira, LimpezaSemRepetir) {
  const std::string g = grupo("1Pasta", {"x/a.jpg"});
  executar_sql("UPDATE transferencias SET remoto_id='1Arquivo', estado='ativa'");
  ASSERT_TRUE(guardar_pasta(motor().fila(), g, "x", "1Sub"));
  auto r = limpar_fila_apos_lixeira(motor().fila(), {"1Pasta", "1Arquivo", "1Sub"});
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(contar("transferencias") + contar("grupos") + contar("pastas_remotas"), 0u);
}

}  // namespace
}  // namespace zelt
