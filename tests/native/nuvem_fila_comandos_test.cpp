// The queue commands as the Cloud Backup view calls them: the queue's reply, every action on one
// transfer and on the whole queue in every state, actions that meet a transfer just claimed, the
// temporary file of a cancelled download, and the speed limit changed under a running download.
#include <gtest/gtest.h>

#include <thread>

#include "nuvem/controle_fila.hpp"
#include "nuvem/download.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using teste::valor;
using teste::esperar_ate;
namespace fs = std::filesystem;

const std::vector<std::string> kEstados = {"na_fila",      "aguardando_conexao", "aguardando_disco",
                                           "pausada",      "requer_autenticacao", "concluida",
                                           "erro",         "cancelada"};

class NuvemFilaComandos : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    ASSERT_TRUE(chamar("nuvem_fila").ok);  // the engine opens
  }
  // One transfer per state, of an account without a row (no worker ever claims them); id by state.
  std::map<std::string, std::int64_t> uma_por_estado(const std::string& conta_sem_linha = "google-ninguem") {
    std::vector<NovaTransferencia> itens;
    for (const std::string& e : kEstados) {
      NovaTransferencia n;
      n.local = "/tmp/" + e;
      n.rel = e;
      n.nome = e;
      n.tipo = "envio";
      n.bytes = 10;
      itens.push_back(n);
    }
    GrupoFila g;
    g.tipo = "envio";
    g.titulo = "Enviar";
    g.conta = conta_sem_linha;
    EXPECT_TRUE(enfileirar(motor().fila(), g, itens, motor().agora()));
    std::map<std::string, std::int64_t> ids;
    for (const std::string& e : kEstados) {
      std::string id = linhas("id", "nome='" + e + "'").at(0);
      executar_sql("UPDATE transferencias SET estado='" + e + "', erro='x', tentativas=3, proxima=99, "
                   "verificacao='divergente', sessao='https://sessao', feitos=5 WHERE id=" + id);
      ids[e] = std::stoll(id);
    }
    return ids;
  }
  std::string estado_de(std::int64_t id) { return linhas("estado", "id=" + std::to_string(id)).at(0); }
};

TEST_F(NuvemFilaComandos, FilaEmOrdemSemEnderecoDeEnvio) {
  auto ids = uma_por_estado();
  Resposta r = chamar("nuvem_fila");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  json f = valor(r);
  std::vector<std::string> ordem;
  for (const json& t : f["itens"]) {
    ordem.push_back(t["estado"]);
    EXPECT_EQ(t["sessao"], "");  // an upload address never reaches the page
  }
  // Waiting (newest first), paused and needing the account, failed, then the rest.
  EXPECT_EQ(ordem, (std::vector<std::string>{"aguardando_disco", "aguardando_conexao", "na_fila", "requer_autenticacao",
                                             "pausada", "erro", "cancelada", "concluida"}));
  std::vector<std::string> chaves;
  for (auto it = f["itens"][0].begin(); it != f["itens"][0].end(); ++it) chaves.push_back(it.key());
  const std::string texto = *r.json_escrito;
  EXPECT_NE(texto.find("{\"id\":" + std::to_string(ids["aguardando_disco"]) +
                       ",\"grupo\":"),
            std::string::npos);
  EXPECT_NE(texto.find("\"tentativas\":3,\"proxima\":99,\"atualizado\":"), std::string::npos);
  EXPECT_EQ(f["itens"][0].size(), 23u);
  EXPECT_EQ(f["grupos"].size(), 1u);
  EXPECT_EQ(f["grupos"][0]["titulo"], "Enviar");
  EXPECT_TRUE(f["ativa"].is_null());
  EXPECT_EQ(f["limite_bps"], 0);
  EXPECT_EQ(f["pausa_geral"], false);
  EXPECT_NE(texto.find(",\"ativa\":null,\"limite_bps\":0,\"pausa_geral\":false}"), std::string::npos);

  // A running transfer's speed, and the queue-wide settings as stored.
  motor().ativas().marcar(ids["na_fila"], 1500.5);
  ASSERT_TRUE(chamar("nuvem_limite", {{"bps", 5000000}}).ok);
  ASSERT_TRUE(chamar("nuvem_acao", {{"id", nullptr}, {"acao", "pausar"}}).ok);
  f = valor(chamar("nuvem_fila"));
  EXPECT_EQ(f["ativa"]["velocidade"], 1500.5);
  EXPECT_EQ(f["ativa"]["por"][std::to_string(ids["na_fila"])], 1500.5);
  EXPECT_EQ(f["limite_bps"], 5000000);
  EXPECT_EQ(f["pausa_geral"], true);
  motor().ativas().marcar(ids["na_fila"], std::nullopt);

  // Arguments the shell refuses.
  EXPECT_FALSE(chamar("nuvem_limite", {{"bps", -1}}).ok);
  EXPECT_FALSE(chamar("nuvem_acao", {{"id", "3"}, {"acao", "pausar"}}).ok);
  EXPECT_FALSE(chamar("nuvem_acao", {{"id", nullptr}}).ok);
}

// Every action on one transfer in every state it can be found in while not running.
TEST_F(NuvemFilaComandos, AcaoEmUmaEmCadaEstado) {
  struct Caso {
    const char* acao;
    std::map<std::string, std::string> muda;  // state → state after; the others stay
  };
  const std::vector<Caso> casos = {
      {"pausar", {{"na_fila", "pausada"}, {"aguardando_conexao", "pausada"}, {"aguardando_disco", "pausada"}}},
      {"cancelar",
       {{"na_fila", "cancelada"}, {"aguardando_conexao", "cancelada"}, {"aguardando_disco", "cancelada"},
        {"pausada", "cancelada"}, {"erro", "cancelada"}, {"requer_autenticacao", "cancelada"}}},
      {"retomar", {{"pausada", "na_fila"}}},
      {"tentar", {{"erro", "na_fila"}, {"cancelada", "na_fila"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.acao);
    executar_sql("DELETE FROM transferencias");
    auto ids = uma_por_estado();
    const std::size_t avisos_antes = shell->eventos().size();
    for (const auto& [estado, id] : ids) {
      Resposta r = chamar("nuvem_acao", {{"id", id}, {"acao", c.acao}});
      ASSERT_TRUE(r.ok) << estado << ": " << r.valor.dump();
      EXPECT_TRUE(r.valor.is_null());
      auto it = c.muda.find(estado);
      EXPECT_EQ(estado_de(id), it == c.muda.end() ? estado : it->second) << estado;
    }
    // Every call told the pages, whether or not it changed a row.
    EXPECT_EQ(shell->eventos().size() - avisos_antes, ids.size());
    const std::string id_na_fila = std::to_string(ids["na_fila"]);
    if (std::string(c.acao) == "cancelar") {
      EXPECT_EQ(linhas("sessao", "id=" + id_na_fila).at(0), "");
    }
    if (std::string(c.acao) == "tentar") {
      const std::string id = std::to_string(ids["cancelada"]);
      EXPECT_EQ(linhas("erro || '|' || tentativas || '|' || proxima || '|' || verificacao || '|' || feitos", "id=" + id)
                    .at(0),
                "|0|0||5");  // back in the queue with its bytes done kept
    }
    if (std::string(c.acao) == "retomar") {
      EXPECT_EQ(linhas("proxima", "id=" + std::to_string(ids["pausada"])).at(0), "0");
    }
  }
  auto ids = uma_por_estado();
  for (const char* desconhecida : {"limpar", "apagar", ""}) {
    const std::size_t avisos_antes = shell->eventos().size();
    Resposta r = chamar("nuvem_acao", {{"id", ids["erro"]}, {"acao", desconhecida}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, "ação desconhecida");
    EXPECT_EQ(shell->eventos().size(), avisos_antes);
  }
}

// The queue-wide actions over one transfer in every state.
TEST_F(NuvemFilaComandos, AcaoEmTodasEmCadaEstado) {
  struct Caso {
    const char* acao;
    std::map<std::string, std::string> muda;  // "" = the row is gone
    const char* pausa;                        // pausa_geral afterwards
  };
  const std::vector<Caso> casos = {
      {"pausar", {}, "1"},
      {"retomar", {{"pausada", "na_fila"}}, "0"},
      {"tentar", {{"erro", "na_fila"}}, nullptr},
      {"limpar", {{"concluida", ""}, {"cancelada", ""}}, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.acao);
    executar_sql("DELETE FROM transferencias");
    executar_sql("DELETE FROM config");
    auto ids = uma_por_estado();
    Resposta r = chamar("nuvem_acao", {{"id", nullptr}, {"acao", c.acao}});
    ASSERT_TRUE(r.ok) << r.valor.dump();
    for (const auto& [estado, id] : ids) {
      auto it = c.muda.find(estado);
      auto agora = linhas("estado", "id=" + std::to_string(id));
      if (it != c.muda.end() && it->second.empty()) {
        EXPECT_TRUE(agora.empty()) << estado;
      } else {
        ASSERT_EQ(agora.size(), 1u) << estado;
        EXPECT_EQ(agora[0], it == c.muda.end() ? estado : it->second) << estado;
      }
    }
    auto pausa = ler_config(motor().fila(), kPausaGeral);
    if (c.pausa) {
      EXPECT_EQ(pausa, std::optional<std::string>(c.pausa));
    } else {
      EXPECT_FALSE(pausa);
    }
  }
  // The groups outlive a clean-up of their transfers.
  EXPECT_EQ(valor(chamar("nuvem_fila"))["grupos"].size(), 4u);
  Resposta r = chamar("nuvem_acao", {{"id", nullptr}, {"acao", "cancelar"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "ação desconhecida");
}

// A running transfer gets the request; one that a worker holds but has not registered yet gets it as
// soon as it is registered, or the action says it was not applied.
TEST_F(NuvemFilaComandos, AcaoNumaTransferenciaQueComecou) {
  auto ids = uma_por_estado();
  const std::int64_t id = ids["na_fila"];
  executar_sql("UPDATE transferencias SET estado='ativa' WHERE id=" + std::to_string(id));

  auto r = agir_na_fila(motor(), id, "pausar", 100ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "Não foi possível pausar: a transferência está começando ou terminando agora. Tente de novo.");
  EXPECT_FALSE(motor().ativas().tem_pedido(id));

  std::thread registra([&] {
    std::this_thread::sleep_for(50ms);
    motor().ativas().marcar(id, 0.0);
  });
  auto c = agir_na_fila(motor(), id, "cancelar", 5s);
  registra.join();
  ASSERT_TRUE(c) << c.erro();
  EXPECT_EQ(motor().ativas().retirar_pedido(id), std::optional<std::string>("cancelar"));
  EXPECT_EQ(estado_de(id), "ativa");  // the worker writes the outcome

  // A run that is ending takes no request: once its outcome is written the statement applies.
  (void)motor().ativas().encerrar_pedidos(id);
  std::thread termina([&] {
    std::this_thread::sleep_for(50ms);
    executar_sql("UPDATE transferencias SET estado='aguardando_conexao' WHERE id=" + std::to_string(id));
    motor().ativas().marcar(id, std::nullopt);
  });
  auto p = agir_na_fila(motor(), id, "pausar", 5s);
  termina.join();
  ASSERT_TRUE(p) << p.erro();
  EXPECT_EQ(estado_de(id), "pausada");
}

// Cancelling a download that is not running removes what it had downloaded so far.
TEST_F(NuvemFilaComandos, CancelarDownloadParadoApagaOTemporario) {
  const std::string destino = pasta.pasta("baixados");
  NovaTransferencia n;
  n.local = destino;
  n.rel = "sub/foto.jpg";
  n.nome = "foto.jpg";
  n.remoto_id = "1abc";
  n.tipo = "download";
  n.bytes = 100;
  GrupoFila g;
  g.tipo = "download";
  g.titulo = "Baixar";
  g.conta = "google-ninguem";
  ASSERT_TRUE(enfileirar(motor().fila(), g, {n, n}, motor().agora()));
  auto ids = linhas("id");
  for (const std::string& id : ids) {
    executar_sql("UPDATE transferencias SET estado='pausada' WHERE id=" + id);
    teste::escrever(arquivo_temporario(destino + "/sub", "foto.jpg", std::stoll(id)), "metade");
  }
  ASSERT_TRUE(chamar("nuvem_acao", {{"id", std::stoll(ids[0])}, {"acao", "cancelar"}}).ok);
  EXPECT_FALSE(fs::exists(arquivo_temporario(destino + "/sub", "foto.jpg", std::stoll(ids[0]))));
  EXPECT_TRUE(fs::exists(arquivo_temporario(destino + "/sub", "foto.jpg", std::stoll(ids[1]))));
  // Pausing keeps it, so that the download resumes.
  executar_sql("UPDATE transferencias SET estado='na_fila' WHERE id=" + ids[1]);
  ASSERT_TRUE(chamar("nuvem_acao", {{"id", std::stoll(ids[1])}, {"acao", "pausar"}}).ok);
  EXPECT_TRUE(fs::exists(arquivo_temporario(destino + "/sub", "foto.jpg", std::stoll(ids[1]))));
}

// The limit reaches a download that is already running: held back almost to a stop, then let go.
TEST_F(NuvemFilaComandos, LimiteDeVelocidadeAplicadoAoVivo) {
  conectar_conta();
  ASSERT_TRUE(chamar("nuvem_acao", {{"id", nullptr}, {"acao", "pausar"}}).ok);
  const std::string dados = teste::bytes_aleatorios(2 << 20);
  teste::ArquivoFalso a;
  a.nome = "video.mov";
  a.conteudo = dados;
  const std::string id_drive = google.adicionar(a);
  shell->responder_seletor(std::optional<std::string>(pasta.pasta("baixados")));
  Resposta b = chamar("nuvem_baixar", {{"conta", conta},
                                       {"itens", json::array({{{"id", id_drive}, {"nome", "video.mov"},
                                                               {"tamanho", dados.size()}, {"pode_baixar", true}}})}});
  ASSERT_TRUE(b.ok) << b.valor.dump();
  ASSERT_TRUE(chamar("nuvem_limite", {{"bps", 1}}).ok);
  ASSERT_TRUE(chamar("nuvem_acao", {{"id", nullptr}, {"acao", "retomar"}}).ok);

  ASSERT_TRUE(esperar_ate([&] { return std::stoll(linhas("feitos").at(0)) > 0; }, 10s));
  std::this_thread::sleep_for(400ms);
  const std::int64_t feitos = std::stoll(linhas("feitos").at(0));
  EXPECT_LT(feitos, static_cast<std::int64_t>(dados.size()));
  EXPECT_EQ(linhas("estado").at(0), "ativa");
  json f = valor(chamar("nuvem_fila"));
  ASSERT_FALSE(f["ativa"].is_null());

  ASSERT_TRUE(chamar("nuvem_limite", {{"bps", 0}}).ok);
  ASSERT_TRUE(esperar_fim_das_transferencias(10s));
  EXPECT_EQ(linhas("estado || '|' || verificacao").at(0), "concluida|verificado");
  EXPECT_EQ(teste::ler(fs::path(pasta.pasta("baixados")) / "video.mov"), dados);
}

}  // namespace
}  // namespace zelt
