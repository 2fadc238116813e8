// Validation and start of a backup as window "nova" calls them: sources looked up again among the
// connected source drives, destinations only from the chosen list, the project's folder from its
// document, the refusals in their order, and a start that writes the job and runs it to the end.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/es_falhas.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/shell_com_atencao.hpp"
#include "app/janelas.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "comum/tempo.hpp"
#include "motor/andamento.hpp"
#include "motor/criacao.hpp"
#include "unidades/destinos.hpp"
#include "motor/diario.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using teste::ShellComAtencao;

void escrever(const fs::path& p, const std::string& conteudo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
}

class BackupInicio : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente = std::make_unique<AmbienteDeTeste>(es, fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    estado = teste::estado_com_estudio(pasta.str(), pasta.pasta("dados"), servicos);
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    gravar("casais", "p1", {{"nomes", "  Ana & João "}});
  }
  void TearDown() override { shell.reset(); }

  void gravar(const std::string& colecao, const std::string& id, const json& doc) {
    auto r = estado->banco->com_conexao([&](sqlite::Conexao& c) { return gravar_documento(c, colecao, id, doc); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  // A card with two files (5 bytes), mounted at a folder of its own; its drive id.
  std::string cartao(const std::string& nome, const std::string& uuid) {
    std::string raiz = pasta.pasta(nome);
    escrever(fs::path(raiz) / "DCIM" / "a.jpg", "aa");
    escrever(fs::path(raiz) / "DCIM" / "b.jpg", "bbb");
    fonte->adicionar(volume_cartao_sd(raiz, nome, uuid));
    return "v-" + minusculas(uuid);
  }
  // A storage drive with a "Backups" folder; its drive id.
  std::string disco(const std::string& nome, const std::string& uuid) {
    std::string raiz = pasta.pasta(nome);
    fs::create_directories(fs::path(raiz) / "Backups");
    fonte->adicionar(volume_disco_usb(raiz, nome, uuid));
    return "v-" + minusculas(uuid);
  }
  // Chooses a folder as a destination, as the destination commands do after their checks.
  std::string escolher(const std::string& unidade_id, const std::string& nome, const std::string& caminho,
                       const std::string& relativo) {
    auto r = estado->estudio->destinos().adicionar({"", unidade_id, nome, caminho, relativo, agora_rfc3339()}, std::nullopt);
    EXPECT_EQ(r.resultado, "adicionado");
    return r.destino.id;
  }
  static std::string minusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  json validar(const json& args) {
    Resposta r = shell->chamar("nova", "backup_validar", args);
    EXPECT_TRUE(r.ok) << r.valor.dump();
    if (!r.ok || !r.json_escrito) return nullptr;
    return json::parse(*r.json_escrito);
  }
  Resposta iniciar(const json& args) { return shell->chamar("nova", "backup_iniciar", args); }

  static std::vector<std::string> chaves_dos_itens(const json& relatorio) {
    std::vector<std::string> v;
    for (const auto& d : relatorio["destinos"])
      for (const auto& i : d["itens"]) v.push_back(i["chave"]);
    return v;
  }

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::shared_ptr<EsComFalhas> es = std::make_shared<EsComFalhas>();  // the studio's seam; no fault unless asked
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellComAtencao> shell;
};

TEST_F(BackupInicio, SoAJanelaNova) {
  for (const char* nome : {"backup_validar", "backup_iniciar"}) {
    Resposta r = shell->chamar("principal", nome, {{"origens", json::array()}, {"forcar", false}, {"projeto", "p1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, json(exigir_janela_nova(*estado, "principal").erro())) << nome;
  }
}

TEST_F(BackupInicio, ValidacaoSeparaOrigensForaELeAsOutras) {
  std::string a = cartao("cartao-a", "AAAA-0001");
  escrever(pasta.str() + "/cartao-a/.DS_Store", "xyz");  // a system item: counted, not copied
  std::string b = cartao("cartao-b", "BBBB-0001");
  std::string d = disco("disco", "DDDD-0001");
  escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  // Both cards are seen once; then B is pulled out.
  ASSERT_FALSE(validar({{"origens", {a, b}}, {"forcar", false}, {"projeto", nullptr}}).is_null());
  ASSERT_TRUE(fonte->remover(pasta.str() + "/cartao-b"));

  Resposta r = shell->chamar("nova", "backup_validar",
                             {{"origens", {b, a, d, "v-nunca-vista"}}, {"forcar", false}, {"projeto", nullptr}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(r.json_escrito.has_value());
  json_ordenado escrito = json_ordenado::parse(*r.json_escrito);
  std::vector<std::string> chaves;
  for (auto it = escrito.begin(); it != escrito.end(); ++it) chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"destinos", "pronto", "resumo", "origens", "origens_fora", "total_bytes",
                                              "projeto_pasta"}));
  json v = json::parse(*r.json_escrito);
  EXPECT_EQ(v["origens_fora"], json::parse(R"([{"id":")" + b + R"(","motivo":"desconectada"},{"id":")" + d +
                                           R"(","motivo":"não está em Mídias removíveis"},{"id":"v-nunca-vista","motivo":"desconectada"}])"));
  ASSERT_EQ(v["origens"].size(), 1u);
  EXPECT_EQ(v["origens"][0], json::parse(R"({"id":")" + a +
                                         R"(","nome_volume":"cartao-a","arquivos":2,"bytes":5,"ilegiveis":0,"do_sistema":1})"));
  EXPECT_EQ(v["total_bytes"], 5);
  EXPECT_TRUE(v["projeto_pasta"].is_null());
  EXPECT_EQ(v["pronto"], true) << v.dump();
  EXPECT_EQ(v["resumo"], "1 destino(s) prontos para receber a cópia completa.");
  // Without a project there are no project or media folder findings.
  for (const auto& chave : chaves_dos_itens(v)) EXPECT_TRUE(chave != "projeto" && chave != "colisao") << chave;
}

TEST_F(BackupInicio, ValidacaoSemOrigemComDoisDestinos) {
  std::string d = disco("disco", "DDDD-0002");
  fs::create_directories(pasta.str() + "/disco/Outra");
  escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  escolher(d, "disco", pasta.str() + "/disco/Outra", "Outra");
  json v = validar({{"origens", json::array()}, {"forcar", false}, {"projeto", "p1"}});
  EXPECT_EQ(v["pronto"], false);
  EXPECT_EQ(v["resumo"], "Selecione as mídias de origem para validar o espaço.");
  EXPECT_EQ(v["total_bytes"], 0);
  EXPECT_EQ(v["projeto_pasta"], "Ana & João");
  ASSERT_EQ(v["destinos"].size(), 2u);
  EXPECT_EQ(v["destinos"][0]["estado"], "incompleto");
  EXPECT_EQ(v["destinos"][0]["caminho"], pasta.str() + "/disco/Backups");
}

TEST_F(BackupInicio, ProjetoSemNomeOuAusente) {
  std::string a = cartao("cartao", "AAAA-0003");
  gravar("casais", "p-branco", {{"nomes", " \t "}});
  gravar("casais", "p-numero", {{"nomes", 12}});
  struct Caso {
    const char* projeto;
    const char* texto;
  } casos[] = {{"p-branco", "O projeto não tem nome no cadastro."},
               {"p-numero", "O projeto não tem nome no cadastro."},
               {"p-nenhum", "Projeto não encontrado."}};
  for (const auto& c : casos) {
    Resposta v = shell->chamar("nova", "backup_validar", {{"origens", {a}}, {"forcar", false}, {"projeto", c.projeto}});
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.valor, json(c.texto)) << c.projeto;
    Resposta i = iniciar({{"origens", {a}}, {"projeto", c.projeto}});
    EXPECT_FALSE(i.ok);
    EXPECT_EQ(i.valor, json(c.texto)) << c.projeto;
  }
}

TEST_F(BackupInicio, BackupEmAndamentoRespondeAntesDeOlharQualquerCoisa) {
  ASSERT_FALSE(estado->estudio->andamento().reivindicar("T-20260101-000000-abcd").has_value());
  int antes = fonte->listagens();
  Resposta r = iniciar({{"origens", {"v-qualquer"}}, {"projeto", "p-nenhum"}});
  estado->estudio->andamento().liberar();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json("Já há um backup em andamento (T-20260101-000000-abcd)."));
  EXPECT_EQ(fonte->listagens(), antes);
}

// Two starts at the same moment: one job and one runner; the other start gets the running-job refusal
// and leaves nothing behind (no job, no end of job, no notice).
TEST_F(BackupInicio, DoisIniciosAoMesmoTempoFazemUmSoTrabalho) {
  std::string a = cartao("cartao", "AAAA-0009");
  std::string d = disco("disco", "DDDD-0009");
  escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  std::latch largada(2);
  Resposta r[2];
  std::thread t[2];
  for (int i = 0; i < 2; ++i)
    t[i] = std::thread([&, i] {
      largada.arrive_and_wait();
      r[i] = iniciar({{"origens", {a}}, {"projeto", "p1"}});
    });
  for (auto& x : t) x.join();
  ASSERT_EQ(r[0].ok + r[1].ok, 1) << r[0].valor.dump() << " " << r[1].valor.dump();
  const Resposta& aceito = r[0].ok ? r[0] : r[1];
  const Resposta& recusado = r[0].ok ? r[1] : r[0];
  ASSERT_TRUE(aceito.json_escrito.has_value());
  const std::string id = json::parse(*aceito.json_escrito)["id"];
  EXPECT_EQ(recusado.valor, json("Já há um backup em andamento (" + id + ")."));

  ASSERT_TRUE(shell->esperar_evento([&](const EventoEmitido& ev) { return ev.evento == "backup-fim"; }, 30s));
  ASSERT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() > 0; }));
  int fins = 0;
  for (const auto& ev : shell->eventos()) fins += ev.evento == "backup-fim";
  EXPECT_EQ(fins, 1);
  EXPECT_EQ(shell->atencoes.load(), 1);
  auto diario = estado->estudio->diario();
  ASSERT_TRUE(diario.ok());
  auto linhas = (*diario.valor()).com_conexao([](sqlite::Conexao& c) -> Resultado<std::int64_t> {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.bruto(), "SELECT COUNT(*) FROM trabalhos", -1, &st, nullptr);
    sqlite3_step(st);
    std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  });
  ASSERT_TRUE(linhas.ok());
  EXPECT_EQ(linhas.valor(), 1);
  // The slot is free again: a later start is not refused for a running job.
  EXPECT_TRUE(teste::esperar_ate([this] { return !estado->estudio->andamento().ocupante(); }));
}

// A rename of a card's folder asked, and 30 ms later a start of the same card while the folder is
// being moved: the start waits for the rename and takes the new name. The card ends under one name
// everywhere: in both jobs and on the drive, and a later rename goes through.
TEST_F(BackupInicio, InicioERenomeacaoAoMesmoTempo) {
  std::string a = cartao("cartao", "AAAA-0011");
  std::string d = disco("disco", "DDDD-0011");
  gravar("midias", a, {{"apelido", "Cartao A"}});
  escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  Resposta r = iniciar({{"origens", {a}}, {"projeto", "p1"}});
  ASSERT_TRUE(r.ok && r.json_escrito) << r.valor.dump();
  const std::string primeiro = json::parse(*r.json_escrito)["id"];
  ASSERT_TRUE(shell->esperar_evento([&](const EventoEmitido& ev) { return ev.evento == "backup-fim"; }, 30s));
  ASSERT_TRUE(teste::esperar_ate([&] { return !estado->estudio->andamento().ocupante(); }));

  // The folder's move takes a while.
  es->falhar({OpEs::renomear, "/Cartao B", 1, 0, false, [] { std::this_thread::sleep_for(300ms); }});
  Resposta renomeada;
  std::thread renomear([&] {
    renomeada = shell->chamar("nova", "backup_renomear_midia", {{"id", primeiro}, {"origem", a}, {"nome", "Cartao B"}});
  });
  std::this_thread::sleep_for(30ms);
  Resposta iniciada = iniciar({{"origens", {a}}, {"projeto", "p1"}});
  renomear.join();
  es->limpar();
  // A start that reserved the running slot before the rename looked refuses the rename instead; either
  // way the card keeps one name.
  const std::string nome = renomeada.ok ? "Cartao B" : "Cartao A";
  if (!renomeada.ok) {
    EXPECT_EQ(renomeada.valor, "O backup está em andamento; renomeie depois que terminar.");
  }
  ASSERT_TRUE(iniciada.ok && iniciada.json_escrito) << iniciada.valor.dump();
  json e = json::parse(*iniciada.json_escrito);
  EXPECT_EQ(e["midias"][0]["apelido"], nome);
  const std::string segundo = e["id"];
  ASSERT_TRUE(shell->esperar_evento(
      [&](const EventoEmitido& ev) { return ev.evento == "backup-fim" && ev.carga.value("id", "") == segundo; }, 30s));
  ASSERT_TRUE(teste::esperar_ate([&] { return !estado->estudio->andamento().ocupante(); }));

  std::vector<std::string> pastas;
  for (auto& p : fs::directory_iterator(fs::path(pasta.str()) / "disco" / "Backups" / "Ana & João"))
    if (p.is_directory() && !p.path().filename().string().starts_with(".")) pastas.push_back(p.path().filename());
  EXPECT_EQ(pastas, std::vector<std::string>{nome});
  auto diario = estado->estudio->diario();
  ASSERT_TRUE(diario.ok());
  for (const auto& id : {primeiro, segundo}) {
    auto t = motor::carregar_trabalho(*diario.valor(), id);
    ASSERT_TRUE(t.ok()) << t.erro();
    EXPECT_EQ(t->midias.at(0).apelido, nome) << id;
  }
  // A later rename is not refused for two folders of the card.
  Resposta de_novo = shell->chamar("nova", "backup_renomear_midia", {{"id", segundo}, {"origem", a}, {"nome", "Cartao C"}});
  EXPECT_TRUE(de_novo.ok) << de_novo.valor.dump();
}

TEST_F(BackupInicio, InicioComUmaDasDuasMidiasDesconectada) {
  std::string a = cartao("cartao-a", "AAAA-0004");
  std::string b = cartao("cartao-b", "BBBB-0004");
  std::string d = disco("disco", "DDDD-0004");
  escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  ASSERT_FALSE(validar({{"origens", {a, b}}, {"forcar", false}, {"projeto", "p1"}}).is_null());
  ASSERT_TRUE(fonte->remover(pasta.str() + "/cartao-b"));
  for (const json& origens : {json{a, b}, json{b}, json{a, d}, json::array()}) {
    Resposta r = iniciar({{"origens", origens}, {"projeto", "p1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, json("Alguma mídia selecionada não está conectada. Confira a seleção.")) << origens.dump();
  }
  EXPECT_FALSE(fs::exists(estado->pasta_dados + "/jornal-backup.sqlite"));
}

TEST_F(BackupInicio, InicioRecusadoPelasConferencias) {
  std::string a = cartao("cartao", "AAAA-0005");
  // No destination chosen.
  Resposta sem = iniciar({{"origens", {a}}, {"projeto", "p1"}});
  EXPECT_FALSE(sem.ok);
  EXPECT_EQ(sem.valor, json("O backup não começou: Escolha ao menos um destino."));
  // The only destination lies on the card itself.
  escolher(a, "cartao", pasta.str() + "/cartao", "");
  Resposta r = iniciar({{"origens", {a}}, {"projeto", "p1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json("O backup não começou: 1 destino(s) com bloqueio. Resolva antes de copiar."));
  // A refused start leaves no job, not even a journal.
  EXPECT_FALSE(fs::exists(estado->pasta_dados + "/jornal-backup.sqlite"));
}

TEST_F(BackupInicio, ArgumentosAMaisNaoMudamNada) {
  std::string a = cartao("cartao", "AAAA-0006");
  std::string d = disco("disco", "DDDD-0006");
  escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  json base = {{"origens", {a}}, {"forcar", true}, {"projeto", "p1"}};
  json extra = base;
  extra["destinos"] = json::array({{{"caminho", "/etc"}, {"unidade_id", a}}});
  extra["projeto_pasta"] = "../../fora";
  extra["pasta_trabalho"] = "/tmp";
  extra["caminho"] = pasta.str() + "/cartao";
  // Free space moves with whatever else writes to the disk; the rest must be equal.
  auto sem_espaco = [](json v) {
    for (auto& d : v["destinos"]) {
      d.erase("livre");
      json itens = json::array();
      for (auto& i : d["itens"])
        if (i["chave"] != "espaco") itens.push_back(i);
      d["itens"] = itens;
    }
    return v;
  };
  json v1 = validar(base);
  json v2 = validar(extra);
  EXPECT_EQ(sem_espaco(v1), sem_espaco(v2));
  EXPECT_EQ(v2["projeto_pasta"], "Ana & João");
  ASSERT_EQ(v2["destinos"].size(), 1u);
  EXPECT_EQ(v2["destinos"][0]["caminho"], pasta.str() + "/disco/Backups");
  // A path given as a source id is just an unknown id.
  json v3 = validar({{"origens", {pasta.str() + "/cartao"}}, {"forcar", false}, {"projeto", "p1"}});
  EXPECT_EQ(v3["origens_fora"][0]["motivo"], "desconectada");
  EXPECT_TRUE(v3["origens"].empty());
}

TEST_F(BackupInicio, InicioCriaOTrabalhoECopia) {
  std::string a = cartao("cartao", "AAAA-0007");
  std::string d = disco("disco", "DDDD-0007");
  gravar("midias", a, {{"apelido", "Cartão A"}});
  gravar("midias", d, {{"apelido", "Disco A"}});
  std::string destino = escolher(d, "disco", pasta.str() + "/disco/Backups", "Backups");
  json v = validar({{"origens", {a}}, {"forcar", false}, {"projeto", "p1"}});
  EXPECT_EQ(v["pronto"], true) << v.dump();

  Resposta r = iniciar({{"origens", {a}}, {"projeto", "p1"}, {"pasta_trabalho", "../fora"}, {"destinos", json::array()}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(r.json_escrito.has_value());
  json e = json::parse(*r.json_escrito);
  const std::string id = e["id"];
  EXPECT_EQ(id.rfind("T-", 0), 0u);
  EXPECT_EQ(e["projeto_id"], "p1");
  EXPECT_EQ(e["pasta_projeto"], "Ana & João");
  EXPECT_EQ(e["arquivos"], 2);
  ASSERT_EQ(e["midias"].size(), 1u);
  EXPECT_EQ(e["midias"][0]["origem_id"], a);
  EXPECT_EQ(e["midias"][0]["apelido"], "Cartão A");
  ASSERT_EQ(e["destinos"].size(), 1u);
  EXPECT_EQ(e["destinos"][0]["destino_id"], destino);
  EXPECT_EQ(e["destinos"][0]["nome"], "Disco A");

  ASSERT_TRUE(shell->esperar_evento(
      [&](const EventoEmitido& ev) { return ev.evento == "backup-fim" && ev.carga.value("id", "") == id; }, 30s));
  ASSERT_TRUE(teste::esperar_ate([&] { return shell->atencoes.load() > 0; }));
  fs::path copia = fs::path(pasta.str()) / "disco" / "Backups" / "Ana & João" / "Cartão A" / "DCIM";
  std::ifstream f(copia / "b.jpg");
  std::string conteudo((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(conteudo, "bbb");
  EXPECT_TRUE(fs::exists(copia / "a.jpg"));
  int fins = 0;
  for (const auto& ev : shell->eventos()) {
    if (ev.evento != "backup-fim") continue;
    ++fins;
    EXPECT_EQ(ev.carga["verificados"], 2) << ev.texto;
  }
  EXPECT_EQ(fins, 1);

  // The job is in the journal; a second start of the same card and project finds its folder and
  // its manifests there and may go ahead.
  auto diario = estado->estudio->diario();
  ASSERT_TRUE(diario.ok());
  auto t = motor::carregar_trabalho(*diario.valor(), id);
  ASSERT_TRUE(t.ok()) << t.erro();
  EXPECT_EQ(t->pasta_trabalho, "Ana & João");
  json de_novo = validar({{"origens", {a}}, {"forcar", false}, {"projeto", "p1"}});
  EXPECT_EQ(de_novo["pronto"], true) << de_novo.dump();
}

// A run that stopped before the manifests leaves the card's folder on the destination; in a later
// run of the program the journal on disk still says whose folder it is.
TEST_F(BackupInicio, PastaDeUmTrabalhoAnteriorDaMesmaMidia) {
  std::string a = cartao("cartao", "AAAA-0008");
  std::string d = disco("disco", "DDDD-0008");
  const std::string backups = pasta.str() + "/disco/Backups";
  escolher(d, "disco", backups, "Backups");
  {
    // An earlier run's job: the studio has not opened its journal in this run.
    auto diario = motor::abrir_diario_no_arquivo(estado->pasta_dados + "/" + motor::NOME_DO_DIARIO);
    ASSERT_TRUE(diario.ok()) << diario.erro();
    motor::EntradaDeCriacao e;
    e.projeto_id = "p1";
    e.pasta_trabalho = "Ana & João";
    e.midias.push_back({a, "AAAA-0008", pasta.str() + "/cartao", "cartao", ""});
    e.destinos.push_back({"d-antigo", d, "disco", backups, "Backups"});
    auto t = motor::criar_trabalho(*es_do_sistema(), *diario.valor(), e, instante_atual());
    ASSERT_TRUE(t.ok()) << t.erro();
  }
  escrever(backups + "/Ana & João/cartao/DCIM/a.jpg", "aa");

  json v = validar({{"origens", {a}}, {"forcar", false}, {"projeto", "p1"}});
  std::vector<std::string> colisoes;
  for (const auto& i : v["destinos"][0]["itens"])
    if (i["chave"] == "colisao") colisoes.push_back(std::string(i["nivel"]) + " " + std::string(i["texto"]));
  EXPECT_EQ(colisoes, std::vector<std::string>{"aviso A pasta «cartao» já tem uma cópia desta mesma mídia: o backup "
                                               "completa o que faltar, sem sobrescrever nada."});
  EXPECT_EQ(v["pronto"], true) << v.dump();
}

}  // namespace
}  // namespace zelt
