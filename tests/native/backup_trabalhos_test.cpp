// The commands on existing backup jobs as window "nova" calls them: the state of a project's backup,
// resuming and retrying through the real runner against folders behind fake drives, closing and
// discarding, renaming a medium's folder on every destination, and the projects' situation table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "apoio/estudio_apoio.hpp"
#include "apoio/motor_copia_apoio.hpp"
#include "apoio/unidades_apoio.hpp"
#include "app/janelas.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "motor/andamento.hpp"
#include "motor/criacao.hpp"
#include "motor/diario.hpp"
#include "motor/finalizacao.hpp"
#include "motor/renomeacao.hpp"
#include "motor/travas.hpp"
#include "unidades/nomes.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever;
using teste::ler;
using teste::linhas;
using teste::valor;

const char* const ORIGEM = "v-cccc-0001";
const char* const TEXTO_JA_EXISTE =
    "Já existe um arquivo DIFERENTE com esse nome no destino; nada foi sobrescrito.";

// One shell and one managed state for the whole suite, never destroyed: a runner started by a command
// keeps a reference to the application until its thread ends, and nothing marks that moment.
struct Ambiente {
  std::shared_ptr<EstadoApp> estado = std::make_shared<EstadoApp>(servicos_de_teste());
  ShellSemTela* shell = new ShellSemTela(tabela_de_comandos(), estado);
};
Ambiente& ambiente() {
  static Ambiente* a = new Ambiente;
  return *a;
}

// The live record of the studio open in the suite's state.
motor::AndamentoBackup& andamento() { return ambiente().estado->estudio->andamento(); }

// Holds the single running slot for a job while alive, as a runner does.
struct SlotOcupado {
  explicit SlotOcupado(const std::string& id) { EXPECT_FALSE(andamento().reivindicar(id)); }
  ~SlotOcupado() { andamento().liberar(); }
};

class BackupTrabalhos : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = abrir_banco(tmp.caminho().string());
    ASSERT_TRUE(c.ok()) << c.erro();
    estado().pasta_dados = tmp.caminho().string();
    estado().banco = std::make_shared<BancoZuduvaz>(std::move(c).valor());
    // This test's seam and drives; its environment is never destroyed, as the suite's state is not.
    estado().servicos = (new AmbienteDeTeste(es, fonte.ptr()))->servicos();
    teste::abrir_estudio(estado());
    auto d = estado().estudio->diario();
    ASSERT_TRUE(d.ok()) << d.erro();
    diario = d.valor();
    cartao = tmp / "cartao";
    fs::create_directories(cartao);
    for (int i = 1; i <= 2; ++i) fs::create_directories(disco(i) / "Backups");
    conectar_tudo();
  }
  void TearDown() override {
    estado().estudio.reset();
    estado().banco.reset();
  }

  static EstadoApp& estado() { return *ambiente().estado; }
  static ShellSemTela& shell() { return *ambiente().shell; }
  Resposta chamar(const std::string& nome, json args = json::object(), const std::string& rotulo = "nova") {
    return shell().chamar(rotulo, nome, std::move(args));
  }

  fs::path disco(int i) const { return tmp / ("disco" + std::to_string(i)); }
  fs::path projeto(int i) const { return disco(i) / "Backups" / "Ana & João"; }
  fs::path midia(int i, const std::string& nome = "Cartão A") const { return projeto(i) / nome; }

  // The card and both drives connected, or only those asked for.
  void conectar_tudo() { conectar(true, true); }
  void conectar(bool disco1, bool disco2) {
    std::vector<VolumeBruto> vs{volume_cartao_sd(cartao.string(), "EOS_DIGITAL", "CCCC-0001")};
    if (disco1) vs.push_back(volume_disco_usb(disco(1).string(), "Disco 1", "DDDD-0001"));
    if (disco2) vs.push_back(volume_disco_usb(disco(2).string(), "Disco 2", "DDDD-0002"));
    fonte->definir(vs);
  }

  void arquivo(const std::string& rel, const std::string& conteudo) {
    escrever(cartao / rel, conteudo);
    teste::definir_mtime(cartao / rel, 1700000000123);
  }

  // A job of the card (and of the extra media given) to both drives.
  std::string criar(const std::string& projeto_id = "p1", std::vector<motor::MidiaDaCriacao> extras = {}) {
    motor::EntradaDeCriacao e;
    e.projeto_id = projeto_id;
    e.pasta_trabalho = "Ana & João";
    e.midias.push_back({ORIGEM, "CCCC-0001", cartao.string(), "EOS_DIGITAL", "Cartão A"});
    for (auto& m : extras) e.midias.push_back(m);
    for (int i = 1; i <= 2; ++i)
      e.destinos.push_back({"d-" + std::to_string(i), "v-dddd-000" + std::to_string(i), "Disco " + std::to_string(i),
                            (disco(i) / "Backups").string(), "Backups"});
    auto r = motor::criar_trabalho(*es, *diario, e, instante_atual());
    if (!r) throw std::runtime_error(r.erro());
    return r.valor();
  }

  // A job of the card alone, under nickname `apelido`, into project `projeto_id` (folder `pasta`) on the
  // first drive.
  std::string criar_no_disco1(const std::string& projeto_id, const std::string& pasta, const std::string& apelido) {
    motor::EntradaDeCriacao e;
    e.projeto_id = projeto_id;
    e.pasta_trabalho = pasta;
    e.midias.push_back({ORIGEM, "CCCC-0001", cartao.string(), "EOS_DIGITAL", apelido});
    e.destinos.push_back({"d-1", "v-dddd-0001", "Disco 1", (disco(1) / "Backups").string(), "Backups"});
    auto r = motor::criar_trabalho(*es, *diario, e, instante_atual());
    if (!r) throw std::runtime_error(r.erro());
    return r.valor();
  }

  int fins(const std::string& id) {
    int n = 0;
    for (auto& e : shell().eventos()) n += e.evento == "backup-fim" && e.carga.value("id", "") == id;
    return n;
  }
  // The runner's end of job `id` for the n-th time, and its last state.
  json esperar_fim(const std::string& id, int n) {
    EXPECT_TRUE(teste::esperar_ate([&] { return fins(id) >= n; }, std::chrono::seconds(30)))
        << "o executor não terminou " << id;
    json ultimo;
    for (auto& e : shell().eventos())
      if (e.evento == "backup-fim" && e.carga.value("id", "") == id) ultimo = e.carga;
    return ultimo;
  }
  // Starts the runner with backup_retomar and waits for its end.
  json rodar(const std::string& id) {
    int antes = fins(id);
    Resposta r = chamar("backup_retomar", {{"id", id}});
    EXPECT_TRUE(r.ok) << r.valor.dump();
    EXPECT_TRUE(r.valor.is_null());
    return esperar_fim(id, antes + 1);
  }

  std::string copia(const std::string& id, const std::string& rel, int destino) {
    return valor(*diario, "SELECT estado||'|'||erro||'|'||tentativas FROM copias WHERE trabalho='" + id +
                              "' AND rel='" + rel + "' AND destino_id='d-" + std::to_string(destino) + "'");
  }
  std::string estado_guardado(const std::string& id) {
    return valor(*diario, "SELECT estado FROM trabalhos WHERE id='" + id + "'");
  }
  json documento_midia(const std::string& id) {
    auto r = estado().banco->com_conexao([&](sqlite::Conexao& c) { return ler_documento(c, "midias", id); });
    EXPECT_TRUE(r.ok());
    return r.ok() && r->has_value() ? **r : json();
  }

  // The journal and the drives as a rename of job `id`'s card to «Cartão B», stopped after the first
  // drive's folder moved, leaves them; `com_unidades`: written with each folder's and destination's
  // drive and mount point, as renames record them now (else as renames recorded them before).
  void parar_renomeacao_depois_do_disco1(const std::string& id, bool com_unidades) {
    fs::rename(midia(1), midia(1, "Cartão B"));
    auto s = diario->com_conexao([&](sqlite::Conexao& c) -> Status {
      std::string sql = "INSERT INTO renomeacoes(id, origem_id, apelido, criado) VALUES(1,'" + std::string(ORIGEM) +
                        "','Cartão B','c');"
                        "INSERT INTO renomeacoes_copias SELECT 1, trabalho, origem_id, rel, destino_id FROM copias;"
                        "UPDATE copias SET estado='gravado';";
      for (int i = 1; i <= 2; ++i) {
        const std::string n = std::to_string(i);
        const std::string unidade = com_unidades ? "'v-dddd-000" + n + "','" + disco(i).string() + "'" : "'',''";
        sql += "INSERT INTO renomeacoes_destinos(renomeacao, trabalho, destino_id, destino, base, unidade_id, "
               "montagem) VALUES(1,'" + id + "','d-" + n + "','Disco " + n + "','" + (disco(i) / "Backups").string() +
               "'," + unidade + ");";
        sql += "INSERT INTO renomeacoes_pastas(renomeacao, ordem, destino, nome_antigo, antigo, novo, existia, "
               "unidade_id, montagem) VALUES(1," + std::to_string(i - 1) + ",'Disco " + n + "','Cartão A','" +
               midia(i).string() + "','" + midia(i, "Cartão B").string() + "',1," + unidade + ");";
      }
      return c.executar(sql.c_str());
    });
    ASSERT_TRUE(s.ok()) << s.erro();
  }
  json estado_do_projeto(const std::string& projeto = "p1") {
    Resposta r = chamar("backup_estado", {{"projeto", projeto}});
    EXPECT_TRUE(r.ok && r.json_escrito) << r.valor.dump();
    return r.ok && r.json_escrito ? json::parse(*r.json_escrito) : json();
  }

  teste::PastaTemporaria tmp;
  teste::FonteDeTeste fonte;
  std::shared_ptr<EsComFalhas> es = std::make_shared<EsComFalhas>();  // the studio's seam; no fault unless asked
  motor::DiarioPtr diario;
  fs::path cartao;
};

// Every file and folder below `raiz`, by path, with its bytes (folders: empty).
std::map<std::string, std::string> conteudo(const fs::path& raiz) {
  std::map<std::string, std::string> v;
  for (auto& e : fs::recursive_directory_iterator(raiz))
    v[fs::relative(e.path(), raiz).string()] = e.is_directory() ? "" : ler(e.path());
  return v;
}

// Rewrites a file in place keeping its modification time, as a failing device changes bytes.
void trocar_bytes_sem_mudar_mtime(const fs::path& p, const std::string& conteudo) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  escrever(p, conteudo);
  timespec ts[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// ---- Every command ----

TEST_F(BackupTrabalhos, SoAJanelaNova) {
  const std::vector<std::pair<std::string, json>> comandos = {
      {"backup_estado", {{"projeto", nullptr}}},
      {"backup_retomar", {{"id", "T-1"}}},
      {"backup_retentar", {{"id", "T-1"}}},
      {"backup_encerrar", {{"id", "T-1"}, {"descartar", true}}},
      {"backup_renomear_midia", {{"id", "T-1"}, {"origem", ORIGEM}, {"nome", "X"}}},
      {"backup_situacao_projetos", json::object()},
  };
  for (auto& [nome, args] : comandos)
    for (const char* rotulo : {"principal", "importacao", "previa-app"}) {
      Resposta r = chamar(nome, args, rotulo);
      EXPECT_FALSE(r.ok) << nome << " " << rotulo;
      EXPECT_EQ(r.valor, json(exigir_janela_nova(estado(), rotulo).erro())) << nome << " " << rotulo;
    }
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM trabalhos"), "0");
}

TEST_F(BackupTrabalhos, RetomarERetentarRecusadosComOutroBackupEmAndamento) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  teste::sql(*diario, "UPDATE copias SET estado='falhou', erro='x', tentativas=1 WHERE destino_id='d-1'");
  SlotOcupado ocupado("T-outro");
  for (const char* nome : {"backup_retomar", "backup_retentar"}) {
    Resposta r = chamar(nome, {{"id", id}});
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, "Já há um backup em andamento.") << nome;
  }
  // The retry was refused before it touched the failed copies.
  EXPECT_EQ(copia(id, "a.jpg", 1), "falhou|x|1");
  EXPECT_EQ(estado_guardado(id), "interrompido");
}

// ---- backup_estado ----

TEST_F(BackupTrabalhos, EstadoDoProjeto) {
  arquivo("a.jpg", "a");
  Resposta r = chamar("backup_estado", {{"projeto", nullptr}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.valor.is_null());
  EXPECT_TRUE(chamar("backup_estado", {{"projeto", ""}}).valor.is_null());
  EXPECT_TRUE(chamar("backup_estado", {{"projeto", "p1"}}).valor.is_null()) << "projeto sem backup";

  std::string id = criar("p1");
  r = chamar("backup_estado", {{"projeto", "p1"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(r.json_escrito.has_value());
  json_ordenado e = json_ordenado::parse(*r.json_escrito);
  EXPECT_EQ(e.begin().key(), "id") << "o registro mantém a ordem dos membros";
  EXPECT_EQ(e["id"], id);
  EXPECT_EQ(e["projeto_id"], "p1");
  EXPECT_EQ(e["estado"], "interrompido");
  EXPECT_EQ(e["arquivos"], 2);

  // Only dismissed or discarded jobs: nothing to show.
  ASSERT_TRUE(chamar("backup_encerrar", {{"id", id}, {"descartar", false}}).ok);
  EXPECT_TRUE(chamar("backup_estado", {{"projeto", "p1"}}).valor.is_null());
  std::string outro = criar("p1");
  ASSERT_TRUE(chamar("backup_encerrar", {{"id", outro}, {"descartar", true}}).ok);
  EXPECT_TRUE(chamar("backup_estado", {{"projeto", "p1"}}).valor.is_null());

  // A running job is the answer whatever the project asked.
  std::string de_p2 = criar("p2");
  SlotOcupado ocupado(de_p2);
  for (json projeto : {json("p1"), json(nullptr), json("p3")}) {
    r = chamar("backup_estado", {{"projeto", projeto}});
    ASSERT_TRUE(r.ok && r.json_escrito) << projeto;
    json j = json::parse(*r.json_escrito);
    EXPECT_EQ(j["id"], de_p2) << projeto;
    EXPECT_EQ(j["estado"], "copiando") << projeto;
  }
}

TEST_F(BackupTrabalhos, EstadoComDiarioTravado) {
  try {
    (void)diario->com_conexao([](sqlite::Conexao&) -> Status { throw std::runtime_error("falha"); });
  } catch (const std::runtime_error&) {
  }
  for (auto& [nome, args] : std::vector<std::pair<std::string, json>>{
           {"backup_estado", {{"projeto", "p1"}}},
           {"backup_retentar", {{"id", "T-1"}}},
           {"backup_encerrar", {{"id", "T-1"}, {"descartar", false}}},
           {"backup_situacao_projetos", json::object()}}) {
    Resposta r = chamar(nome, args);
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, "Diário travado por um erro anterior.") << nome;
  }
}

// ---- backup_retomar ----

TEST_F(BackupTrabalhos, RetomarUmTrabalhoInterrompido) {
  arquivo("a.jpg", "aaa");
  arquivo("pasta/b.jpg", "bb");
  std::string id = criar();
  // First run with the second drive away: its copies stay pending and the job is interrupted.
  conectar(true, false);
  json fim = rodar(id);
  EXPECT_EQ(fim["estado"], "interrompido");
  EXPECT_EQ(estado_guardado(id), "interrompido");
  EXPECT_EQ(copia(id, "a.jpg", 1), "verificado||1");
  EXPECT_EQ(copia(id, "a.jpg", 2), "pendente||0");
  EXPECT_FALSE(fs::exists(midia(2)));

  // Resumed with every drive: only what was pending is written; verified copies are not redone.
  conectar_tudo();
  fim = rodar(id);
  EXPECT_EQ(fim["estado"], "validado");
  EXPECT_EQ(fim["verificados"], 4);
  EXPECT_EQ(estado_guardado(id), "concluido");
  EXPECT_EQ(copia(id, "a.jpg", 1), "verificado||1");
  EXPECT_EQ(copia(id, "pasta/b.jpg", 1), "verificado||1");
  EXPECT_EQ(copia(id, "a.jpg", 2), "verificado||1");
  EXPECT_EQ(ler(midia(2) / "pasta" / "b.jpg"), "bb");
}

// A job whose media folder another job holds (in another program of this computer) is not taken up
// again, the command says why, and nothing runs; once that folder is free, it is.
TEST_F(BackupTrabalhos, RetomarComAPastaEmUsoPorOutroProgramaERecusado) {
  arquivo("a.jpg", "aaa");
  std::string id = criar();
  motor::TravasDoTrabalho outro(es, estado().estudio->ambiente().pasta_de_travas());
  ASSERT_TRUE(outro.travar({{"d-2", "Disco 2", (disco(2) / "Backups").string(), "Ana & João/Cartão A", "ext4"}}));
  Resposta r = chamar("backup_retomar", {{"id", id}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor,
            "Outro backup está gravando agora na pasta «Ana & João/Cartão A» de «Disco 2», em outra janela ou programa "
            "deste computador. Espere ele terminar ou dê outro nome a esta mídia.");
  EXPECT_EQ(fins(id), 0);
  EXPECT_EQ(copia(id, "a.jpg", 1), "pendente||0");
  outro.soltar();
  EXPECT_EQ(rodar(id)["estado"], "validado");
}

// ---- backup_retentar ----

TEST_F(BackupTrabalhos, RetentarNuncaSubstituiUmArquivoDiferente) {
  arquivo("a.jpg", "conteúdo do cartão");
  arquivo("b.jpg", "bbbb");
  std::string id = criar();
  // Someone else's file already stands at a.jpg's name on the first drive.
  const std::string alheio = "arquivo de outra pessoa, que não pode sumir";
  escrever(midia(1) / "a.jpg", alheio);
  json fim = rodar(id);
  EXPECT_EQ(fim["estado"], "com_erros");
  EXPECT_EQ(copia(id, "a.jpg", 1), std::string("falhou|") + TEXTO_JA_EXISTE + "|1");
  EXPECT_EQ(copia(id, "a.jpg", 2), "verificado||1");

  // b.jpg on the first drive failed its re-read: the device changed bytes of the copy this job put
  // there (its modification time untouched). A retry replaces that one.
  teste::sql(*diario,
             "UPDATE copias SET estado='falhou', erro='Conteúdo diferente da origem na releitura (SHA-256 "
             "divergente).' WHERE rel='b.jpg' AND destino_id='d-1'");
  trocar_bytes_sem_mudar_mtime(midia(1) / "b.jpg", "xxxx");

  Resposta r = chamar("backup_retentar", {{"id", id}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, 2);
  fim = esperar_fim(id, 2);

  // The refused copy fails again with the same text, and the file at its name is untouched.
  EXPECT_EQ(copia(id, "a.jpg", 1), std::string("falhou|") + TEXTO_JA_EXISTE + "|2");
  EXPECT_EQ(ler(midia(1) / "a.jpg"), alheio);
  EXPECT_EQ(copia(id, "b.jpg", 1), "verificado||2");
  EXPECT_EQ(ler(midia(1) / "b.jpg"), "bbbb");
  EXPECT_EQ(fim["estado"], "com_erros");
  EXPECT_EQ(fim["erros"], 1);
  EXPECT_TRUE(teste::temporarios(disco(1)).empty());

  // And once more: still refused, still the same file.
  r = chamar("backup_retentar", {{"id", id}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, 1);
  esperar_fim(id, 3);
  EXPECT_EQ(copia(id, "a.jpg", 1), std::string("falhou|") + TEXTO_JA_EXISTE + "|3");
  EXPECT_EQ(ler(midia(1) / "a.jpg"), alheio);
}

TEST_F(BackupTrabalhos, RetentarSemFalhasAindaIniciaOExecutor) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  rodar(id);
  EXPECT_EQ(estado_guardado(id), "concluido");
  Resposta r = chamar("backup_retentar", {{"id", id}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, 0);
  json fim = esperar_fim(id, 2);
  EXPECT_EQ(fim["estado"], "validado");
}

TEST_F(BackupTrabalhos, RetentarComFalhaNaListaDeUnidadesDeixaAsCopiasPendentes) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  teste::sql(*diario, "UPDATE copias SET estado='falhou', erro='O destino foi desconectado.', tentativas=1");
  // The studio database is poisoned: the drive list cannot read the drives' documents.
  try {
    (void)estado().banco->com_conexao([](sqlite::Conexao&) -> Status { throw std::runtime_error("falha"); });
  } catch (const std::runtime_error&) {
  }
  Resposta r = chamar("backup_retentar", {{"id", id}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "Banco travado por um erro anterior.");
  EXPECT_EQ(copia(id, "a.jpg", 1), "pendente||1");
  EXPECT_EQ(copia(id, "a.jpg", 2), "pendente||1");
  EXPECT_EQ(fins(id), 0);
}

// ---- backup_encerrar ----

TEST_F(BackupTrabalhos, EncerrarSemDescartarDispensaAteEmAndamento) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  SlotOcupado ocupado(id);
  Resposta r = chamar("backup_encerrar", {{"id", id}, {"descartar", false}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_TRUE(r.valor.is_null());
  EXPECT_EQ(estado_guardado(id), "dispensado");
  // Discarding the running job is refused and changes nothing.
  r = chamar("backup_encerrar", {{"id", id}, {"descartar", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "O backup está em andamento; espere terminar.");
  EXPECT_EQ(estado_guardado(id), "dispensado");
}

TEST_F(BackupTrabalhos, DescartarRemoveSoOsTemporariosDasCopiasPorTerminar) {
  arquivo("a.jpg", "a");
  arquivo("pasta/b.jpg", "b");
  std::string id = criar();
  rodar(id);
  // b.jpg on the first drive was being written again when the job stopped (by this version, or by an
  // earlier one, whose temporary name was another); a.jpg's copy there is verified, and temporary
  // files beside it are none of this job's unfinished work.
  teste::sql(*diario, "UPDATE copias SET estado='pendente' WHERE rel='pasta/b.jpg' AND destino_id='d-1'");
  const fs::path tmp_b = midia(1) / "pasta" / motor::nome_temporario_da_copia(id, ORIGEM, "d-1", "pasta/b.jpg");
  const fs::path antigo_b = motor::caminho_temporario((midia(1) / "pasta" / "b.jpg").string());
  const fs::path tmp_a = midia(1) / motor::nome_temporario_da_copia(id, ORIGEM, "d-1", "a.jpg");
  const fs::path antigo_a = motor::caminho_temporario((midia(1) / "a.jpg").string());
  for (auto& t : {tmp_b, antigo_b}) escrever(t, "meio");
  for (auto& t : {tmp_a, antigo_a}) escrever(t, "alheio");

  Resposta r = chamar("backup_encerrar", {{"id", id}, {"descartar", true}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_TRUE(r.valor.is_null());
  EXPECT_EQ(estado_guardado(id), "descartado");
  for (auto& t : {tmp_b, antigo_b}) EXPECT_FALSE(fs::exists(t)) << t;
  for (auto& t : {tmp_a, antigo_a}) EXPECT_TRUE(fs::exists(t)) << t;
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(ler(midia(i) / "a.jpg"), "a");
    EXPECT_EQ(ler(midia(i) / "pasta" / "b.jpg"), "b");
  }
  // An unknown job: nothing to clean, nothing changed, no error.
  r = chamar("backup_encerrar", {{"id", "T-nao-existe"}, {"descartar", true}});
  EXPECT_TRUE(r.ok) << r.valor.dump();
}

// An interrupted job superseded by a newer job of the same card in the same project: its temporary
// files go when the newer one ends validated, and when the newer one is discarded; the older job and
// its verified copies stay as they were, and so does the temporary file of the card's job in another
// project.
TEST_F(BackupTrabalhos, TemporariosDoTrabalhoSuperadoVao) {
  arquivo("a.jpg", "a");
  arquivo("b.jpg", "b");
  for (bool descartar : {false, true}) {
    SCOPED_TRACE(descartar);
    const std::string velho = criar();
    rodar(velho);
    const std::string outro = criar_no_disco1("p2", "Outro Projeto", "Cartão A");
    rodar(outro);
    // Both were writing b.jpg on the first drive when they stopped.
    const fs::path outro_b = disco(1) / "Backups" / "Outro Projeto" / "Cartão A" /
                             motor::nome_temporario_da_copia(outro, ORIGEM, "d-1", "b.jpg");
    const fs::path velho_b = midia(1) / motor::nome_temporario_da_copia(velho, ORIGEM, "d-1", "b.jpg");
    for (auto& [id, t] : {std::pair{velho, velho_b}, std::pair{outro, outro_b}}) {
      teste::sql(*diario, "UPDATE copias SET estado='pendente' WHERE trabalho='" + id +
                              "' AND rel='b.jpg' AND destino_id='d-1'");
      escrever(t, "meio");
    }
    const std::string novo = criar();
    if (descartar) {
      ASSERT_TRUE(chamar("backup_encerrar", {{"id", novo}, {"descartar", true}}).ok);
    } else {
      EXPECT_EQ(rodar(novo)["estado"], "validado");
    }
    EXPECT_FALSE(fs::exists(velho_b));
    EXPECT_TRUE(fs::exists(outro_b));
    EXPECT_EQ(copia(velho, "b.jpg", 1), "pendente||1");
    EXPECT_EQ(copia(velho, "a.jpg", 1), "verificado||1");
    EXPECT_EQ(ler(midia(1) / "b.jpg"), "b");
    fs::remove(outro_b);
  }
}

// ---- backup_renomear_midia ----

TEST_F(BackupTrabalhos, RenomearEmTodosOsDestinos) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  rodar(id);
  ASSERT_TRUE(estado().banco->com_conexao([](sqlite::Conexao& c) {
    return gravar_documento(c, "midias", ORIGEM, json{{"nome_volume", "EOS_DIGITAL"}, {"apelido", "Cartão A"}});
  }).ok());

  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "  Cartão/B  "}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, "Cartão-B");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FALSE(fs::exists(midia(i))) << i;
    EXPECT_EQ(ler(midia(i, "Cartão-B") / "a.jpg"), "a") << i;
    // The manifests name the new folder.
    std::string id_midia = valor(*diario, "SELECT id_midia FROM midias");
    EXPECT_NE(ler(projeto(i) / ".raruziv-backup" / (id_midia + ".sha256")).find("  Cartão-B/a.jpg\n"),
              std::string::npos)
        << i;
    EXPECT_EQ(json::parse(ler(projeto(i) / ".raruziv-backup" / (id_midia + ".json")))["pasta_da_midia"], "Cartão-B");
  }
  EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias"), "Cartão-B");
  EXPECT_EQ(documento_midia(ORIGEM), (json{{"nome_volume", "EOS_DIGITAL"}, {"apelido", "Cartão-B"}}));

  // A change of letter case only is a rename too.
  r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "cartão-b"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, "cartão-b");
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(ler(midia(i, "cartão-b") / "a.jpg"), "a") << i;

  // A later resume works in the renamed folder and brings the old one back nowhere.
  EXPECT_EQ(rodar(id)["estado"], "validado");
  for (int i = 1; i <= 2; ++i) EXPECT_FALSE(fs::exists(midia(i))) << i;
}

TEST_F(BackupTrabalhos, RenomearRecusas) {
  arquivo("a.jpg", "a");
  fs::path cartao2 = tmp / "cartao2";
  escrever(cartao2 / "c.jpg", "c");
  std::string id = criar("p1", {{"v-eeee-0001", "EEEE-0001", cartao2.string(), "EOS_DIGITAL", ""},
                                {"v-ffff-0001", "FFFF-0001", cartao2.string(), "X", "Cartão-B"}});
  // The second drive is exFAT: it takes names differing in letter case for one folder.
  auto volumes = fonte->volumes().valor();
  volumes.back().sistema_arquivos = "exfat";
  fonte->definir(volumes);
  struct Caso {
    std::string origem, nome, erro;
  };
  const std::vector<Caso> casos = {
      {ORIGEM, "   ", "Dê um nome para a pasta."},
      {ORIGEM, "", "Dê um nome para a pasta."},
      {"v-nao-e-do-backup", "Novo", "Mídia não encontrada neste backup."},
      // Another medium's folder is named after its volume name when it has no nickname.
      {ORIGEM, "eos_digital", "Outra mídia deste backup já usa o nome «eos_digital»."},
      // The safe form of the name is what collides.
      {ORIGEM, "cartão/b", "Outra mídia deste backup já usa o nome «cartão-b»."},
  };
  for (auto& c : casos) {
    Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", c.origem}, {"nome", c.nome}});
    EXPECT_FALSE(r.ok) << c.nome;
    EXPECT_EQ(r.valor, c.erro) << c.nome;
  }
  Resposta r = chamar("backup_renomear_midia", {{"id", "T-nao-existe"}, {"origem", ORIGEM}, {"nome", "Novo"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "Erro no diário da cópia: nenhum registro encontrado");
  {
    SlotOcupado ocupado(id);
    r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Novo"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, "O backup está em andamento; renomeie depois que terminar.");
  }
  EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias WHERE origem_id='" + std::string(ORIGEM) + "'"), "Cartão A");
  EXPECT_TRUE(documento_midia(ORIGEM).is_null());

  // Where every destination tells case apart (ext4), another medium's name in other letter case is a
  // folder of its own.
  conectar_tudo();
  r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "cartão-b"}});
  EXPECT_TRUE(r.ok) << r.valor.dump();
}

// Another job that is running (or being started) and writes into the medium's folder: the rename is
// refused, whichever job is renamed; a running job that writes elsewhere does not stop it.
TEST_F(BackupTrabalhos, RenomearRecusadoEnquantoOutroTrabalhoGravaNaMesmaPasta) {
  arquivo("a.jpg", "a");
  std::string anterior = criar();
  rodar(anterior);
  std::string seguinte = criar();  // the same card and project: the same media folder
  const json args = {{"id", anterior}, {"origem", ORIGEM}, {"nome", "Cartão B"}};
  {
    SlotOcupado ocupado(seguinte);
    Resposta r = chamar("backup_renomear_midia", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, "O backup está em andamento; renomeie depois que terminar.");
  }
  {
    // Being prepared: not in the journal yet, its folders unknown.
    ASSERT_FALSE(andamento().reservar("T-em-preparo"));
    motor::ReservaDaVaga reserva(andamento(), "T-em-preparo");
    Resposta r = chamar("backup_renomear_midia", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, "O backup está em andamento; renomeie depois que terminar.");
  }
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(ler(midia(i) / "a.jpg"), "a");
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM midias WHERE apelido<>'Cartão A'"), "0");

  // A running job of another project, in another folder.
  motor::EntradaDeCriacao e;
  e.projeto_id = "p2";
  e.pasta_trabalho = "Outro Projeto";
  e.midias.push_back({ORIGEM, "CCCC-0001", cartao.string(), "EOS_DIGITAL", "Cartão A"});
  e.destinos.push_back({"d-1", "v-dddd-0001", "Disco 1", (disco(1) / "Backups").string(), "Backups"});
  auto outro = motor::criar_trabalho(*es_do_sistema(), *diario, e, instante_atual());
  ASSERT_TRUE(outro.ok()) << outro.erro();
  SlotOcupado ocupado(outro.valor());
  Resposta r = chamar("backup_renomear_midia", args);
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(ler(midia(1, "Cartão B") / "a.jpg"), "a");
}

// Fixture for the refusals made while planning: every folder, the journal and the studio database
// stay as they were.
class BackupTrabalhosRenomearPlano : public BackupTrabalhos {
 protected:
  void SetUp() override {
    BackupTrabalhos::SetUp();
    arquivo("a.jpg", "a");
    id = criar();
    rodar(id);
  }
  void esperar_nada_mudou() {
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(ler(midia(i) / "a.jpg"), "a") << i;
      EXPECT_FALSE(fs::exists(midia(i, "Cartão B") / "a.jpg")) << i;
    }
    EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias"), "Cartão A");
    EXPECT_TRUE(documento_midia(ORIGEM).is_null());
  }
  std::string id;
};

TEST_F(BackupTrabalhosRenomearPlano, DestinoDesconectadoNaoRenomeiaNada) {
  conectar(true, false);
  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "O destino «Disco 2» está desconectado. Conecte todos os destinos para renomear.");
  esperar_nada_mudou();
}

TEST_F(BackupTrabalhosRenomearPlano, PastaExistenteNoSegundoDestinoRecusaAntesDoPrimeiro) {
  fs::create_directories(midia(2, "Cartão B"));
  es->limpar();  // counts from here
  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "Já existe uma pasta «Cartão B» em «Disco 2». Nada foi renomeado.");
  EXPECT_EQ(es->chamadas(OpEs::renomear), 0);
  EXPECT_TRUE(fs::is_empty(midia(2, "Cartão B")));
  esperar_nada_mudou();
}

// A destination that refuses the rename moves nothing on the others: the first one's folder goes back,
// the journal keeps the old name and every copy is still verified; the text names the drive and says
// why in Portuguese, the system's words after. The same rename then goes through.
TEST_F(BackupTrabalhosRenomearPlano, DestinoQueRecusaDevolveOsOutros) {
  struct Caso {
    int numero;
    std::string por_que;
  };
  for (const Caso& c : {Caso{EPERM, "sem permissão (Operation not permitted)"},
                        Caso{EROFS, "o disco só permite leitura (Read-only file system)"}}) {
    SCOPED_TRACE(c.numero);
    es->limpar();
    RegraDeFalha regra;
    regra.op = OpEs::renomear;
    regra.trecho = "disco2";
    regra.numero = c.numero;
    es->falhar(regra);
    Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, "Não foi possível renomear a pasta «Cartão A» em «Disco 2»: " + c.por_que + ". Nada foi renomeado.");
    EXPECT_FALSE(fs::exists(midia(1, "Cartão B")));
    esperar_nada_mudou();
    EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE estado<>'verificado'"), "0");
    EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM renomeacoes"), "0");
  }
  es->limpar();
  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(ler(midia(i, "Cartão B") / "a.jpg"), "a") << i;
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE estado<>'verificado'"), "0");
}

// A disk whose driver loses what a folder holds when the folder is renamed (a FAT driver does; a
// plain mv there too) takes no rename: it is found out on a hidden test folder, once per file system
// (both drives here are folders of one), before anything moves, and that folder is gone again.
TEST_F(BackupTrabalhosRenomearPlano, DiscoQuePerdeOConteudoDaPastaRenomeadaNaoRenomeiaNada) {
  RegraDeFalha perde;
  perde.op = OpEs::renomear;
  perde.trecho = "/.raruziv-teste-";
  perde.numero = 0;
  perde.antes = [this] {
    for (int i = 1; i <= 2; ++i)
      for (auto& e : fs::directory_iterator(projeto(i)))
        if (e.path().filename().string().starts_with(".raruziv-teste-")) fs::remove(e.path() / "vazio");
  };
  es->falhar(perde);
  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(es->chamadas(OpEs::renomear, ".raruziv-teste-"), 1);
  EXPECT_EQ(r.valor,
            "O disco «Disco 1» perde o que há dentro de uma pasta quando ela é renomeada (o driver do sistema de "
            "arquivos dele faz isso). Nada foi renomeado: as cópias continuam na pasta «Cartão A».");
  esperar_nada_mudou();
  for (int i = 1; i <= 2; ++i)
    for (auto& e : fs::directory_iterator(projeto(i)))
      EXPECT_FALSE(e.path().filename().string().starts_with(".raruziv-teste-")) << e.path();
}

// Two folders of the card on one disk (two jobs under two names) would become one: nothing is merged.
TEST_F(BackupTrabalhosRenomearPlano, DuasPastasDaMidiaNoMesmoDiscoNaoViramUma) {
  EXPECT_EQ(rodar(criar_no_disco1("p1", "Ana & João", "Cartão X"))["estado"], "validado");
  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "Duas pastas desta mídia em «Disco 1» («Cartão A» e «Cartão X») ficariam com o mesmo nome, "
                     "«Cartão B». Nada foi renomeado.");
  EXPECT_EQ(ler(midia(1, "Cartão X") / "a.jpg"), "a");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(ler(midia(i) / "a.jpg"), "a") << i;
    EXPECT_FALSE(fs::exists(midia(i, "Cartão B"))) << i;
  }
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM midias WHERE apelido='Cartão B'"), "0");
}

TEST_F(BackupTrabalhos, RenomearComAPastaAusenteNumDestino) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  conectar(true, false);
  rodar(id);  // nothing reaches the second drive
  ASSERT_FALSE(fs::exists(projeto(2)));
  conectar_tudo();
  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(ler(midia(1, "Cartão B") / "a.jpg"), "a");
  EXPECT_FALSE(fs::exists(projeto(2)));
  EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias"), "Cartão B");
  EXPECT_EQ(documento_midia(ORIGEM), (json{{"apelido", "Cartão B"}}));
}

// A rename a stop left recorded before renames kept their drives, stopped after the first drive's
// folder moved: each folder and destination takes the drive of the job's destination. With the
// second drive not listed (its folder still there under the old name) the record stays, no copy
// fails, and the steps and the job say to connect it; listed again, the rename finishes on it.
TEST_F(BackupTrabalhos, RenomeacaoGravadaSemOsDiscosTomaOsDoTrabalho) {
  arquivo("a.jpg", "a");
  std::string id = criar();
  ASSERT_EQ(rodar(id)["estado"], "validado");
  parar_renomeacao_depois_do_disco1(id, false);

  conectar(true, false);
  const std::string conecte = "Conecte «Disco 2»: é o disco em que o backup gravou as cópias desta mídia, e a "
                              "renomeação da pasta dela para «Cartão B» só termina com ele conectado.";
  Resposta r = chamar("backup_retomar", {{"id", id}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json(conecte));
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM renomeacoes"), "1");
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE estado='falhou'"), "0");
  EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias"), "Cartão A");
  EXPECT_EQ(valor(*diario, "SELECT unidade_id||'|'||montagem FROM renomeacoes_pastas WHERE ordem=1"),
            "v-dddd-0002|" + disco(2).string());
  EXPECT_TRUE(fs::exists(midia(2) / "a.jpg"));
  r = chamar("backup_estado", {{"projeto", "p1"}});
  ASSERT_TRUE(r.ok && r.json_escrito) << r.valor.dump();
  EXPECT_EQ(json::parse(*r.json_escrito)["avisos"], json::array({conecte}));

  conectar_tudo();
  EXPECT_EQ(rodar(id)["estado"], "validado");
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM renomeacoes"), "0");
  EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias"), "Cartão B");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FALSE(fs::exists(midia(i))) << i;
    EXPECT_EQ(ler(midia(i, "Cartão B") / "a.jpg"), "a") << i;
  }
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE estado<>'verificado'"), "0");
}

// A rename stopped after the first drive's folder moved, the second drive lost. The job shows the
// copies on both drives as the verified copies they are, and the rename waiting for the drive that is
// not connected; another drive under its name at its place is named as another drive. Only the owner
// lets the lost drive go: never one connected, one the rename does not use, or for a medium not in the
// job. Let go, the rename finishes on the other drive, the card's copies on the lost one stop counting
// (kept aside), and the job is validated. When the drive comes back, nothing on it is read, written,
// renamed or called missing: not by a resume, not by a later rename.
TEST_F(BackupTrabalhos, DiscoPerdidoSoEDeixadoPeloDono) {
  arquivo("a.jpg", "a");
  arquivo("b.jpg", "bb");
  const std::string id = criar();
  ASSERT_EQ(rodar(id)["estado"], "validado");
  parar_renomeacao_depois_do_disco1(id, true);
  conectar(true, false);
  const std::string conecte = "Conecte «Disco 2»: é o disco em que o backup gravou as cópias desta mídia, e a "
                              "renomeação da pasta dela para «Cartão B» só termina com ele conectado.";
  EXPECT_EQ(chamar("backup_retomar", {{"id", id}}).valor, json(conecte));
  json e = estado_do_projeto();
  for (auto& d : e["destinos"]) EXPECT_EQ(d["verificados"], d["arquivos"]) << d.dump();
  EXPECT_EQ(e["destinos"][0]["arquivos"], 2);
  EXPECT_EQ(chamar("backup_situacao_projetos").valor["p1"]["situacao"], "validado");
  EXPECT_EQ(e["renomeacoes"], json::parse(R"([{"origem_id": "v-cccc-0001", "apelido": "Cartão B", "motivo": )" +
                                          json(conecte).dump() + R"(, "discos": [
      {"unidade_id": "v-dddd-0001", "nome": "Disco 1", "conectado": true, "outro": ""},
      {"unidade_id": "v-dddd-0002", "nome": "Disco 2", "conectado": false, "outro": ""}]}])"));

  // Another drive where the lost one was mounted: of another name, then of its name.
  struct Outro {
    std::string nome, texto;
  };
  for (const Outro& o : {Outro{"Vazio", "O disco conectado agora em «" + disco(2).string() +
                                            "» é outro disco, não «Disco 2», em que o backup gravou as cópias desta "
                                            "mídia."},
                         Outro{"Disco 2", "O disco «Disco 2» conectado agora é outro disco com o mesmo nome, não "
                                          "aquele em que o backup gravou as cópias desta mídia."}}) {
    SCOPED_TRACE(o.nome);
    fonte->definir({volume_cartao_sd(cartao.string(), "EOS_DIGITAL", "CCCC-0001"),
                    volume_disco_usb(disco(1).string(), "Disco 1", "DDDD-0001"),
                    volume_disco_usb(disco(2).string(), o.nome, "DDDD-0009")});
    EXPECT_EQ(chamar("backup_retomar", {{"id", id}}).valor,
              json(o.texto + " Conecte o «Disco 2» em que elas estão: a renomeação da pasta dela para «Cartão B» só "
                             "termina com ele conectado."));
    EXPECT_EQ(estado_do_projeto()["renomeacoes"][0]["discos"][1]["outro"], o.texto);
  }

  struct Recusa {
    std::string origem, unidade, texto;
  };
  for (const Recusa& r : {Recusa{"v-9999", "v-dddd-0002", "Mídia não encontrada neste backup."},
                          Recusa{ORIGEM, "v-dddd-0001",
                                 "Esse disco está conectado agora, e a renomeação não espera por ele: nada foi "
                                 "deixado de lado."},
                          Recusa{ORIGEM, "v-dddd-0007", motor::TEXTO_DISCO_FORA_DA_RENOMEACAO}}) {
    SCOPED_TRACE(r.unidade);
    Resposta x = chamar("backup_deixar_disco", {{"id", id}, {"origem", r.origem}, {"unidade", r.unidade}});
    EXPECT_FALSE(x.ok);
    EXPECT_EQ(x.valor, json(r.texto));
    EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM renomeacoes_pastas"), "2");
    EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM discos_deixados"), "0");
  }

  const auto disco2_antes = conteudo(disco(2));
  Resposta r = chamar("backup_deixar_disco", {{"id", id}, {"origem", ORIGEM}, {"unidade", "v-dddd-0002"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, "«Disco 2» deixou de contar para esta mídia. Nos outros discos, a pasta dela se chama agora "
                     "«Cartão B».");
  // Nothing on the drive at the lost one's place changed.
  auto nada_no_disco2 = [&] {
    EXPECT_EQ(conteudo(disco(2)), disco2_antes);
    EXPECT_EQ(ler(midia(2) / "b.jpg"), "bb");
  };
  nada_no_disco2();
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM renomeacoes"), "0");
  EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias"), "Cartão B");
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE destino_id='d-2'"), "0");
  EXPECT_EQ(valor(*diario, "SELECT group_concat(rel||':'||estado, ' ') FROM copias_deixadas"),
            "a.jpg:verificado b.jpg:verificado");
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE estado<>'verificado'"), "0");
  for (auto rel : {"a.jpg", "b.jpg"}) EXPECT_EQ(ler(midia(1, "Cartão B") / rel), ler(cartao / rel)) << rel;
  EXPECT_EQ(documento_midia(ORIGEM), (json{{"apelido", "Cartão B"}}));
  e = estado_do_projeto();
  EXPECT_EQ(e["estado"], "validado") << e.dump();
  EXPECT_EQ(e["renomeacoes"], json::array());
  EXPECT_EQ(e["midias"][0]["deixados"], json::array({"d-2"}));

  // The lost drive back.
  conectar_tudo();
  EXPECT_EQ(rodar(id)["estado"], "validado");
  nada_no_disco2();
  r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão C"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(ler(midia(1, "Cartão C") / "a.jpg"), "a");
  nada_no_disco2();
  EXPECT_FALSE(fs::exists(midia(2, "Cartão C")));
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE estado<>'verificado'"), "0");
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias_deixadas"), "2");
}

// Where a rename left standing finds, on a connected drive, a link or a file in place of the project's
// folder, it says so (not that the drive cannot be read): nothing is moved through the link, and with
// the folder back the rename finishes.
TEST_F(BackupTrabalhos, AtalhoOuArquivoNoLugarDaPastaDoProjeto) {
  arquivo("a.jpg", "a");
  const std::string id = criar();
  ASSERT_EQ(rodar(id)["estado"], "validado");
  parar_renomeacao_depois_do_disco1(id, true);
  const fs::path guardada = disco(2) / "guardada";
  struct Caso {
    bool atalho;
    std::string texto;
  };
  for (const Caso& c : {Caso{true, "A pasta «Ana & João» em «Disco 2» é um atalho para outro lugar, e a renomeação "
                                   "não segue atalhos."},
                        Caso{false, "No lugar da pasta «Ana & João» em «Disco 2» há um arquivo."}}) {
    SCOPED_TRACE(c.atalho);
    fs::rename(projeto(2), guardada);
    if (c.atalho)
      fs::create_directory_symlink(guardada, projeto(2));
    else
      escrever(projeto(2), "x");
    Resposta r = chamar("backup_retomar", {{"id", id}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, json(c.texto + " Ponha a pasta de volta no lugar dele para terminar ou desfazer a renomeação "
                                      "da pasta da mídia para «Cartão B»."));
    EXPECT_EQ(estado_do_projeto()["renomeacoes"][0]["discos"][1]["conectado"], true);
    EXPECT_EQ(ler(guardada / "Cartão A" / "a.jpg"), "a");
    EXPECT_FALSE(fs::exists(guardada / "Cartão B"));
    fs::remove(projeto(2));
    fs::rename(guardada, projeto(2));
  }
  EXPECT_EQ(rodar(id)["estado"], "validado");
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(ler(midia(i, "Cartão B") / "a.jpg"), "a") << i;
}

// Every job of the card in the project moves with the rename (the second job's copies lie in the same
// folders): each then names the new folder, is still verified there, and a retry of the other job
// makes nothing under the old name. The card's job in another project, and a discarded one, stay.
TEST_F(BackupTrabalhos, RenomearLevaOsOutrosTrabalhosDoCartaoNoProjeto) {
  arquivo("a.jpg", "a");
  const std::string primeiro = criar();
  EXPECT_EQ(rodar(primeiro)["estado"], "validado");
  arquivo("b.jpg", "b");
  const std::string segundo = criar();
  EXPECT_EQ(rodar(segundo)["estado"], "validado");
  const std::string descartado = criar();
  ASSERT_TRUE(chamar("backup_encerrar", {{"id", descartado}, {"descartar", true}}).ok);
  const std::string outro = criar_no_disco1("p2", "Outro Projeto", "Cartão A");
  EXPECT_EQ(rodar(outro)["estado"], "validado");

  Resposta r = chamar("backup_renomear_midia", {{"id", primeiro}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FALSE(fs::exists(midia(i))) << i;
    EXPECT_EQ(ler(midia(i, "Cartão B") / "a.jpg"), "a") << i;
    EXPECT_EQ(ler(midia(i, "Cartão B") / "b.jpg"), "b") << i;
  }
  const std::map<std::string, std::string> apelidos = {
      {primeiro, "Cartão B"}, {segundo, "Cartão B"}, {descartado, "Cartão A"}, {outro, "Cartão A"}};
  for (auto& [trabalho, apelido] : apelidos)
    EXPECT_EQ(valor(*diario, "SELECT apelido FROM midias WHERE trabalho='" + trabalho + "'"), apelido) << trabalho;
  EXPECT_EQ(valor(*diario, "SELECT COUNT(*) FROM copias WHERE trabalho IN ('" + primeiro + "','" + segundo +
                               "') AND estado<>'verificado'"),
            "0");
  EXPECT_EQ(ler(disco(1) / "Backups" / "Outro Projeto" / "Cartão A" / "a.jpg"), "a");

  int antes = fins(segundo);
  ASSERT_TRUE(chamar("backup_retentar", {{"id", segundo}}).ok);
  json fim = esperar_fim(segundo, antes + 1);
  EXPECT_EQ(fim["estado"], "validado") << fim.dump();
  for (int i = 1; i <= 2; ++i) EXPECT_FALSE(fs::exists(midia(i))) << i;
}

// A verified copy that is not in the renamed folder (gone, or of another size) is no longer called
// verified: it fails saying so, and the job says it too. "Tentar novamente" copies the missing one
// again, and never replaces the changed one, which the job cannot prove its own.
TEST_F(BackupTrabalhos, RenomearSemACopiaNaPastaDeixaDeChamaLaDeConferida) {
  arquivo("a.jpg", "aaaa");
  arquivo("b.jpg", "bb");
  const std::string id = criar();
  EXPECT_EQ(rodar(id)["estado"], "validado");
  fs::remove(midia(1) / "a.jpg");
  escrever(midia(2) / "b.jpg", "b");

  Resposta r = chamar("backup_renomear_midia", {{"id", id}, {"origem", ORIGEM}, {"nome", "Cartão B"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  const std::string nao_estava =
      "Depois que a pasta da mídia foi renomeada para «Cartão B», esta cópia não estava nela (procurada por nome e "
      "tamanho). Tente de novo para copiá-la outra vez.";
  EXPECT_EQ(copia(id, "a.jpg", 1), "falhou|" + nao_estava + "|1");
  EXPECT_EQ(copia(id, "b.jpg", 2), "falhou|" + nao_estava + "|1");
  EXPECT_EQ(copia(id, "b.jpg", 1), "verificado||1");
  EXPECT_EQ(copia(id, "a.jpg", 2), "verificado||1");
  Resposta est = chamar("backup_estado", {{"projeto", "p1"}});
  ASSERT_TRUE(est.ok && est.json_escrito) << est.valor.dump();
  const json e = json::parse(*est.json_escrito);
  EXPECT_EQ(e["estado"], "com_erros");
  EXPECT_EQ(e["avisos"], (json{"«Disco 1»: 1 cópia(s) conferida(s) não estavam na pasta «Cartão B» depois de "
                               "renomeá-la e deixaram de contar como conferidas. Tente de novo para copiá-las outra vez.",
                               "«Disco 2»: 1 cópia(s) conferida(s) não estavam na pasta «Cartão B» depois de "
                               "renomeá-la e deixaram de contar como conferidas. Tente de novo para copiá-las outra "
                               "vez."}));

  int antes = fins(id);
  ASSERT_TRUE(chamar("backup_retentar", {{"id", id}}).ok);
  json fim = esperar_fim(id, antes + 1);
  EXPECT_EQ(copia(id, "a.jpg", 1), "verificado||2");
  EXPECT_EQ(ler(midia(1, "Cartão B") / "a.jpg"), "aaaa");
  EXPECT_EQ(copia(id, "b.jpg", 2), "falhou|" + std::string(TEXTO_JA_EXISTE) + "|2");
  EXPECT_EQ(ler(midia(2, "Cartão B") / "b.jpg"), "b");
  EXPECT_EQ(fim["estado"], "com_erros");
}

// ---- backup_situacao_projetos ----

TEST_F(BackupTrabalhos, SituacaoDosProjetos) {
  // Jobs written straight into the journal: project, job, creation instant, stored state, copy states.
  struct Trabalho {
    std::string projeto, id, criado, estado;
    std::vector<std::string> copias;
  };
  const std::vector<Trabalho> trabalhos = {
      {"p-validado", "T-1", "2026-12-10T10:00:00-03:00", "concluido", {"verificado", "verificado"}},
      {"p-aguardando", "T-2", "2026-12-10T10:00:00-03:00", "interrompido", {"gravado", "verificado", "gravado"}},
      {"p-falhas", "T-3", "2026-12-10T10:00:00-03:00", "concluido", {"falhou", "verificado"}},
      {"p-parcial", "T-4", "2026-12-10T10:00:00-03:00", "interrompido", {"pendente", "falhou", "gravado"}},
      {"p-vazio", "T-5", "2026-12-10T10:00:00-03:00", "concluido", {}},
      {"p-rodando", "T-6", "2026-12-10T10:00:00-03:00", "copiando", {"verificado"}},
      // The newest job discarded: the one before it counts.
      {"p-descarte", "T-7", "2026-12-09T10:00:00-03:00", "concluido", {"verificado"}},
      {"p-descarte", "T-8", "2026-12-11T10:00:00-03:00", "descartado", {"pendente"}},
      // A dismissed job counts.
      {"p-dispensa", "T-9", "2026-12-09T10:00:00-03:00", "concluido", {"verificado"}},
      {"p-dispensa", "T-10", "2026-12-10T10:00:00-03:00", "dispensado", {"falhou"}},
      // Newest by instant: 09:30 at -03:00 comes after 13:00 at +01:00.
      {"p-fuso", "T-12", "2026-12-10T09:30:00-03:00", "concluido", {"verificado"}},
      {"p-fuso", "T-13", "2026-12-10T13:00:00+01:00", "interrompido", {"pendente"}},
      {"", "T-11", "2026-12-10T10:00:00-03:00", "concluido", {"verificado"}},
  };
  for (auto& t : trabalhos) {
    teste::sql(*diario, "INSERT INTO trabalhos(id, criado, atualizado, estado, projeto_id) VALUES('" + t.id + "','" +
                            t.criado + "','at-" + t.id + "','" + t.estado + "','" + t.projeto + "')");
    for (std::size_t i = 0; i < t.copias.size(); ++i)
      teste::sql(*diario, "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) VALUES('" +
                              t.id + "','o','f" + std::to_string(i) + "','d','" + t.copias[i] + "','x')");
  }
  SlotOcupado ocupado("T-6");
  Resposta r = chamar("backup_situacao_projetos");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  auto s = [](const std::string& trabalho, int arquivos, int verificados, int falhas, const std::string& situacao) {
    return json{{"arquivos", arquivos},       {"atualizado", "at-" + trabalho}, {"falhas", falhas},
                {"situacao", situacao},       {"trabalho", trabalho},           {"verificados", verificados}};
  };
  EXPECT_EQ(r.valor, (json{
                         {"p-validado", s("T-1", 2, 2, 0, "validado")},
                         {"p-aguardando", s("T-2", 3, 1, 0, "copiado_aguardando")},
                         {"p-falhas", s("T-3", 2, 1, 1, "com_falhas")},
                         {"p-parcial", s("T-4", 3, 0, 1, "parcial")},
                         {"p-vazio", s("T-5", 0, 0, 0, "parcial")},
                         {"p-rodando", s("T-6", 1, 1, 0, "em_andamento")},
                         {"p-descarte", s("T-7", 1, 1, 0, "validado")},
                         {"p-dispensa", s("T-10", 1, 0, 1, "com_falhas")},
                         {"p-fuso", s("T-12", 1, 1, 0, "validado")},
                     }))
      << r.valor.dump(2);
}

}  // namespace
}  // namespace zelt
