// The cloud command frame and the account and project commands, called as the pages call them,
// against the local Google.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "conta/texto.hpp"
#include "nuvem/contas.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using teste::valor;

class NuvemComandos : public teste::ComNuvem {};

// Refused before anything else: another window or no usable studio gets the gate's text, arguments
// that do not decode get the shell's; the engine is not started by either.
TEST_F(NuvemComandos, PortaDaJanelaEArgumentosAntesDoMotor) {
  struct Caso {
    const char* janela;
    const char* comando;
    json args;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {"importacao", "nuvem_desconectar", {{"conta", conta}}, "Esta janela não tem acesso a dados."},
      {"principal", "nuvem_estado", json::object(), "Esta janela não tem acesso a dados."},
      {"nova", "nuvem_desconectar", json::object(), "command nuvem_desconectar missing required key conta"},
      {"nova", "nuvem_projeto", {{"projeto", 5}},
       "invalid args `projeto` for command `nuvem_projeto`: invalid type: integer `5`, expected a string"},
      {"nova", "nuvem_enviar_backup_agora", {{"projeto", "p1"}, {"conta", conta}},
       "command nuvem_enviar_backup_agora missing required key titulo"},
  };
  for (const Caso& c : casos) {
    Resposta r = chamar(c.comando, c.args, c.janela);
    EXPECT_FALSE(r.ok) << c.comando;
    EXPECT_EQ(r.valor, c.erro) << c.comando;
  }
  EXPECT_EQ(estado->estudio->motor_nuvem_aberto(), nullptr);
  EXPECT_EQ(google.contar("/"), 0u);
}

TEST_F(NuvemComandos, ConectarGuardaTokensERegistraAConta) {
  Resposta r = chamar("nuvem_conectar");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(*r.json_escrito,
            "{\"id\":\"" + conta +
                "\",\"provedor\":\"google_drive\",\"email\":\"ana.souza@exemplo.com\",\"nome\":\"Ana Souza\","
                "\"espaco_total\":16106127360,\"espaco_usado\":1073741824,\"foto_url\":null}");
  auto guardado = tokens_guardados(conta);
  ASSERT_TRUE(guardado);
  auto tokens = tokens_de_json(*guardado);
  ASSERT_TRUE(tokens);
  EXPECT_FALSE(tokens->renovacao.empty());

  Resposta e = chamar("nuvem_estado");
  ASSERT_TRUE(e.ok) << e.valor.dump();
  json j = valor(e);
  ASSERT_EQ(j["contas"].size(), 1u);
  EXPECT_EQ(json_texto(j["contas"][0]), "{\"acesso\":\"limitado\",\"email\":\"ana.souza@exemplo.com\",\"estado\":"
                                        "\"conectada\",\"foto\":\"\",\"id\":\"" + conta +
                                            "\",\"nome\":\"Ana Souza\",\"provedor\":\"google_drive\"}");
  EXPECT_EQ(j["credencial"], "arquivo");
  EXPECT_EQ(j["cliente_ok"], true);
  EXPECT_EQ(j["cliente_msg"], "");
  EXPECT_EQ(j["arquivo_cliente"], (base / "google-oauth.json").string());
  EXPECT_EQ(j["limite_bps"], 0);
  EXPECT_EQ(j["pausa_geral"], false);
  // Keys in their order.
  EXPECT_EQ(e.json_escrito->find("{\"contas\":[{\"id\":"), 0u) << *e.json_escrito;

  // Connecting again replaces the tokens, keeps one row, and queues the account's waiting transfers.
  executar_sql(
      "INSERT INTO grupos VALUES('g1','envio','t','" + conta + "','','','','','x');"
      "INSERT INTO transferencias(grupo,tipo,conta,estado,local,rel,nome,bytes,erro,criado,atualizado) "
      "VALUES('g1','envio','" + conta + "','requer_autenticacao','/nada','a','a',1,'recusado','x','x');"
      "UPDATE contas SET estado='requer_autenticacao'");
  // (The queue is paused: nothing claims the row before it is looked at.)
  ASSERT_TRUE(gravar_config(motor().fila(), kPausaGeral, "1"));
  Resposta de_novo = chamar("nuvem_conectar");
  ASSERT_TRUE(de_novo.ok) << de_novo.valor.dump();
  EXPECT_NE(tokens_guardados(conta), guardado);
  EXPECT_EQ(linhas("estado||'|'||erro"), std::vector<std::string>{"na_fila|"});
  auto contas = valor(chamar("nuvem_estado"))["contas"];
  ASSERT_EQ(contas.size(), 1u);
  EXPECT_EQ(contas[0]["estado"], "conectada");
}

TEST_F(NuvemComandos, AcessoCompletoComOEscopoDoDrive) {
  (void)config(true);
  conectar_conta();
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"][0]["acesso"], "completo");
  // A stored value that is not tokens reads as limited; the status still answers.
  ASSERT_TRUE(chaveiro_com_cache.gravar(kServicoNuvem, conta, "não são tokens"));
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"][0]["acesso"], "limitado");
}

TEST_F(NuvemComandos, ConectarRecusadoNaoGuardaNada) {
  teste::GoogleLocal::Consentimento c;
  c.aceitar = false;
  google.consentir(c);
  Resposta r = chamar("nuvem_conectar");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(tokens_guardados(conta));
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"].size(), 0u);

  // A broken client file: the status still answers and says why.
  teste::escrever(base / "google-oauth.json", "{");
  Resposta e = chamar("nuvem_estado");
  ASSERT_TRUE(e.ok) << e.valor.dump();
  EXPECT_EQ(valor(e)["credencial"], "ausente");
  EXPECT_EQ(valor(e)["cliente_ok"], false);
  EXPECT_EQ(valor(e)["cliente_msg"], "O arquivo google-oauth.json não é um JSON válido.");
  EXPECT_EQ(chamar("nuvem_conectar").valor, "O arquivo google-oauth.json não é um JSON válido.");
}

TEST_F(NuvemComandos, ContaAtualizaOuPedeReconexao) {
  conectar_conta();
  Resposta r = chamar("nuvem_conta", {{"conta", conta}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(valor(r)["email"], "ana.souza@exemplo.com");

  // Google refuses the tokens: the account is marked for reconnection.
  ASSERT_TRUE(chaveiro_com_cache.apagar(kServicoNuvem, conta));
  Resposta sem = chamar("nuvem_conta", {{"conta", conta}});
  EXPECT_EQ(sem.valor, "Reconecte a conta: conta sem autorização guardada");
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"][0]["estado"], "requer_autenticacao");

  // A disconnected account stays disconnected whatever a late refresh finds.
  ASSERT_TRUE(chamar("nuvem_desconectar", {{"conta", conta}}).ok);
  EXPECT_EQ(chamar("nuvem_conta", {{"conta", conta}}).valor, "Reconecte a conta: conta sem autorização guardada");
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"].size(), 0u);
}

TEST_F(NuvemComandos, DesconectarRevogaEEsquece) {
  conectar_conta();
  auto tokens = tokens_de_json(*tokens_guardados(conta));
  ASSERT_TRUE(tokens);
  google.limpar_pedidos();
  Resposta r = chamar("nuvem_desconectar", {{"conta", conta}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_TRUE(r.valor.is_null());
  auto pedidos = google.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].caminho, "/revoke");
  EXPECT_EQ(pedidos[0].corpo, "token=" + codificar_formulario(tokens->renovacao));
  EXPECT_EQ(pedidos[0].cabecalho("content-type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(tokens_guardados(conta));
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"].size(), 0u);
  EXPECT_EQ(linhas("1").size(), 0u);

  // Again, with nothing stored: no request, still null; an unknown id too.
  google.limpar_pedidos();
  EXPECT_TRUE(chamar("nuvem_desconectar", {{"conta", conta}}).ok);
  EXPECT_TRUE(chamar("nuvem_desconectar", {{"conta", "google-ninguem"}}).ok);
  EXPECT_EQ(google.pedidos().size(), 0u);

  // Connecting the same account again brings the row back.
  conectar_conta();
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"][0]["estado"], "conectada");
}

// Disconnecting while a worker uploads with the account's client, the access token stale so that the
// worker's next chunk refreshes it. Revoked at Google: the refresh is refused and the transfer waits for
// the account. Revocation failed: the refresh works and the upload goes on, but the new tokens are
// never written back. Either way the keyring item stays gone and the account stays disconnected.
class NuvemDesconectarComEnvio : public NuvemComandos, public testing::WithParamInterface<bool> {};

TEST_P(NuvemDesconectarComEnvio, NenhumTrabalhadorDevolveOsTokens) {
  const bool revogacao_falha = GetParam();
  conectar_conta();
  FilaNuvem& fila = motor().fila();
  ASSERT_TRUE(gravar_config(fila, kPausaGeral, "1"));
  const std::string dados(6 * 256 * 1024, 'z');
  const std::string arquivo = pasta.pasta("local") + "/envio.bin";
  teste::escrever(arquivo, dados);
  GrupoFila g;
  g.tipo = "envio";
  g.titulo = "Envio";
  g.conta = conta;
  g.remoto_raiz = "root";
  NovaTransferencia n;
  n.local = arquivo;
  n.rel = n.nome = "envio.bin";
  n.tipo = "envio";
  n.bytes = static_cast<std::int64_t>(dados.size());
  ASSERT_TRUE(enfileirar(fila, g, {n}, motor().agora()));
  ASSERT_TRUE(gravar_config(fila, kLimiteBps, "524288"));  // a chunk every half second
  ASSERT_TRUE(gravar_config(fila, kPausaGeral, "0"));
  ASSERT_TRUE(teste::esperar_ate([&] { return linhas("feitos")[0] != "0"; }));
  ASSERT_EQ(linhas("estado")[0], "ativa");

  if (revogacao_falha) google.programar("/revoke", teste::resposta_falsa(503, "{}"));
  relogio += 7200;  // the access token the worker holds is stale from now on
  const std::size_t antes = google.pedidos().size();
  Resposta r = chamar("nuvem_desconectar", {{"conta", conta}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_FALSE(tokens_guardados(conta));

  auto renovacoes = [&] {
    auto ps = google.pedidos();
    int k = 0;
    for (std::size_t i = antes; i < ps.size(); ++i)
      k += ps[i].caminho == "/token" && ps[i].corpo.find("grant_type=refresh_token") != std::string::npos;
    return k;
  };
  ASSERT_TRUE(teste::esperar_ate([&] { return renovacoes() > 0; }));
  ASSERT_TRUE(teste::esperar_ate([&] {
    const std::string e = linhas("estado")[0];
    return e != "ativa" && e != "na_fila";
  }, 20s));
  EXPECT_EQ(linhas("estado")[0], revogacao_falha ? "concluida" : "requer_autenticacao");
  EXPECT_FALSE(tokens_guardados(conta));
  EXPECT_FALSE(chaveiro.ler(kServicoNuvem, conta).valor());
  auto linha = ler_conta_nuvem(fila, conta);
  ASSERT_TRUE(linha && *linha);
  EXPECT_EQ((*linha)->estado, "desconectada");
}

INSTANTIATE_TEST_SUITE_P(Revogacao, NuvemDesconectarComEnvio, testing::Values(false, true));

TEST_F(NuvemComandos, DestinosEContagemDoProjeto) {
  Resposta vazio = chamar("nuvem_projeto", {{"projeto", "p1"}});
  ASSERT_TRUE(vazio.ok) << vazio.valor.dump();
  EXPECT_EQ(*vazio.json_escrito, "{\"destinos\":[],\"contagem\":[]}");

  auto destino = [&](const std::string& k, const std::string& pasta, const std::string& caminho) {
    Resposta r = chamar("nuvem_projeto_destino", {{"projeto", "p1"}, {"conta", k}, {"pasta", pasta}, {"caminho", caminho}});
    ASSERT_TRUE(r.ok) << r.valor.dump();
    EXPECT_TRUE(r.valor.is_null());
  };
  destino(conta, "pasta-1", "Tolvar's Studio / Ana");
  destino("google-outra", "pasta-9", "Outra");
  destino(conta, "pasta-2", "Tolvar's Studio / Ana & João");
  executar_sql(
      "INSERT INTO grupos VALUES('g1','envio','t','" + conta + "','p1','pasta-2','','','x');"
      "INSERT INTO grupos VALUES('g2','envio','t','" + conta + "','','pasta-2','','','x');"
      "INSERT INTO transferencias(grupo,tipo,conta,estado,verificacao,local,rel,nome,bytes,feitos,criado,atualizado) VALUES"
      "('g1','envio','" + conta + "','concluida','verificado','/a','a','a',10,10,'x','x'),"
      "('g1','envio','" + conta + "','concluida','verificado','/b','b','b',20,20,'x','x'),"
      "('g1','envio','" + conta + "','erro','','/c','c','c',5,2,'x','x'),"
      "('g2','envio','" + conta + "','na_fila','','/d','d','d',7,0,'x','x');"
      "UPDATE transferencias SET proxima=4000000000");
  json j = valor(chamar("nuvem_projeto", {{"projeto", "p1"}}));
  std::map<std::string, std::string> destinos;
  for (auto& d : j["destinos"]) destinos[d["conta"]] = d["pasta_id"].get<std::string>() + "|" + d["caminho"].get<std::string>();
  EXPECT_EQ(destinos, (std::map<std::string, std::string>{{conta, "pasta-2|Tolvar's Studio / Ana & João"},
                                                          {"google-outra", "pasta-9|Outra"}}));
  std::set<std::string> contagem;
  for (auto& c : j["contagem"]) contagem.insert(json_texto(c));
  EXPECT_EQ(contagem, (std::set<std::string>{
                          "{\"bytes\":30,\"estado\":\"concluida\",\"feitos\":30,\"n\":2,\"verificacao\":\"verificado\"}",
                          "{\"bytes\":5,\"estado\":\"erro\",\"feitos\":2,\"n\":1,\"verificacao\":\"\"}"}));
}

}  // namespace
}  // namespace zelt
