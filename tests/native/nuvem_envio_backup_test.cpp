// Sending a project's validated backup to Google Drive: a real backup made through the commands (a
// card folder, a destination drive: a loop-mounted ext4 image where the machine can mount one), then
// "nuvem_enviar_backup_agora" and the engine's workers uploading to the local Google, every file
// verified against the journal's SHA-256; a second send while the first is queued queues nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "apoio/imagem_montada.hpp"
#include "banco/documentos.hpp"
#include "comum/sha256.hpp"
#include "comum/tempo.hpp"
#include "nuvem_comandos_apoio.hpp"
#include "unidades/destinos.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using teste::valor;
namespace fs = std::filesystem;

class NuvemEnvioBackup : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    gravar_documento_("casais", "p1", json{{"nomes", "Ana & João"}});
  }
  void TearDown() override {
    EXPECT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() >= runners; }, 30s));
    ComNuvem::TearDown();
  }

  void gravar_documento_(const std::string& colecao, const std::string& id, const json& dados) {
    auto r = estado->banco->com_conexao(
        [&](sqlite::Conexao& c) { return gravar_documento(c, colecao, id, dados); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  static std::string minusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // A card at `raiz` with the nickname "Cartão A"; its drive id.
  std::string cartao(const std::string& raiz, const std::string& uuid) {
    fonte->adicionar(volume_cartao_sd(raiz, "CARTAO", uuid));
    gravar_documento_("midias", "v-" + minusculas(uuid), json{{"apelido", "Cartão A"}});
    return "v-" + minusculas(uuid);
  }
  // A storage drive at `raiz` chosen as a destination (its "Backups" folder).
  void destino(const std::string& raiz, const std::string& uuid, const std::string& nome) {
    fs::create_directories(fs::path(raiz) / "Backups");
    fonte->adicionar(volume_disco_usb(raiz, nome, uuid));
    auto r = estado->estudio->destinos().adicionar(
        {"", "v-" + minusculas(uuid), nome, raiz + "/Backups", "Backups", agora_rfc3339()}, std::nullopt);
    ASSERT_EQ(r.resultado, "adicionado");
  }
  // A backup of the card into the destinations, waited for; its end state.
  json fazer_backup(const std::string& origem) {
    Resposta r = shell->chamar("nova", "backup_iniciar", {{"origens", {origem}}, {"projeto", "p1"}});
    EXPECT_TRUE(r.ok) << r.valor.dump();
    if (!r.ok) return nullptr;
    ++runners;
    const std::string id = json::parse(*r.json_escrito)["id"];
    json fim;
    EXPECT_TRUE(shell->esperar_evento(
        [&](const EventoEmitido& e) {
          if (e.evento != "backup-fim" || e.carga.value("id", "") != id) return false;
          fim = e.carga;
          return true;
        },
        60s));
    EXPECT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() >= runners; }, 30s));
    return fim;
  }
  // The card's files: path below the card → content.
  std::map<std::string, std::string> preencher_cartao(const fs::path& raiz) {
    std::map<std::string, std::string> f;
    for (int i = 1; i <= 4; ++i)
      f["DCIM/100CANON/IMG_000" + std::to_string(i) + ".JPG"] = std::string(40000 + 997 * i, static_cast<char>('a' + i));
    f["PRIVATE/M4ROOT/CLIP/C0001.MP4"] = std::string(300000, 'v');
    f["LEIAME.txt"] = "";
    for (auto& [rel, c] : f) teste::escrever(raiz / rel, c);
    return f;
  }
  // The Drive path of a file of the local Google ("Tolvar's Studio/Ana & João/…").
  std::string caminho_no_drive(const teste::ArquivoFalso& a) {
    std::map<std::string, teste::ArquivoFalso> por_id;
    for (auto& x : google.arquivos()) por_id[x.id] = x;
    std::string c = a.nome;
    std::string pai = a.pais.empty() ? "root" : a.pais[0];
    while (pai != "root") {
      auto it = por_id.find(pai);
      if (it == por_id.end()) return "?/" + c;
      c = it->second.nome + "/" + c;
      pai = it->second.pais.empty() ? "root" : it->second.pais[0];
    }
    return c;
  }
  std::map<std::string, std::string> arquivos_no_drive() {
    std::map<std::string, std::string> m;
    for (auto& a : google.arquivos())
      if (a.tipo != "application/vnd.google-apps.folder") m[caminho_no_drive(a)] = a.conteudo;
    return m;
  }
  void pausar_fila(bool sim) { ASSERT_TRUE(gravar_config(motor().fila(), kPausaGeral, sim ? "1" : "0")); }

  // The whole road for a destination drive mounted at `raiz_destino`.
  void enviar_e_conferir(const fs::path& raiz_destino) {
    const fs::path raiz_cartao = pasta.pasta("cartao");
    auto arquivos = preencher_cartao(raiz_cartao);
    std::string origem = cartao(raiz_cartao.string(), "CCCC-0001");
    destino(raiz_destino.string(), "DDDD-0001", "Disco");
    json fim = fazer_backup(origem);
    ASSERT_EQ(fim["estado"], "validado") << fim.dump();

    conectar_conta();
    pausar_fila(true);  // nothing leaves the queue while the second send is tried
    std::int64_t total = 0;
    for (auto& [rel, c] : arquivos) total += static_cast<std::int64_t>(c.size());
    json pedido{{"projeto", "p1"}, {"conta", conta}, {"titulo", "Ana & João"}};
    Resposta r = chamar("nuvem_enviar_backup_agora", pedido);
    ASSERT_TRUE(r.ok) << r.valor.dump();
    EXPECT_EQ(*r.json_escrito, "{\"itens\":6,\"bytes\":" + std::to_string(total) +
                                   ",\"caminho\":\"Tolvar's Studio / Ana & João\"}");

    // A second send queues nothing new, also while the transfers wait for a drive or the account.
    Resposta de_novo = chamar("nuvem_enviar_backup_agora", pedido);
    EXPECT_FALSE(de_novo.ok);
    EXPECT_EQ(de_novo.valor, "Este projeto já está sendo enviado para o Google Drive (6 arquivo(s) na fila).");
    executar_sql("UPDATE transferencias SET estado='aguardando_disco' WHERE id % 2 = 0;"
                 "UPDATE transferencias SET estado='requer_autenticacao' WHERE id % 2 = 1");
    EXPECT_EQ(chamar("nuvem_enviar_projeto", pedido).valor,
              "Este projeto já está sendo enviado para o Google Drive (6 arquivo(s) na fila).");
    EXPECT_EQ(linhas("id").size(), 6u);
    executar_sql("UPDATE transferencias SET estado='na_fila'");

    // The rows carry the verified copy, the media folder and the journal's checksum.
    const fs::path pasta_midia = raiz_destino / "Backups" / "Ana & João" / "Cartão A";
    std::vector<std::string> esperadas;
    for (auto& [rel, c] : arquivos)
      esperadas.push_back((pasta_midia / rel).string() + "|Cartão A/" + rel + "|" + fs::path(rel).filename().string() +
                          "|" + hex_minusculo(sha256(c)) + "|" + std::to_string(c.size()));
    EXPECT_EQ(linhas("local||'|'||rel||'|'||nome||'|'||sha_esperado||'|'||bytes"), esperadas);

    pausar_fila(false);
    ASSERT_TRUE(esperar_fim_das_transferencias(60s));
    for (const std::string& l : linhas("estado||'|'||verificacao||'|'||erro"))
      EXPECT_EQ(l, "concluida|verificado|");
    std::map<std::string, std::string> esperado_no_drive;
    for (auto& [rel, c] : arquivos) esperado_no_drive["Tolvar's Studio/Ana & João/Cartão A/" + rel] = c;
    EXPECT_EQ(arquivos_no_drive(), esperado_no_drive);

    json projeto = valor(chamar("nuvem_projeto", {{"projeto", "p1"}}));
    EXPECT_EQ(json_texto(projeto["destinos"]),
              "[{\"caminho\":\"Tolvar's Studio / Ana & João\",\"conta\":\"" + conta + "\",\"pasta_id\":\"" +
                  projeto["destinos"][0]["pasta_id"].get<std::string>() + "\"}]");
    ASSERT_EQ(projeto["contagem"].size(), 1u);
    EXPECT_EQ(projeto["contagem"][0]["n"], 6);
    EXPECT_EQ(projeto["contagem"][0]["feitos"], total);
  }

  int runners = 0;
  std::vector<std::unique_ptr<teste::ImagemMontada>> imagens;
};

TEST_F(NuvemEnvioBackup, BackupValidadoDeUmDiscoMontadoChegaVerificado) {
  imagens.push_back(std::make_unique<teste::ImagemMontada>(fs::path(pasta.str()), "ext4", 2048, "disco"));
  if (!imagens.back()->montada()) GTEST_SKIP() << imagens.back()->motivo();
  fs::remove_all(imagens.back()->ponto() / "lost+found");
  enviar_e_conferir(imagens.back()->ponto());
}

TEST_F(NuvemEnvioBackup, BackupValidadoDeUmaPastaChegaVerificado) { enviar_e_conferir(pasta.pasta("disco")); }

// Two sends at the same moment queue the backup once.
TEST_F(NuvemEnvioBackup, DoisEnviosAoMesmoTempoEnfileiramUmaVez) {
  const fs::path raiz_cartao = pasta.pasta("cartao");
  preencher_cartao(raiz_cartao);
  std::string origem = cartao(raiz_cartao.string(), "CCCC-0002");
  destino(pasta.pasta("disco"), "DDDD-0002", "Disco");
  ASSERT_EQ(fazer_backup(origem)["estado"], "validado");
  conectar_conta();
  pausar_fila(true);
  json pedido{{"projeto", "p1"}, {"conta", conta}, {"titulo", "Ana & João"}};
  ASSERT_TRUE(chamar("nuvem_projeto_destino", {{"projeto", "p1"}, {"conta", conta}, {"pasta", "root"}, {"caminho", "Meu Drive"}}).ok);
  std::mutex mu;
  std::vector<Resposta> respostas;
  for (int i = 0; i < 4; ++i)
    shell->chamar_sem_esperar("nova", i % 2 ? "nuvem_enviar_projeto" : "nuvem_enviar_backup_agora", pedido,
                              [&](Resposta r) {
                                std::lock_guard lk(mu);
                                respostas.push_back(std::move(r));
                              });
  ASSERT_TRUE(teste::esperar_ate([&] {
    std::lock_guard lk(mu);
    return respostas.size() == 4;
  }));
  int aceitos = 0;
  for (auto& r : respostas) aceitos += r.ok;
  EXPECT_EQ(aceitos, 1);
  EXPECT_EQ(linhas("id").size(), 6u);
}

// Where the verified copies are: the drive found by its id under another mount point; a drive that is
// gone named in the text; nothing validated; no backup at all; no folder chosen.
TEST_F(NuvemEnvioBackup, OndeEstaoAsCopiasVerificadas) {
  conectar_conta();
  json pedido{{"projeto", "p1"}, {"conta", conta}, {"titulo", "Ana & João"}};
  EXPECT_EQ(chamar("nuvem_enviar_projeto", pedido).valor, "Escolha antes a pasta do projeto no Google Drive.");
  EXPECT_EQ(chamar("nuvem_enviar_backup_agora", pedido).valor, "Este projeto ainda não tem backup local.");
  EXPECT_FALSE(fs::exists(fs::path(estado->pasta_dados) / "jornal-backup.sqlite"));
  // The folder was made and remembered before the backup was looked for; a later send reuses it.
  json projeto = valor(chamar("nuvem_projeto", {{"projeto", "p1"}}));
  ASSERT_EQ(projeto["destinos"].size(), 1u);
  EXPECT_EQ(projeto["destinos"][0]["caminho"], "Tolvar's Studio / Ana & João");

  const fs::path raiz_cartao = pasta.pasta("cartao");
  auto arquivos = preencher_cartao(raiz_cartao);
  std::string origem = cartao(raiz_cartao.string(), "CCCC-0003");
  const fs::path disco = pasta.pasta("disco");
  destino(disco.string(), "DDDD-0003", "Disco");
  ASSERT_EQ(fazer_backup(origem)["estado"], "validado");
  pausar_fila(true);

  // The drive now mounted elsewhere.
  const fs::path outro = fs::path(pasta.str()) / "outro-ponto";
  fs::rename(disco, outro);
  ASSERT_TRUE(fonte->alterar(disco.string(), [&](VolumeBruto& v) { v.montagem = outro.string(); }));
  Resposta r = chamar("nuvem_enviar_projeto", pedido);
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(valor(r), 6);
  EXPECT_EQ(linhas("local", "id=(SELECT min(id) FROM transferencias)")[0].rfind(outro.string() + "/Backups/", 0), 0u);
  executar_sql("DELETE FROM transferencias");

  // The drive gone: the medium is named.
  ASSERT_TRUE(fonte->remover(outro.string()));
  fs::rename(outro, fs::path(pasta.str()) / "guardado");
  EXPECT_EQ(chamar("nuvem_enviar_backup_agora", pedido).valor, "Conecte um disco com o backup validado de: Cartão A");

  // A copy no longer verified: the medium is not validated.
  fs::rename(fs::path(pasta.str()) / "guardado", disco);
  fonte->adicionar(volume_disco_usb(disco.string(), "Disco", "DDDD-0003"));
  auto d = estado->estudio->diario();
  ASSERT_TRUE(d);
  auto u = (*d)->com_conexao([](sqlite::Conexao& c) {
    return c.executar("UPDATE copias SET estado='falhou' WHERE rel='LEIAME.txt'");
  });
  ASSERT_TRUE(u) << u.erro();
  EXPECT_EQ(chamar("nuvem_enviar_backup_agora", pedido).valor, "Nenhuma mídia com backup validado neste projeto.");
  EXPECT_EQ(linhas("id").size(), 0u);
}

// The project's folder cannot be made: the account's text, nothing remembered; a refusal of the tokens
// marks the account for reconnection.
TEST_F(NuvemEnvioBackup, PastaDoProjetoNaoCriada) {
  conectar_conta();
  json pedido{{"projeto", "p1"}, {"conta", conta}, {"titulo", "Ana & João"}};
  google.programar("/drive/v3/files", teste::resposta_falsa(500, "{}"), 10, "POST");
  Resposta r = chamar("nuvem_enviar_backup_agora", pedido);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor.get<std::string>().rfind("Serviço ocupado: ", 0), 0u) << r.valor.dump();
  EXPECT_EQ(valor(chamar("nuvem_projeto", {{"projeto", "p1"}}))["destinos"].size(), 0u);
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"][0]["estado"], "conectada");

  ASSERT_TRUE(chaveiro_com_cache.apagar(kServicoNuvem, conta));
  EXPECT_EQ(chamar("nuvem_enviar_backup_agora", pedido).valor, "Reconecte a conta: conta sem autorização guardada");
  EXPECT_EQ(valor(chamar("nuvem_estado"))["contas"][0]["estado"], "requer_autenticacao");
}

}  // namespace
}  // namespace zelt
