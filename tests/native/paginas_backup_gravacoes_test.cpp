// The replies and events the Media Backup page draws from, taken from the real commands as window
// "nova" calls them: the drive list, the destination commands, validation reports, job states in
// every state the page shows (copying, validated, with failed copies, interrupted by a pulled
// destination, with a rename waiting for a drive, with a drive let go), project situations and eject
// answers. The page tests read them from tests/ui/fixtures/backup/. With ZELT_GRAVAR_FIXTURES set (to
// any value) the files are written again; otherwise every reply is compared with its file by shape —
// the keys of each object in order and the JSON type of each value — so that a reply that changes
// here fails before the page draws from a fixture that no longer matches it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/es_falhas.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/shell_com_atencao.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const P1 = "2026-05-16-ana-e-bruno";
const char* const P2 = "2026-06-20-carla-e-davi";
// Where the recorded paths appear to live: the temporary folder is replaced by this in every text.
const char* const RAIZ_GRAVADA = "/media/estudio";

// Next to this source file; a relative source name (a compiler cache may shorten it) is relative to
// the build folder, where the test binary lives.
fs::path pasta_das_fixtures() {
  fs::path fonte(__FILE__);
  if (fonte.is_relative()) fonte = fs::read_symlink("/proc/self/exe").parent_path() / fonte;
  return fonte.parent_path().parent_path() / "ui" / "fixtures" / "backup";
}

void escrever(const fs::path& p, std::size_t n, char semente) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  for (std::size_t i = 0; i < n; ++i) f.put(static_cast<char>(semente + (i % 61)));
}

// The JSON type of a value as the shape compares it; null matches any type (a reply has null where
// a value is absent: no estimate, no nickname, a connected drive's disconnection time).
std::string tipo(const json_ordenado& v) {
  if (v.is_object()) return "objeto";
  if (v.is_array()) return "lista";
  if (v.is_string()) return "texto";
  if (v.is_boolean()) return "booleano";
  if (v.is_number()) return "número";
  return "nulo";
}

// Differences of shape between a recorded value and a new one, as readable lines.
void comparar_forma(const json_ordenado& gravado, const json_ordenado& novo, const std::string& onde,
                    std::vector<std::string>& difs) {
  if (gravado.is_null() || novo.is_null()) return;
  if (tipo(gravado) != tipo(novo)) {
    difs.push_back(onde + ": " + tipo(gravado) + " virou " + tipo(novo));
    return;
  }
  if (gravado.is_object()) {
    std::vector<std::string> a, b;
    for (auto it = gravado.begin(); it != gravado.end(); ++it) a.push_back(it.key());
    for (auto it = novo.begin(); it != novo.end(); ++it) b.push_back(it.key());
    // Objects keyed by ids (the project situations) vary in their keys; their values must not.
    bool por_id = !a.empty() && a.front().find('-') != std::string::npos;
    if (por_id) {
      if (!gravado.empty() && !novo.empty())
        comparar_forma(gravado.begin().value(), novo.begin().value(), onde + ".*", difs);
      return;
    }
    if (a != b) {
      std::string ga, nb;
      for (auto& k : a) ga += k + " ";
      for (auto& k : b) nb += k + " ";
      difs.push_back(onde + ": chaves [" + ga + "] viraram [" + nb + "]");
      return;
    }
    for (auto& k : a) comparar_forma(gravado[k], novo[k], onde + "." + k, difs);
    return;
  }
  if (gravado.is_array() && !gravado.empty() && !novo.empty()) comparar_forma(gravado[0], novo[0], onde + "[0]", difs);
}

// Texts with the temporary folder replaced, recursively.
json_ordenado sem_pasta_temporaria(json_ordenado v, const std::string& temp) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    for (std::size_t i; (i = s.find(temp)) != std::string::npos;) s.replace(i, temp.size(), RAIZ_GRAVADA);
    return s;
  }
  if (v.is_object() || v.is_array())
    for (auto& x : v) x = sem_pasta_temporaria(x, temp);
  return v;
}

class PaginasBackupGravacoes : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente = std::make_unique<AmbienteDeTeste>(es, fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), servicos);
    shell = std::make_unique<teste::ShellComAtencao>(tabela_de_comandos(), estado);
    gravando = std::getenv("ZELT_GRAVAR_FIXTURES") != nullptr;
  }
  void TearDown() override {
    abrir_portao();
    EXPECT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() >= trabalhos; }, 30s));
    shell.reset();
  }

  void gravar_doc(const std::string& colecao, const std::string& id, const json& doc) {
    auto r = estado->banco->com_conexao([&](sqlite::Conexao& c) { return gravar_documento(c, colecao, id, doc); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  std::string raiz(const std::string& nome) { return pasta.pasta(nome); }

  // A command's reply as written (member order kept); fails the test on a refusal.
  json_ordenado chamar(const std::string& nome, const json& args) {
    Resposta r = shell->chamar("nova", nome, args);
    EXPECT_TRUE(r.ok) << nome << ": " << r.valor.dump();
    if (!r.ok) return nullptr;
    return r.json_escrito ? json_ordenado::parse(*r.json_escrito) : json_ordenado::parse(r.valor.dump());
  }
  std::vector<json_ordenado> eventos(const std::string& evento, const std::string& trabalho) {
    std::vector<json_ordenado> v;
    for (auto& e : shell->eventos())
      if (e.evento == evento && e.carga.value("id", "") == trabalho) v.push_back(json_ordenado::parse(e.texto));
    return v;
  }
  void esperar_fim(const std::string& trabalho) {
    ASSERT_TRUE(shell->esperar_evento(
        [&](const EventoEmitido& e) { return e.evento == "backup-fim" && e.carga.value("id", "") == trabalho; }, 30s));
    ASSERT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() >= trabalhos; }, 30s));
  }

  // Writes or checks one fixture file.
  void fixture(const std::string& nome, const json_ordenado& valor) {
    json_ordenado v = sem_pasta_temporaria(valor, pasta.str());
    fs::path arquivo = pasta_das_fixtures() / nome;
    if (gravando) {
      fs::create_directories(arquivo.parent_path());
      std::ofstream(arquivo) << v.dump(2) << "\n";
      return;
    }
    std::ifstream f(arquivo);
    ASSERT_TRUE(f) << "fixture ausente: " << arquivo << " (grave com ZELT_GRAVAR_FIXTURES=1)";
    json_ordenado gravado = json_ordenado::parse(f);
    std::vector<std::string> difs;
    comparar_forma(gravado, v, nome, difs);
    std::string todas;
    for (auto& d : difs) todas += "\n  " + d;
    EXPECT_TRUE(difs.empty()) << "a resposta mudou de forma; grave de novo com ZELT_GRAVAR_FIXTURES=1:" << todas;
  }

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::shared_ptr<EsComFalhas> es = std::make_shared<EsComFalhas>();
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<teste::ShellComAtencao> shell;
  bool gravando = false;
  int trabalhos = 0;

  // Writes wait here once `escritas` passes the first ones, until the gate opens.
  void abrir_portao() {
    std::lock_guard<std::mutex> l(mu_portao);
    portao_aberto = true;
    cv_portao.notify_all();
  }
  std::atomic<int> escritas{0};
  std::mutex mu_portao;
  std::condition_variable cv_portao;
  bool portao_aberto = false;
};

TEST_F(PaginasBackupGravacoes, RespostasDaTelaDeBackup) {
  gravar_doc("casais", P1, {{"nomes", "Ana & Bruno"}, {"data", "2026-05-16"}});
  gravar_doc("casais", P2, {{"nomes", "Carla & Davi"}, {"data", "2026-06-20"}});

  // Two cards (one named with markup), two storage disks, a FAT stick, a drone card the studio moved
  // to the storage column, and a card whose names a FAT disk refuses.
  const std::string a = raiz("cartao-a"), b = raiz("cartao-b"), hd = raiz("hd"), arq = raiz("arquivo2"),
                    pen = raiz("pen"), drone = raiz("drone"), nomes = raiz("nomes");
  escrever(fs::path(a) / "DCIM/100CANON/IMG_0001.JPG", 180'000, 'a');
  escrever(fs::path(a) / "DCIM/100CANON/IMG_0002.JPG", 240'000, 'b');
  escrever(fs::path(a) / "DCIM/100CANON/MVI_0003.MOV", 1'200'000, 'c');
  escrever(fs::path(b) / "PRIVATE/M4ROOT/CLIP/C0001.MP4", 900'000, 'd');
  escrever(fs::path(b) / "PRIVATE/M4ROOT/CLIP/C0002.MP4", 300'000, 'e');
  for (const char* n : {"a:1.jpg", "b?2.jpg", "c*3.jpg", "d|4.jpg", "e<5.jpg"})
    escrever(fs::path(nomes) / "DCIM" / n, 1000, 'f');
  fs::create_directories(fs::path(hd) / "Fotos");
  fs::create_directories(fs::path(arq) / "Backups");
  fs::create_directories(fs::path(pen) / "Backups");

  fonte->adicionar(volume_cartao_sd(a, "EOS_DIGITAL", "A1B2-C3D4", 64'000'000'000ull, 51'000'000'000ull));
  fonte->adicionar(volume_cartao_sd(b, "<b>x</b>", "B0B0-0001", 128'000'000'000ull, 127'000'000'000ull));
  fonte->adicionar(volume_cartao_sd(nomes, "NOMES", "C0C0-0001", 8'000'000'000ull, 7'900'000'000ull));
  fonte->adicionar(volume_cartao_sd(drone, "DJI_001", "D0D0-0001", 256'000'000'000ull, 250'000'000'000ull));
  fonte->adicionar(volume_disco_usb(hd, "Estúdio HD", "E5E5-0001", 4'000'000'000'000ull, 1'800'000'000'000ull));
  fonte->adicionar(volume_disco_usb(arq, "Arquivo 2", "A2A2-0001", 2'000'000'000'000ull, 1'950'000'000'000ull));
  VolumeBruto fat = volume_disco_usb(pen, "PEN FAT", "F0F0-0001", 32'000'000'000ull, 20'000'000'000ull);
  fat.sistema_arquivos = "vfat";
  fonte->adicionar(fat);
  const std::string id_a = "v-a1b2-c3d4", id_b = "v-b0b0-0001", id_nomes = "v-c0c0-0001", id_drone = "v-d0d0-0001",
                    id_hd = "v-e5e5-0001", id_arq = "v-a2a2-0001", id_pen = "v-f0f0-0001";
  gravar_doc("midias", id_a, {{"apelido", "Câmera principal"}, {"nome_volume", "EOS_DIGITAL"}});
  gravar_doc("midias", id_drone, {{"funcao", "destino"}, {"nome_volume", "DJI_001"}});

  fixture("unidades.json", chamar("unidades_listar", json::object()));

  // The destination flows: the HD's root, a folder picked on the HD, a folder picked on another disk
  // than the one asked for (then confirmed), a refusal and a closed picker.
  json_ordenado respostas = json_ordenado::object();
  respostas["adicionado"] = chamar("destino_usar_unidade", {{"unidade", id_hd}});
  respostas["recusado"] = chamar("destino_usar_unidade", {{"unidade", id_a}});
  shell->responder_seletor(std::optional<std::string>(hd + "/Fotos"));
  chamar("destino_escolher", {{"unidade", id_hd}, {"substituir", nullptr}});
  shell->responder_seletor(std::optional<std::string>(arq + "/Backups"));
  respostas["outra_unidade"] = chamar("destino_escolher", {{"unidade", id_hd}, {"substituir", nullptr}});
  respostas["confirmado"] = chamar("destino_confirmar_outra", {{"token", respostas["outra_unidade"]["token"]}});
  shell->responder_seletor(std::optional<std::string>());
  respostas["cancelado"] = chamar("destino_escolher", {{"unidade", id_arq}, {"substituir", nullptr}});
  fixture("destino-respostas.json", respostas);
  const std::string d_arq = respostas["confirmado"]["destino"]["id"];
  ASSERT_TRUE(shell->chamar("nova", "destino_lembrar", {{"id", d_arq}, {"lembrar", true}}).ok);
  fixture("destinos.json", chamar("destinos_listar", json::object()));

  fixture("validacao-sem-origem.json",
          chamar("backup_validar", {{"origens", json::array()}, {"forcar", true}, {"projeto", P1}}));
  fixture("validacao-pronta.json",
          chamar("backup_validar", {{"origens", {id_a, id_b}}, {"forcar", true}, {"projeto", P1}}));

  // The whole job, held after its first two files until the card's in-use answer is taken, so that
  // progress is reported from the middle of the copy however slow the machine is.
  es->ao_escrever([this](const std::string&, std::size_t) {
    if (escritas.fetch_add(1) < 6) return;
    std::unique_lock<std::mutex> l(mu_portao);
    cv_portao.wait_for(l, 20s, [&] { return portao_aberto; });
  });
  json_ordenado inicio = chamar("backup_iniciar", {{"origens", {id_a, id_b}}, {"projeto", P1}});
  const std::string t1 = inicio["id"];
  ++trabalhos;
  fixture("estado-inicio.json", inicio);
  // A progress report from the middle of the copy: speed, time left, files in flight, some verified.
  auto no_meio = [](const json_ordenado& e) {
    return e["estado"] == "copiando" && e["velocidade"].is_number() && e["velocidade"].get<double>() > 0 &&
           e["eta_s"].is_number() && !e["atual"].empty() && e["verificados"].get<int>() > 0 &&
           e["verificados"].get<int>() < e["arquivos"].get<int>();
  };
  ASSERT_TRUE(teste::esperar_ate([&] {
    for (auto& e : eventos("backup-progresso", t1))
      if (no_meio(e)) return true;
    return false;
  }, 20s));
  json_ordenado ejecoes = json_ordenado::object();
  ejecoes["em_uso"] = chamar("unidade_ejetar", {{"id", id_a}, {"confirmado", false}});
  abrir_portao();
  esperar_fim(t1);
  json_ordenado copiando = nullptr;
  for (auto& e : eventos("backup-progresso", t1))
    if (copiando.is_null() && no_meio(e)) copiando = e;
  fixture("estado-copiando.json", copiando);
  fixture("estado-validado.json", eventos("backup-fim", t1).back());
  EXPECT_EQ(eventos("backup-fim", t1).back()["estado"], "validado");

  // A job whose copies to one disk all fail their verification (the disk changes what it was given).
  es->ao_escrever(nullptr);
  es->corromper_apos_mover("arquivo2/Backups");
  json_ordenado com_erros = chamar("backup_iniciar", {{"origens", {id_a}}, {"projeto", P2}});
  const std::string t2 = com_erros["id"];
  ++trabalhos;
  esperar_fim(t2);
  fixture("estado-com-erros.json", eventos("backup-fim", t2).back());
  EXPECT_EQ(eventos("backup-fim", t2).back()["estado"], "com_erros");
  fixture("situacoes.json", chamar("backup_situacao_projetos", json::object()));
  fixture("unidades-apos-backups.json", chamar("unidades_listar", json::object()));
  ejecoes["backup_pendente"] = chamar("unidade_ejetar", {{"id", id_a}, {"confirmado", false}});
  ejecoes["confirmar"] = chamar("unidade_ejetar", {{"id", id_hd}, {"confirmado", false}});

  // The failing disk is pulled out; the retry runs without it and ends interrupted.
  ASSERT_TRUE(fonte->remover(arq));
  fixture("destinos-desconectado.json", chamar("destinos_listar", json::object()));
  fixture("validacao-desconectado.json",
          chamar("backup_validar", {{"origens", {id_b}}, {"forcar", false}, {"projeto", P2}}));
  ejecoes["desconectada"] = chamar("unidade_ejetar", {{"id", id_arq}, {"confirmado", true}});
  Resposta retentar = shell->chamar("nova", "backup_retentar", {{"id", t2}});
  ASSERT_TRUE(retentar.ok) << retentar.valor.dump();
  ++trabalhos;
  esperar_fim(t2);
  json_ordenado fora = nullptr;
  for (auto& e : eventos("backup-progresso", t2))
    for (auto& d : e["destinos"])
      if (d["motivo"] == "desconectado" && e["estado"] == "copiando") fora = e;
  EXPECT_FALSE(fora.is_null()) << "nenhum progresso com o destino fora";
  fixture("estado-destino-fora.json", fora);
  fixture("estado-interrompido.json", eventos("backup-fim", t2).back());
  EXPECT_EQ(eventos("backup-fim", t2).back()["estado"], "interrompido");

  // A FAT destination that refuses the card's names, and one whose folder was removed.
  ASSERT_TRUE(shell->chamar("nova", "destino_usar_unidade", {{"unidade", id_pen}}).ok);
  fs::remove_all(fs::path(hd) / "Fotos");
  fixture("validacao-bloqueada.json",
          chamar("backup_validar", {{"origens", {id_nomes}}, {"forcar", false}, {"projeto", P1}}));
  fixture("ejecoes.json", ejecoes);
  (void)id_drone;
}

// A rename of a card's folder that waits for a drive pulled out in the middle of it (another drive of
// that name connected meanwhile), and the same job after the owner let that drive go for the card.
TEST_F(PaginasBackupGravacoes, RenomeacaoQueEsperaUmDisco) {
  gravar_doc("casais", P1, {{"nomes", "Ana & Bruno"}, {"data", "2026-05-16"}});
  const std::string a = raiz("cartao-a"), hd = raiz("hd"), arq = raiz("arquivo2"), outro = raiz("outro");
  escrever(fs::path(a) / "DCIM/100CANON/IMG_0001.JPG", 180'000, 'a');
  escrever(fs::path(a) / "DCIM/100CANON/IMG_0002.JPG", 240'000, 'b');
  fs::create_directories(fs::path(arq) / "Backups");
  fonte->adicionar(volume_cartao_sd(a, "EOS_DIGITAL", "A1B2-C3D4", 64'000'000'000ull, 51'000'000'000ull));
  fonte->adicionar(volume_disco_usb(hd, "Estúdio HD", "E5E5-0001", 4'000'000'000'000ull, 1'800'000'000'000ull));
  fonte->adicionar(volume_disco_usb(arq, "Arquivo 2", "A2A2-0001", 2'000'000'000'000ull, 1'950'000'000'000ull));
  const std::string id_a = "v-a1b2-c3d4", id_hd = "v-e5e5-0001", id_arq = "v-a2a2-0001";
  gravar_doc("midias", id_a, {{"apelido", "Câmera principal"}, {"nome_volume", "EOS_DIGITAL"}});
  ASSERT_TRUE(shell->chamar("nova", "destino_usar_unidade", {{"unidade", id_hd}}).ok);
  ASSERT_TRUE(shell->chamar("nova", "destino_usar_unidade", {{"unidade", id_arq}}).ok);
  json_ordenado inicio = chamar("backup_iniciar", {{"origens", {id_a}}, {"projeto", P1}});
  const std::string t = inicio["id"];
  ++trabalhos;
  esperar_fim(t);
  ASSERT_EQ(eventos("backup-fim", t).back()["estado"], "validado");

  // The second drive pulled out as its folder is being renamed; another drive named as it comes up.
  RegraDeFalha arrancar;
  arrancar.op = OpEs::renomear;
  arrancar.trecho = "arquivo2";
  arrancar.numero = ENODEV;
  arrancar.antes = [&] { fonte->remover(arq); };
  es->falhar(arrancar);
  EXPECT_FALSE(shell->chamar("nova", "backup_renomear_midia", {{"id", t}, {"origem", id_a}, {"nome", "Câmera B"}}).ok);
  es->limpar();
  fs::create_directories(outro);
  fonte->adicionar(volume_disco_usb(outro, "Arquivo 2", "A2A2-0009", 2'000'000'000'000ull, 10'000'000ull));
  json_ordenado espera = chamar("backup_estado", {{"projeto", P1}});
  ASSERT_EQ(espera["renomeacoes"].size(), 1u);
  fixture("estado-renomeacao-espera.json", espera);

  json_ordenado deixado = json_ordenado::object();
  deixado["resposta"] = chamar("backup_deixar_disco", {{"id", t}, {"origem", id_a}, {"unidade", id_arq}});
  deixado["estado"] = chamar("backup_estado", {{"projeto", P1}});
  EXPECT_EQ(deixado["estado"]["estado"], "validado");
  fixture("estado-disco-deixado.json", deixado);
}

}  // namespace
}  // namespace zelt
