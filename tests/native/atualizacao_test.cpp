// Updates: versions, the manifest, minisign signatures, package unpacking, and the whole road of the
// two commands against a loopback update server with a key pair made here — a newer signed package
// replaces the files of a temporary installation and asks for one restart; a package of another key,
// a refusal, a backup that starts during the download or a failure part of the way leaves the
// installation byte for byte as it was; a package whose signature does not name exactly the offered
// version and this platform is refused at the check and at the installation; a kill -9 at each
// distinct moment of an installation, then a start, leaves the old set or the new set whole and
// nothing else; the real start after such a kill runs the program of the set the folder holds. The
// cleanup removes only the folders the program marked, the undo follows no link. And the periodic
// check on a clock that never waits.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apoio/atualizacao_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "app/contexto.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "atualizacao/assinatura.hpp"
#include "atualizacao/atualizador.hpp"
#include "atualizacao/aviso.hpp"
#include "atualizacao/inicio.hpp"
#include "atualizacao/instalacao.hpp"
#include "atualizacao/trabalho.hpp"
#include "atualizacao/manifesto.hpp"
#include "atualizacao/pacote.hpp"
#include "atualizacao/versao.hpp"
#include "comandos/atualizacao.hpp"
#include "comandos/tabela.hpp"
#include "apoio/es_falhas.hpp"
#include "apoio/filhos.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::ChaveDeTeste;
using teste::EntradaTar;
using teste::PastaTemp;
using teste::ServidorDeAtualizacao;

TEST(AtualizacaoVersoes, OrdemSemantica) {
  struct Caso {
    const char* a;
    const char* b;
    int ordem;
  };
  for (const Caso& c : std::vector<Caso>{{"0.1.9", "0.1.10", -1},
                                         {"0.2.0", "0.1.9", 1},
                                         {"1.0.0", "1.0.0", 0},
                                         {"1.0.0-beta", "1.0.0", -1},
                                         {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                         {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                                         {"1.0.0-beta.2", "1.0.0-beta.11", -1},
                                         {"1.0.0-rc.1", "1.0.0-beta.11", 1},
                                         {"1.0.0+build.5", "1.0.0+build.9", 0},
                                         {"10.0.0", "9.99.99", 1}}) {
    auto a = ler_versao_semantica(c.a), b = ler_versao_semantica(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    int r = comparar_versoes(*a, *b);
    EXPECT_EQ((r > 0) - (r < 0), c.ordem) << c.a << " vs " << c.b;
    EXPECT_EQ(-((r > 0) - (r < 0)), (comparar_versoes(*b, *a) > 0) - (comparar_versoes(*b, *a) < 0));
  }
  for (const char* ruim : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "v1.0.0",
                           "1.0.0+", "1.0.x", "1.0.0-ç", "99999999999999999999.0.0"})
    EXPECT_FALSE(ler_versao_semantica(ruim)) << ruim;
}

TEST(AtualizacaoManifesto, LidoComRigor) {
  const std::string plat = plataforma_deste_computador();
  auto com = [&](json m) { return ler_manifesto(m.dump(), plat); };
  json bom = {{"version", "0.2.0"},
              {"notes", "Correções"},
              {"pub_date", "2025-06-01T14:05:00Z"},
              {"platforms", {{plat, {{"signature", "c2ln"}, {"url", "https://exemplo.com/p.tar.gz"}}}}}};
  auto m = com(bom);
  ASSERT_TRUE(m) << m.erro();
  EXPECT_EQ(m->versao, "0.2.0");
  EXPECT_EQ(m->notas, "Correções");
  EXPECT_EQ(m->data, "2025-06-01 14:05:00.0 +00:00:00");
  EXPECT_EQ(m->url, "https://exemplo.com/p.tar.gz");

  json sem_extras = bom;
  sem_extras.erase("notes");
  sem_extras["pub_date"] = nullptr;
  m = com(sem_extras);
  ASSERT_TRUE(m) << m.erro();
  EXPECT_EQ(m->notas, "");
  EXPECT_FALSE(m->data);

  struct Ruim {
    std::function<void(json&)> mudar;
    const char* erro;
  };
  const std::vector<Ruim> ruins = {
      {[](json& j) { j = json::array(); }, "o manifesto de atualização não é um objeto"},
      {[](json& j) { j.erase("version"); }, "o manifesto de atualização não informa a versão"},
      {[](json& j) { j["version"] = "dois"; }, "versão inválida no manifesto: dois"},
      {[](json& j) { j["notes"] = 5; }, "as notas do manifesto não são um texto"},
      {[](json& j) { j["pub_date"] = "ontem"; }, "data de publicação inválida no manifesto"},
      {[](json& j) { j["pub_date"] = "2025-02-30T10:00:00Z"; }, "data de publicação inválida no manifesto"},
      {[](json& j) { j.erase("platforms"); }, "o manifesto de atualização não lista plataformas"},
      {[&](json& j) { j["platforms"] = {{"darwin-aarch64", j["platforms"][plat]}}; },
       nullptr},  // another platform only: the text names this one
      {[&](json& j) { j["platforms"][plat].erase("signature"); }, nullptr},
      {[&](json& j) { j["platforms"][plat]["url"] = "http://exemplo.com/p.tar.gz"; },
       "endereço do pacote recusado: http://exemplo.com/p.tar.gz"},
  };
  for (const auto& r : ruins) {
    json j = bom;
    r.mudar(j);
    auto res = com(j);
    ASSERT_FALSE(res) << j.dump();
    if (r.erro != nullptr) EXPECT_EQ(res.erro(), r.erro);
    else EXPECT_NE(res.erro().find("(" + plat + ")"), std::string::npos) << res.erro();
  }
  EXPECT_EQ(ler_manifesto("{", plat).erro(), "o manifesto de atualização não é um JSON válido");
}

TEST(AtualizacaoManifesto, DataComoOTextoDaInformacao) {
  EXPECT_EQ(data_de_publicacao("2025-06-01T09:05:07.250-03:00"), "2025-06-01 9:05:07.25 -03:00:00");
  EXPECT_EQ(data_de_publicacao("2025-12-31t23:59:59.000000001+05:30"), "2025-12-31 23:59:59.000000001 +05:30:00");
  EXPECT_EQ(data_de_publicacao("2024-02-29T00:00:00z"), "2024-02-29 0:00:00.0 +00:00:00");
  EXPECT_FALSE(data_de_publicacao("2025-06-01 14:05:00Z"));
  EXPECT_FALSE(data_de_publicacao("2025-06-01T14:05:00"));
}

TEST(AtualizacaoAssinatura, ConfereComAChaveCertaSo) {
  PastaTemp pasta;
  fs::path arquivo = pasta / "pacote.tar.gz";
  std::string dados = teste::bytes_aleatorios(70000);
  teste::escrever_arquivo(arquivo, dados);
  ChaveDeTeste chave;
  auto publica = ler_chave_publica(chave.publica());
  ASSERT_TRUE(publica) << publica.erro();
  auto conferir = [&](const std::string& assinatura) -> std::string {
    auto a = ler_assinatura(assinatura);
    if (!a) return a.erro();
    auto v = verificar_assinatura(arquivo.string(), *a, *publica);
    return v ? "ok" : v.erro();
  };
  EXPECT_EQ(conferir(chave.assinar(dados)), "ok");
  EXPECT_EQ(conferir(chave.assinar(dados, /*pre_hash=*/false)), "ok");
  EXPECT_EQ(conferir(ChaveDeTeste().assinar(dados)), "o pacote foi assinado com outra chave");
  EXPECT_EQ(conferir(chave.com_mesmo_id().assinar(dados)), "a assinatura do pacote não confere");
  EXPECT_EQ(conferir(chave.assinar(dados + "x")), "a assinatura do pacote não confere");
  EXPECT_EQ(conferir(chave.assinar_e_trocar_comentario(dados, "timestamp:1 file:outro.tar.gz")),
            "a assinatura do comentário confiável do pacote não confere");
  EXPECT_EQ(conferir("não é base64"), "assinatura do pacote ilegível");
  EXPECT_EQ(conferir(""), "assinatura do pacote ilegível");
  for (const char* chave_ruim : {"", "bm90IGEga2V5", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo="})
    EXPECT_EQ(ler_chave_publica(chave_ruim).erro(), "chave pública de atualização inválida") << chave_ruim;
}

// `dados` with the byte at `do_fim` bytes from the end changed.
std::string trocar_byte(std::string dados, std::size_t do_fim) {
  dados[dados.size() - do_fim] ^= 0x5a;
  return dados;
}

TEST(AtualizacaoPacote, SoArquivosEPastasSobCaminhosRelativos) {
  const std::string longo(150, 'n');
  PastaTemp pasta;
  struct Caso {
    std::string nome;
    std::string bytes;
    const char* erro;  // nullptr: unpacks
  };
  const std::vector<Caso> casos = {
      {"aceito", teste::tar_gz({{"./zelt-studio", "bin", '0', 0755}, {"lib/", "", '5', 0755}, {"lib/" + longo, "x"}}), nullptr},
      // As "tar -C pasta -czf pacote.tar.gz ." packs: the archive's own "./" first, every path after "./".
      {"feito com ponto", teste::tar_gz({{"./", "", '5', 0755}, {"./zelt-studio", "bin", '0', 0755}, {"./lib/", "", '5', 0755},
                                         {"./lib/" + longo, "x"}}), nullptr},
      {"ponto sem barra", teste::tar_gz({{".", "", '5', 0755}, {"zelt-studio", "bin", '0', 0755}, {"lib/" + longo, "x"}}), nullptr},
      {"duas vezes", teste::tar_gz({{"zelt-studio", "bin", '0', 0755}, {"zelt-studio", "outro"}}),
       "o pacote contém o mesmo caminho duas vezes: zelt-studio"},
      {"duas vezes, uma com ponto", teste::tar_gz({{"a", "x"}, {"./a", "y"}}), "o pacote contém o mesmo caminho duas vezes: a"},
      {"pasta duas vezes", teste::tar_gz({{"lib/", "", '5'}, {"./lib/", "", '5'}}), "o pacote contém o mesmo caminho duas vezes: lib"},
      {"ponto como arquivo", teste::tar_gz({{"./", "x"}}), "o pacote contém um caminho recusado: ./"},
      {"sobe", teste::tar_gz({{"../fora", "x"}}), "o pacote contém um caminho recusado: ../fora"},
      {"no meio", teste::tar_gz({{"lib/../../fora", "x"}}), "o pacote contém um caminho recusado: lib/../../fora"},
      {"absoluto", teste::tar_gz({{"/etc/x", "x"}}), "o pacote contém um caminho recusado: /etc/x"},
      {"ligacao", teste::tar_gz({{"lib", "", '2', 0777, "/etc"}}), "o pacote contém um item que não é arquivo nem pasta: lib"},
      {"nome que não é UTF-8", teste::tar_gz({{"zelt-studio", "bin"}, {"lib/fo\xffto\n.so", "x"}}),
       "o pacote contém um nome que não é UTF-8: lib/fo\\xffto\\x0a.so"},
      {"ligacao dura", teste::tar_gz({{"a", "x"}, {"b", "", '1', 0644, "a"}}),
       "o pacote contém um item que não é arquivo nem pasta: b"},
      {"arquivo e pasta", teste::tar_gz({{"a", "x"}, {"a/b", "y"}}), "o pacote contém um caminho recusado: a/b"},
      {"sem gzip", teste::tar({{"a", "x"}}), "o pacote não é um arquivo .tar.gz"},
      {"truncado", teste::gzip(teste::tar({{"a", std::string(5000, 'x')}}).substr(0, 2000)), "pacote truncado"},
      {"vazio", teste::tar_gz({}), "o pacote está vazio"},
      // The gzip trailer (CRC-32, then the size) comes after the tar's end marker.
      {"sem o trailer", teste::tar_gz({{"a", "x"}}).substr(0, teste::tar_gz({{"a", "x"}}).size() - 8), "pacote truncado"},
      {"trailer cortado", teste::tar_gz({{"a", "x"}}).substr(0, teste::tar_gz({{"a", "x"}}).size() - 3), "pacote truncado"},
      {"CRC errado", trocar_byte(teste::tar_gz({{"a", "x"}}), 8), "pacote corrompido (dados gzip inválidos)"},
      {"tamanho errado", trocar_byte(teste::tar_gz({{"a", "x"}}), 2), "pacote corrompido (dados gzip inválidos)"},
  };
  int n = 0;
  for (const auto& c : casos) {
    fs::path arq = pasta / ("p" + std::to_string(n) + ".tar.gz");
    fs::path dest = pasta / ("d" + std::to_string(n++));
    fs::create_directory(dest);
    teste::escrever_arquivo(arq, c.bytes);
    auto r = desempacotar(*es_do_sistema(), arq.string(), dest.string());
    if (c.erro == nullptr) {
      ASSERT_TRUE(r) << c.nome << ": " << r.erro();
      EXPECT_EQ(r->size(), 3u);
      EXPECT_EQ(teste::ler_arquivo(dest / "zelt-studio"), "bin");
      EXPECT_EQ(fs::status(dest / "zelt-studio").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
      EXPECT_EQ(teste::ler_arquivo(dest / "lib" / longo), "x");
    } else {
      ASSERT_FALSE(r) << c.nome;
      EXPECT_EQ(r.erro(), c.erro) << c.nome;
      EXPECT_FALSE(fs::exists(pasta / "fora"));
      EXPECT_TRUE(fs::is_empty(dest)) << c.nome << ": refused before anything is written";
    }
  }
  // The limits hold before anything is written.
  fs::path arq = pasta / "grande.tar.gz";
  teste::escrever_arquivo(arq, teste::tar_gz({{"a", "x"}, {"b", std::string(3000, 'y')}, {"c", "z"}}));
  fs::create_directory(pasta / "limite");
  EXPECT_EQ(desempacotar(*es_do_sistema(), arq.string(), (pasta / "limite").string(), {2000, 10}).erro(),
            "o pacote é grande demais");
  EXPECT_EQ(desempacotar(*es_do_sistema(), arq.string(), (pasta / "limite").string(), {1u << 20, 2}).erro(),
            "o pacote tem itens demais");
  EXPECT_TRUE(fs::is_empty(pasta / "limite"));
}

// What an installation asks of the rest of the program, set by each test.
struct Vigias {
  std::mutex mu;
  std::optional<std::string> backup;
  bool transferencias = false;

  void backup_comeca(std::string id) {
    std::lock_guard lk(mu);
    backup = std::move(id);
  }
  void transferencia_comeca() {
    std::lock_guard lk(mu);
    transferencias = true;
  }
  VigiasAtualizacao handles() {
    return {[this] {
              std::lock_guard lk(mu);
              return backup;
            },
            [this] {
              std::lock_guard lk(mu);
              return transferencias;
            }};
  }
};

const char* const kNotas = "Correções de backup.\n<b>Negrito</b> & mais";

// The child's end, or a kill after `limite`: its wait status (-1 when killed for it).
int esperar_filho(pid_t pid, std::chrono::seconds limite);

// A temporary installation (the program, a file of the studio's own, a library folder), the
// loopback server offering 0.2.0 signed with the test's key, and the shell whose state holds the
// service.
class AtualizacaoInstalacao : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(inst() / "lib");
    teste::escrever_arquivo(inst() / "zelt-studio", "programa 0.1.9");
    fs::permissions(inst() / "zelt-studio", fs::perms(0755));
    teste::escrever_arquivo(inst() / "LEIA-ME", "arquivo que o pacote não traz");
    teste::escrever_arquivo(inst() / "lib" / "apoio.so", "apoio 0.1.9");
    fs::create_directories(pasta_ / "tmp");
    novo_ = {{"zelt-studio", "programa 0.2.0 " + teste::bytes_aleatorios(200000), '0', 0755},
             {"lib/", "", '5', 0755},
             {"lib/apoio.so", "apoio 0.2.0"},
             {"lib/nova.so", "nova"}};
    publicar(teste::tar_gz(novo_), chave_);
  }

  fs::path inst() const { return pasta_ / "instalacao"; }
  // Where this user's packages are downloaded; "tmp" stands for the system's shared temporary folder.
  fs::path downloads() const { return pasta_ / "downloads"; }
  fs::path tmp() const { return pasta_ / "tmp"; }

  // Offers `pacote` as `versao`, signed by `quem` as that version unless `comentario` says otherwise.
  void publicar(const std::string& pacote, const ChaveDeTeste& quem, const std::string& versao = "0.2.0",
                std::optional<std::string> comentario = std::nullopt) {
    servidor_.pacote(pacote);
    std::string assinatura = quem.assinar(pacote, true, comentario.value_or(teste::comentario_do_pacote(versao)));
    servidor_.manifesto(teste::manifesto(versao, servidor_.url_do_pacote(), assinatura, kNotas));
  }

  std::shared_ptr<Atualizador> atualizador(std::shared_ptr<Es> es = es_do_sistema()) {
    ConfigAtualizacao cfg;
    cfg.endereco = servidor_.url_do_manifesto();
    cfg.chave_publica = chave_.publica();
    cfg.versao_atual = "0.1.9";
    cfg.pasta_instalacao = inst().string();
    cfg.pasta_downloads = downloads().string();
    cfg.pasta_temporaria = tmp().string();
    cfg.http.conectar_ms = 2000;
    cfg.http.total_ms = 5000;
    cfg.download.parado_s = 5;
    cfg.es = std::move(es);
    return std::make_shared<Atualizador>(http_, std::move(cfg), vigias_.handles());
  }

  ShellSemTela& shell(std::shared_ptr<Es> es = es_do_sistema()) {
    auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
    estado->atualizacao = atualizador(std::move(es));
    shell_ = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
    return *shell_;
  }

  std::vector<json> progresso() const {
    std::vector<json> r;
    for (const auto& e : shell_->eventos())
      if (e.evento == "atualizacao-progresso") {
        EXPECT_EQ(e.rotulo, "") << "to every window";
        r.push_back(e.carga);
      }
    return r;
  }

  // Nothing of an installation's work is left behind: no unpacking folder, mark or lock file, no
  // downloaded package.
  void sem_restos() const {
    sem_restos_na_instalacao();
    EXPECT_TRUE(fs::is_empty(tmp()));
    EXPECT_TRUE(!fs::exists(downloads()) || fs::is_empty(downloads()));
  }
  void sem_restos_na_instalacao() const {
    for (const auto& e : fs::directory_iterator(inst()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".zelt-atualizacao")) << e.path();
  }

  // The program folder with a link, LEIA-ME.txt, that the package (listing it first) replaces.
  void com_um_link_entre_os_trocados() {
  fs::create_directories(inst() / "docs");
  teste::escrever_arquivo(inst() / "docs" / "leia-0.1.9.txt", "leia 0.1.9");
  fs::create_symlink("docs/leia-0.1.9.txt", inst() / "LEIA-ME.txt");
  novo_.insert(novo_.begin(), EntradaTar("LEIA-ME.txt", "leia 0.2.0"));
  publicar(teste::tar_gz(novo_), chave_);
  }

  // Starts the child that installs and stops itself at `ponto` (see instalar_ate_parar).
  pid_t instalar_em_filho(const std::string& ponto, int* saida) {
    return teste::iniciar_filho("instalar-ate-parar", {servidor_.url_do_manifesto(), chave_.publica(), inst().string(),
                                                       downloads().string(), tmp().string(), ponto},
                                saida);
  }

  // The installing child killed at the Nth call that changes or flushes something in the program
  // folder; `instalada` is set when it ran to the end instead.
  void instalar_morta_na_chamada(int n, bool& instalada) {
    int saida = -1;
    pid_t pid = instalar_em_filho("chamada:" + std::to_string(n), &saida);
    ASSERT_GT(pid, 0);
    const int st = esperar_filho(pid, std::chrono::seconds(30));
    const std::string linha = teste::linha_do_filho(saida);
    ::close(saida);
    ASSERT_NE(st, -1);
    if (WIFEXITED(st)) {
      ASSERT_EQ(linha, "não parou: instalada");
      instalada = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << linha;
    }
  }

  CamadaHttp http_;
  PastaTemp pasta_;
  ChaveDeTeste chave_;
  ServidorDeAtualizacao servidor_;
  Vigias vigias_;
  std::vector<EntradaTar> novo_;
  std::unique_ptr<ShellSemTela> shell_;
};

TEST_F(AtualizacaoInstalacao, VersaoNovaAssinadaInstalaEPedeUmReinicio) {
  ShellSemTela& s = shell();
  Resposta v = s.chamar("nova", "atualizacao_verificar");
  ASSERT_TRUE(v.ok) << v.valor;
  EXPECT_EQ(json_texto(v.valor), json({{"ativo", true}, {"atual", "0.1.9"}, {"data", nullptr}, {"disponivel", true},
                                       {"notas", kNotas}, {"versao", "0.2.0"}})
                                      .dump());

  Resposta r = s.chamar("nova", "atualizacao_instalar");
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(s.reinicios(), 1);
  EXPECT_EQ(servidor_.pedidos("/latest.json"), 1) << "the version found by the check is installed without a new one";

  EXPECT_EQ(teste::ler_arquivo(inst() / "zelt-studio"), novo_[0].conteudo);
  EXPECT_EQ(fs::status(inst() / "zelt-studio").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(teste::ler_arquivo(inst() / "lib" / "apoio.so"), "apoio 0.2.0");
  EXPECT_EQ(teste::ler_arquivo(inst() / "lib" / "nova.so"), "nova");
  EXPECT_EQ(teste::ler_arquivo(inst() / "LEIA-ME"), "arquivo que o pacote não traz");
  sem_restos();

  auto ps = progresso();
  ASSERT_GE(ps.size(), 3u) << "one event per chunk";
  std::uint64_t tamanho = teste::tar_gz(novo_).size();
  std::uint64_t anterior = 0;
  for (std::size_t i = 0; i + 1 < ps.size(); ++i) {
    EXPECT_EQ(ps[i]["total"], tamanho);
    EXPECT_GT(ps[i]["baixado"].get<std::uint64_t>(), anterior);
    anterior = ps[i]["baixado"].get<std::uint64_t>();
  }
  EXPECT_EQ(anterior, tamanho);
  EXPECT_EQ(ps.back(), json({{"pronto", true}}));
}

TEST_F(AtualizacaoInstalacao, PacoteDeOutraChaveDeixaAPastaIgual) {
  const auto antes = teste::retrato(inst());
  struct Caso {
    ChaveDeTeste quem;
    const char* erro;
  };
  std::vector<Caso> casos;
  casos.push_back({ChaveDeTeste(), "o pacote foi assinado com outra chave"});
  // Another key under the same id fails on the trusted comment, checked before the download.
  casos.push_back({chave_.com_mesmo_id(), "a assinatura do comentário confiável do pacote não confere"});
  for (auto& c : casos) {
    publicar(teste::tar_gz(novo_), c.quem);
    ShellSemTela& s = shell();
    Resposta r = s.chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.valor, texto_recusada("0.2.0", c.erro, "0.1.9"));
    EXPECT_EQ(s.reinicios(), 0);
    EXPECT_EQ(teste::retrato(inst()), antes);
    sem_restos();
    for (const auto& p : progresso()) EXPECT_FALSE(p.contains("pronto"));
  }
}

TEST_F(AtualizacaoInstalacao, OPacoteSoSeInstalaComoAVersaoQueASuaAssinaturaNomeia) {
  const std::string plat = plataforma_deste_computador();
  const auto antes = teste::retrato(inst());
  const std::string pacote = teste::tar_gz(novo_);
  struct Caso {
    const char* nome;
    std::string versao;      // what the manifest offers
    std::string comentario;  // what the signature names
    std::optional<std::string> erro;  // nothing: the check offers the version
  };
  const std::vector<Caso> casos = {
      {"a versão certa", "0.2.0", "zelt-studio 0.2.0 " + plat, std::nullopt},
      {"versão antiga assinada sob manifesto novo", "0.2.0", "zelt-studio 0.1.0 " + plat,
       "o pacote oferecido como versão 0.2.0 foi assinado como versão 0.1.0"},
      {"outra compilação da versão", "0.2.0", "zelt-studio 0.2.0+outra " + plat,
       "o pacote oferecido como versão 0.2.0 foi assinado como versão 0.2.0+outra"},
      {"outra plataforma", "0.2.0", "zelt-studio 0.2.0 darwin-aarch64",
       "o pacote foi assinado para darwin-aarch64, e este computador é " + plat},
      {"sem versão", "0.2.0", "zelt-studio " + plat,
       "a assinatura do pacote não diz a versão e a plataforma (o comentário confiável deve ser \"zelt-studio 0.2.0 " + plat + "\")"},
      {"comentário padrão", "0.2.0", "timestamp:1750000000\tfile:pacote.tar.gz",
       "a assinatura do pacote não diz a versão e a plataforma (o comentário confiável deve ser \"zelt-studio 0.2.0 " + plat + "\")"},
      {"outro produto", "0.2.0", "zelt-outro 0.2.0 " + plat,
       "a assinatura do pacote não diz a versão e a plataforma (o comentário confiável deve ser \"zelt-studio 0.2.0 " + plat + "\")"},
      {"algo a mais", "0.2.0", "zelt-studio 0.2.0 " + plat + " extra",
       "a assinatura do pacote não diz a versão e a plataforma (o comentário confiável deve ser \"zelt-studio 0.2.0 " + plat + "\")"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    publicar(pacote, chave_, c.versao, c.comentario);
    // The check.
    auto a = atualizador();
    auto info = a->verificar();
    if (!c.erro) {
      ASSERT_TRUE(info) << info.erro();
      EXPECT_TRUE(info->disponivel);
      EXPECT_EQ(info->versao, c.versao);
      continue;
    }
    ASSERT_FALSE(info);
    const std::string recusada =
        "A versão " + c.versao + " oferecida foi recusada (" + *c.erro + "). O zelt.studio continua na versão 0.1.9.";
    EXPECT_EQ(info.erro(), recusada);
    EXPECT_FALSE(a->tem_pendente());
    // The installation, with its own check: refused before the download.
    const int baixados = servidor_.pedidos("/pacote.tar.gz");
    ShellSemTela& s = shell();
    Resposta r = s.chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.valor, recusada);
    EXPECT_EQ(s.reinicios(), 0);
    EXPECT_EQ(servidor_.pedidos("/pacote.tar.gz"), baixados);
    EXPECT_EQ(teste::retrato(inst()), antes);
    sem_restos();
  }
  // An older version offered as itself is no update, whatever it is signed as.
  publicar(pacote, chave_, "0.1.0");
  auto info = atualizador()->verificar();
  ASSERT_TRUE(info) << info.erro();
  EXPECT_FALSE(info->disponivel);
  EXPECT_EQ(shell().chamar("nova", "atualizacao_instalar").valor, "Você já está na versão mais recente.");
}

TEST_F(AtualizacaoInstalacao, SemContentLengthOTotalENulo) {
  servidor_.pacote(teste::tar_gz(novo_), /*sem_tamanho=*/true);
  ShellSemTela& s = shell();
  Resposta r = s.chamar("nova", "atualizacao_instalar");
  ASSERT_TRUE(r.ok) << r.valor;
  auto ps = progresso();
  ASSERT_GE(ps.size(), 3u);
  for (std::size_t i = 0; i + 1 < ps.size(); ++i) {
    ASSERT_TRUE(ps[i].contains("total"));
    EXPECT_TRUE(ps[i]["total"].is_null()) << ps[i];
  }
  EXPECT_EQ(ps.back(), json({{"pronto", true}}));
}

TEST_F(AtualizacaoInstalacao, RecusasNaOrdem) {
  const auto antes = teste::retrato(inst());
  const std::string backup = "Há um backup em andamento (T-20260101-120000-abcd). A atualização fica para quando ele terminar.";
  const std::string envios = "Há envios para a nuvem em andamento. A atualização fica para quando eles terminarem.";
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string rotulo;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"outra janela", [] {}, "importacao", "Recusado."},
      {"backup e envios", [&] { vigias_.backup_comeca("T-20260101-120000-abcd"); vigias_.transferencia_comeca(); },
       "nova", backup},
      {"só envios", [&] { vigias_.transferencia_comeca(); }, "nova", envios},
      {"nada mais novo", [&] { publicar(teste::tar_gz(novo_), chave_, "0.1.9"); }, "nova",
       "Você já está na versão mais recente."},
      {"manifesto quebrado", [&] { servidor_.manifesto("<html>"); }, "nova",
       "o manifesto de atualização não é um JSON válido"},
      {"download recusado", [&] { servidor_.status_do_pacote(404); }, "nova",
       "A atualização não foi concluída (Download request failed with status: 404). Nada foi alterado; tente de novo."},
      {"sem o programa", [&] { publicar(teste::tar_gz({{"outro", "x"}}), chave_); }, "nova",
       "A atualização não foi concluída (o pacote não contém o programa zelt-studio). Nada foi alterado; tente de novo."},
      {"arquivo onde há pasta", [&] { publicar(teste::tar_gz({{"zelt-studio", "p"}, {"lib", "x"}}), chave_); }, "nova",
       "A atualização não foi concluída (no lugar do arquivo lib há uma pasta). Nada foi alterado; tente de novo."},
      {"nome que não é UTF-8", [&] { publicar(teste::tar_gz({{"zelt-studio", "p"}, {"\xe7\xe3o", "x"}}), chave_); }, "nova",
       "A atualização não foi concluída (o pacote contém um nome que não é UTF-8: \\xe7\\xe3o). Nada foi alterado; "
       "tente de novo."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    vigias_.backup.reset();
    vigias_.transferencias = false;
    servidor_.status_do_pacote(200);
    publicar(teste::tar_gz(novo_), chave_);
    c.preparar();
    ShellSemTela& s = shell();
    Resposta r = s.chamar(c.rotulo, "atualizacao_instalar");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.valor, c.esperado);
    EXPECT_EQ(s.reinicios(), 0);
    EXPECT_EQ(teste::retrato(inst()), antes);
    sem_restos();
  }
  EXPECT_EQ(shell().chamar("importacao", "atualizacao_verificar").valor, "Recusado.");
}

TEST_F(AtualizacaoInstalacao, TrabalhoQueComecaDuranteODownloadParaAInstalacao) {
  const auto antes = teste::retrato(inst());
  struct Caso {
    std::function<void()> comeca;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {[&] { vigias_.backup_comeca("T-1"); }, "Há um backup em andamento (T-1). A atualização fica para quando ele terminar."},
      {[&] { vigias_.transferencia_comeca(); },
       "Há envios para a nuvem em andamento. A atualização fica para quando eles terminarem."},
  };
  for (const auto& c : casos) {
    vigias_.backup.reset();
    vigias_.transferencias = false;
    servidor_.antes_do_pacote(c.comeca);
    ShellSemTela& s = shell();
    Resposta r = s.chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.valor, c.esperado);
    EXPECT_FALSE(progresso().empty()) << "the package was downloaded";
    EXPECT_EQ(s.reinicios(), 0);
    EXPECT_EQ(teste::retrato(inst()), antes);
    sem_restos();
  }
}

TEST_F(AtualizacaoInstalacao, FalhaNoMeioDaTrocaPoeTudoDeVolta) {
  const auto antes = teste::retrato(inst());
  // The files move in archive order; each case fails one move, or the flush of a folder after them.
  for (const char* trecho : {"/instalacao/zelt-studio", "/instalacao/lib/apoio.so", "/instalacao/lib/nova.so"}) {
    SCOPED_TRACE(trecho);
    auto es = std::make_shared<EsComFalhas>();
    RegraDeFalha regra;
    regra.op = OpEs::renomear;
    regra.trecho = trecho;
    regra.numero = EIO;
    es->falhar(regra);
    ShellSemTela& s = shell(es);
    Resposta r = s.chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.valor.get<std::string>().find("A atualização não foi concluída ("), std::string::npos) << r.valor;
    EXPECT_EQ(s.reinicios(), 0);
    EXPECT_EQ(teste::retrato(inst()), antes);
    sem_restos();
  }
}

TEST_F(AtualizacaoInstalacao, PastaSemGravacaoRecusadaComClareza) {
  // As root every folder is writable to the permission bits; a read-only bind mount is not.
  bool montada = false;
  if (geteuid() == 0) {
    montada = ::mount(inst().c_str(), inst().c_str(), nullptr, MS_BIND, nullptr) == 0 &&
              ::mount(nullptr, inst().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (!montada) {
      ::umount2(inst().c_str(), MNT_DETACH);
      GTEST_SKIP() << "sem permissão para montar a pasta só para leitura";
    }
  } else {
    fs::permissions(inst(), fs::perms(0555));
  }
  const auto antes = teste::retrato(inst());
  ShellSemTela& s = shell();
  Resposta r = s.chamar("nova", "atualizacao_instalar");
  if (montada) ::umount2(inst().c_str(), MNT_DETACH);
  fs::permissions(inst(), fs::perms(0755));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "A pasta do programa (" + inst().string() +
                         ") não aceita gravação por este usuário. Peça a quem administra este computador para instalar "
                         "a atualização.");
  EXPECT_EQ(servidor_.pedidos("/pacote.tar.gz"), 0) << "refused before the download";
  EXPECT_EQ(teste::retrato(inst()), antes);
}

// A clock that never waits: it records the waits and, before each check after the first, lets the
// test change what the server offers. It ends the checks after `checagens` of them.
class RelogioDoAviso : public Relogio {
 public:
  RelogioDoAviso(int checagens, std::function<void(int)> antes_da_checagem)
      : checagens_(checagens), antes_(std::move(antes_da_checagem)) {}
  Instante agora() override { return instante_atual(); }
  std::chrono::steady_clock::time_point agora_monotonico() override { return std::chrono::steady_clock::now(); }
  bool dormir(std::chrono::milliseconds d) override {
    esperas.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    if (feitas_ == checagens_) return false;
    antes_(feitas_++);
    return true;
  }
  std::vector<long> esperas;

 private:
  int checagens_;
  int feitas_ = 0;
  std::function<void(int)> antes_;
};

TEST_F(AtualizacaoInstalacao, UmaNotificacaoPorVersao) {
  auto a = atualizador();
  std::vector<std::string> anuncios, notificacoes;
  DependenciasAviso deps;
  deps.verificar = [a] { return a->verificar(); };
  deps.anunciar = [&](const InfoAtualizacao& i) { anuncios.push_back(i.versao); };
  deps.notificar = [&](const std::string& titulo, const std::string& corpo) {
    notificacoes.push_back(titulo + " | " + corpo);
    return Status{};
  };
  const std::string pacote = teste::tar_gz(novo_);
  RelogioDoAviso relogio(5, [&](int i) {
    // 0.2.0 at 15 s and six hours later; the server down; 0.2.0 again; then 0.3.0.
    const char* versoes[] = {"0.2.0", "0.2.0", nullptr, "0.2.0", "0.3.0"};
    if (versoes[i] == nullptr) servidor_.manifesto("fora do ar");
    else publicar(pacote, chave_, versoes[i]);
  });
  avisar_atualizacao(deps, relogio);
  EXPECT_EQ(relogio.esperas, (std::vector<long>{15, 21600, 21600, 21600, 21600, 21600}));
  EXPECT_EQ(anuncios, (std::vector<std::string>{"0.2.0", "0.2.0", "0.2.0", "0.3.0"}));
  EXPECT_EQ(notificacoes, (std::vector<std::string>{
                              "Nova versão do zelt.studio | A versão 0.2.0 está disponível. Abra o app para atualizar.",
                              "Nova versão do zelt.studio | A versão 0.3.0 está disponível. Abra o app para atualizar."}));
  EXPECT_TRUE(a->tem_pendente());
}

TEST(AtualizacaoSemServico, NaoSeAtualizaEDizPorQue) {
  ShellSemTela s(tabela_de_comandos(), std::make_shared<EstadoApp>(servicos_de_teste()));
  Resposta v = s.chamar("nova", "atualizacao_verificar");
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(json_texto(v.valor), R"({"ativo":false,"atual":"0.1.9","disponivel":false})");
  EXPECT_EQ(s.chamar("nova", "atualizacao_instalar").valor, "Esta versão não se atualiza sozinha.");

  ContextoApp ctx;
  ctx.versao = "0.1.9";
  ctx.atualizacao_chave_publica = ChaveDeTeste().publica();
  EXPECT_EQ(atualizador_do_programa(ctx, ambiente_de_teste(), {}), nullptr) << "no manifest address";
  ctx.atualizacao_enderecos = {"https://exemplo.com/latest.json"};
  ctx.atualizacao_chave_publica.clear();
  EXPECT_EQ(atualizador_do_programa(ctx, ambiente_de_teste(), {}), nullptr) << "no key";

  teste::CapturaStderr cap;
  iniciar_aviso_de_atualizacao(nullptr, s, ambiente_de_teste());
  std::string linhas = cap.terminar();
  EXPECT_EQ(linhas,
            "[atualizacao] esta compilação não define o endereço das atualizações e a chave que as assina: o zelt.studio "
            "não procura versões novas\n");
}

TEST(AtualizacaoSemServico, EnderecoOuChaveRuinsDadosComoEstao) {
  CamadaHttp http;
  Vigias v;
  for (auto [endereco, chave, erro] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"http://exemplo.com/latest.json", ChaveDeTeste().publica(),
            "O endereço de atualizações desta compilação não é válido (http://exemplo.com/latest.json): ele precisa "
            "começar com https://, ou com http:// só para este computador."},
           {"https://exemplo.com/latest.json", "x", "chave pública de atualização inválida"}}) {
    ConfigAtualizacao cfg;
    cfg.es = es_do_sistema();
    cfg.endereco = endereco;
    cfg.chave_publica = chave;
    cfg.versao_atual = "0.1.9";
    Atualizador a(http, cfg, v.handles());
    EXPECT_EQ(a.verificar().erro(), erro);
    EXPECT_EQ(a.instalar({}).erro(), erro);
  }
  // A server that does not answer: the check's text around the reason.
  ConfigAtualizacao cfg;
  cfg.es = es_do_sistema();
  cfg.endereco = "http://127.0.0.1:9/latest.json";
  cfg.chave_publica = ChaveDeTeste().publica();
  cfg.versao_atual = "0.1.9";
  Atualizador a(http, cfg, v.handles());
  EXPECT_EQ(a.verificar().erro(), "Não foi possível procurar atualizações agora (sem conexão). Confira a internet e tente de novo.");
}


// A kill -9 at chosen points of an installation (a child process stops itself with SIGKILL just
// before the chosen call of its file seam), then a start: the installation folder holds the old set
// or the new set byte for byte, and no working folder or downloaded package is left.
//
// Child: args = manifest address, public key, installation folder, downloads folder, temporary
// folder, point. At "pausa-no-meio" it stops itself (SIGSTOP) with its plan written and the program
// moved in, and goes on when continued.
int instalar_ate_parar(const std::vector<std::string>& a) {
  if (a.size() != 6) return 2;
  auto es = std::make_shared<EsComFalhas>();
  auto parar = [] { ::kill(::getpid(), SIGKILL); };
  const std::string& ponto = a[5];
  if (ponto == "desempacotando") es->falhar({OpEs::abrir, "/novo/lib/nova.so", 1, 0, false, parar});
  if (ponto == "antes-do-primeiro-arquivo") es->falhar({OpEs::renomear, "/instalacao/zelt-studio", 1, 0, false, parar});
  if (ponto == "no-meio-da-troca") es->falhar({OpEs::renomear, "/instalacao/lib/nova.so", 1, 0, false, parar});
  if (ponto == "tudo-movido") es->falhar({OpEs::sincronizar_pasta, "/antigos", 1, 0, false, parar});
  if (ponto == "sem-ligacoes") {
    // Where links are refused the installed file moves aside first: killed with the name empty.
    es->sem_mover_exclusivo();
    es->falhar({OpEs::renomear, "/instalacao/zelt-studio", 1, 0, false, parar});
  }
  if (ponto == "nova-versao-no-lugar") es->falhar({OpEs::remover, "/antigos/", 1, 0, false, parar});
  if (ponto == "pausa-no-meio") es->falhar({OpEs::renomear, "/instalacao/lib/apoio.so", 1, 0, false, [] { ::raise(SIGSTOP); }});
  if (ponto.starts_with("chamada:")) {
    // The Nth call in the installation folder that changes or flushes something.
    RegraDeFalha r{OpEs::qualquer, "/instalacao", std::stoi(ponto.substr(8)), 0, false, parar};
    r.exceto = {OpEs::abrir,   OpEs::ler,      OpEs::escrever,       OpEs::definir_mtime,  OpEs::fechar,
                OpEs::metadados, OpEs::metadados_do_aberto, OpEs::resumo, OpEs::sondar, OpEs::caminho_real,
                OpEs::listar,  OpEs::espaco,   OpEs::limite_de_nome, OpEs::dobra_de_nomes, OpEs::travar};
    es->falhar(r);
  }
  CamadaHttp http;
  ConfigAtualizacao cfg;
  cfg.endereco = a[0];
  cfg.chave_publica = a[1];
  cfg.versao_atual = "0.1.9";
  cfg.pasta_instalacao = a[2];
  cfg.pasta_downloads = a[3];
  cfg.pasta_temporaria = a[4];
  cfg.http.conectar_ms = 2000;
  cfg.http.total_ms = 5000;
  cfg.download.parado_s = 5;
  cfg.es = es;
  Atualizador atualizador(http, cfg, {});
  Status s = atualizador.instalar({});
  std::printf("não parou: %s\n", s ? "instalada" : s.erro().c_str());
  return 0;
}
[[maybe_unused]] bool registrado = teste::registrar_filho("instalar-ate-parar", instalar_ate_parar);

int esperar_filho(pid_t pid, std::chrono::seconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  int st = 0;
  while (::waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > fim) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return st;
}

class AtualizacaoQueda : public AtualizacaoInstalacao {};

TEST_F(AtualizacaoQueda, InstalacaoCortadaTerminaInteiraNoProximoInicio) {
  const auto antigo = teste::retrato(inst());
  auto novo = antigo;
  novo["zelt-studio"] = "755:" + novo_[0].conteudo;
  novo["lib/apoio.so"] = "644:apoio 0.2.0";
  novo["lib/nova.so"] = "644:nova";
  struct Caso {
    const char* ponto;
    bool nova_versao;  // the new set had taken over when the program was killed
  };
  for (const Caso& c : std::vector<Caso>{{"desempacotando", false},
                                         {"antes-do-primeiro-arquivo", false},
                                         {"no-meio-da-troca", false},
                                         {"tudo-movido", false},
                                         {"sem-ligacoes", false},
                                         {"nova-versao-no-lugar", true}}) {
    SCOPED_TRACE(c.ponto);
    int saida = -1;
    pid_t pid = instalar_em_filho(c.ponto, &saida);
    ASSERT_GT(pid, 0);
    int st = esperar_filho(pid, std::chrono::seconds(30));
    std::string linha = teste::linha_do_filho(saida);
    ::close(saida);
    ASSERT_TRUE(st != -1 && WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << linha;
    EXPECT_FALSE(fs::is_empty(downloads())) << "the download was cut with the rest";

    atualizador()->encerrar_instalacao_interrompida();  // the next start
    EXPECT_EQ(teste::retrato(inst()), c.nova_versao ? novo : antigo);
    sem_restos();
    // Back to the old set for the next point.
    if (c.nova_versao) {
      fs::remove(inst() / "lib" / "nova.so");
      teste::escrever_arquivo(inst() / "zelt-studio", "programa 0.1.9");
      fs::permissions(inst() / "zelt-studio", fs::perms(0755));
      teste::escrever_arquivo(inst() / "lib" / "apoio.so", "apoio 0.1.9");
      ASSERT_EQ(teste::retrato(inst()), antigo);
    }
  }
}


// A package packed the usual way ("tar -C pasta -czf pacote.tar.gz .": every entry after "./") goes
// through the signature check and installs as the same paths.
TEST_F(AtualizacaoInstalacao, PacoteFeitoAPartirDoPontoInstalaOsMesmosCaminhos) {
  std::vector<EntradaTar> com_ponto = {{"./", "", '5', 0755}};
  for (EntradaTar e : novo_) {
    e.nome = "./" + e.nome;
    com_ponto.push_back(e);
  }
  publicar(teste::tar_gz(com_ponto), chave_);
  ShellSemTela& s = shell();
  Resposta r = s.chamar("nova", "atualizacao_instalar");
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(s.reinicios(), 1);
  auto esperado = teste::retrato(inst());
  esperado["zelt-studio"] = "755:" + novo_[0].conteudo;
  esperado["lib/apoio.so"] = "644:apoio 0.2.0";
  esperado["lib/nova.so"] = "644:nova";
  esperado["LEIA-ME"] = "644:arquivo que o pacote não traz";
  EXPECT_EQ(teste::retrato(inst()), esperado);
  sem_restos();
}

// A failure of the system is told by its own text after the sentence, without its number.
TEST_F(AtualizacaoInstalacao, OTextoDoSistemaVemSemONumero) {
  const auto antes = teste::retrato(inst());
  auto es = std::make_shared<EsComFalhas>();
  es->falhar({OpEs::escrever, "/novo/zelt-studio", 1, ENOSPC});
  ShellSemTela& s = shell(es);
  Resposta r = s.chamar("nova", "atualizacao_instalar");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "A atualização não foi concluída (arquivo zelt-studio: No space left on device). Nada foi "
                     "alterado; tente de novo.");
  EXPECT_EQ(teste::retrato(inst()), antes);
  sem_restos();
}

// A mark as an installation writes it beside `pasta`: a file naming the folder.
void marcar(const fs::path& pasta) { teste::escrever_arquivo(pasta.string() + kSufixoDaMarca, pasta.filename().string()); }

// The cleanup of the temporary folder removes what the program made and no one holds, and nothing
// else: a user's folder of the same name, a folder whose mark is a link, names another folder or is
// someone else's, a folder that is a link; links inside a folder it removes are removed, not followed.
TEST_F(AtualizacaoInstalacao, ALimpezaSoTiraOQueOProgramaFez) {
  const fs::path tmp = pasta_ / "tmp";
  const fs::path fora = pasta_ / "fora";
  fs::create_directories(fora / "album");
  teste::escrever_arquivo(fora / "album" / "foto.jpg", "foto");
  teste::escrever_arquivo(fora / "contrato.pdf", "contrato");

  // A user's folder with the program's prefix.
  fs::create_directories(tmp / "zelt-atualizacao-fotos-do-cliente");
  teste::escrever_arquivo(tmp / "zelt-atualizacao-fotos-do-cliente" / "foto.jpg", "foto do cliente");
  // A mark that is a link to a file that names the folder.
  fs::create_directories(tmp / "zelt-atualizacao-ligada");
  teste::escrever_arquivo(fora / "marca", "zelt-atualizacao-ligada");
  fs::create_symlink(fora / "marca", tmp / "zelt-atualizacao-ligada.trava");
  // A mark naming another folder.
  fs::create_directories(tmp / "zelt-atualizacao-outra");
  teste::escrever_arquivo(tmp / "zelt-atualizacao-outra.trava", "zelt-atualizacao-fotos-do-cliente");
  // A mark of another user (only root can make one).
  const bool root = ::geteuid() == 0;
  fs::create_directories(tmp / "zelt-atualizacao-alheia");
  marcar(tmp / "zelt-atualizacao-alheia");
  if (root) {
    ASSERT_EQ(::chown((tmp / "zelt-atualizacao-alheia.trava").c_str(), 65534, 65534), 0);
  }
  // A marked name that is a link to a folder outside.
  fs::create_directory_symlink(fora / "album", tmp / "zelt-atualizacao-atalho");
  marcar(tmp / "zelt-atualizacao-atalho");
  // A folder of a killed download, links to outside inside it.
  fs::create_directories(tmp / "zelt-atualizacao-morta" / "sub");
  teste::escrever_arquivo(tmp / "zelt-atualizacao-morta" / "pacote.tar.gz", "meio pacote");
  fs::create_directory_symlink(fora / "album", tmp / "zelt-atualizacao-morta" / "album");
  fs::create_symlink(fora / "contrato.pdf", tmp / "zelt-atualizacao-morta" / "sub" / "contrato.pdf");
  marcar(tmp / "zelt-atualizacao-morta");
  // A mark a download was killed before it took its name.
  teste::escrever_arquivo(tmp / "zelt-atualizacao-cortada.trava.tmp", "zelt-atualizacao-cortada");
  // A living installation's folder.
  int erro = 0;
  std::optional<Resultado<PastaDeTrabalho>> viva;
  auto base = abrir_raiz(*es_do_sistema(), tmp.string());
  ASSERT_TRUE(base);
  viva.emplace(PastaDeTrabalho::criar(*es_do_sistema(), base->fd(), tmp.string(), kPrefixoDownload, erro));
  ASSERT_TRUE(*viva) << viva->erro();
  const std::string caminho = (*viva)->caminho();
  teste::escrever_arquivo(caminho + "/pacote.tar.gz", "baixando");
  const auto fora_antes = teste::retrato(fora);

  atualizador()->encerrar_instalacao_interrompida();

  EXPECT_EQ(teste::retrato(fora), fora_antes);
  EXPECT_EQ(teste::ler_arquivo(tmp / "zelt-atualizacao-fotos-do-cliente" / "foto.jpg"), "foto do cliente");
  EXPECT_TRUE(fs::is_directory(tmp / "zelt-atualizacao-ligada"));
  EXPECT_TRUE(fs::is_symlink(tmp / "zelt-atualizacao-ligada.trava"));
  EXPECT_TRUE(fs::is_directory(tmp / "zelt-atualizacao-outra"));
  if (root) {
    EXPECT_TRUE(fs::is_directory(tmp / "zelt-atualizacao-alheia"));
  }
  EXPECT_TRUE(fs::is_symlink(tmp / "zelt-atualizacao-atalho"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "zelt-atualizacao-morta")));
  EXPECT_FALSE(fs::exists(tmp / "zelt-atualizacao-morta.trava"));
  EXPECT_FALSE(fs::exists(tmp / "zelt-atualizacao-cortada.trava.tmp"));
  EXPECT_EQ(teste::ler_arquivo(caminho + "/pacote.tar.gz"), "baixando");
  // Its own end removes it, then its mark.
  viva.reset();
  EXPECT_FALSE(fs::exists(caminho));
  EXPECT_FALSE(fs::exists(caminho + kSufixoDaMarca));
}

// The undo of a cut installation in the program folder never follows a link: a working folder whose
// "antigos" is a link, a plan that is a link, a plan's path through a link are each refused and
// named, and nothing moves, inside the folder or outside it. The same folder with no link is undone.
TEST_F(AtualizacaoInstalacao, ODesfazerNaoSegueLinks) {
  const fs::path fora = pasta_ / "fora";
  const std::string nome = std::string(kPrefixoDesempacotamento) + "cortada";
  const fs::path w = inst() / nome;
  const std::string plano =
      R"({"itens":[{"caminho":"zelt-studio","pasta":false,"antigo":true},{"caminho":"lib","pasta":true,"antigo":true},)"
      R"({"caminho":"lib/apoio.so","pasta":false,"antigo":true}]})";
  // Cut after both files moved in: the undo puts the kept ones back.
  auto cortar = [&] {
    fs::remove_all(w);
    fs::remove_all(fora);
    fs::create_directories(w / "novo" / "lib");
    fs::create_directories(w / "antigos");
    fs::create_directories(fora / "lib");
    teste::escrever_arquivo(w / "antigos" / "0", "programa 0.1.9");
    teste::escrever_arquivo(w / "antigos" / "2", "apoio 0.1.9");
    teste::escrever_arquivo(w / kPlanoDaTroca, plano);
    teste::escrever_arquivo(inst() / "zelt-studio", "programa 0.2.0");
    teste::escrever_arquivo(inst() / "lib" / "apoio.so", "apoio 0.2.0");
    teste::escrever_arquivo(fora / "0", "de fora");
    teste::escrever_arquivo(fora / "lib" / "apoio.so", "de fora");
    teste::escrever_arquivo(fora / "plano", plano);
    marcar(w);
  };
  struct Caso {
    const char* nome;
    std::function<void()> plantar;
    std::string texto;  // in the refusal
  };
  const std::vector<Caso> casos = {
      {"antigos é um link",
       [&] {
         fs::rename(w / "antigos", fora / "antigos");
         fs::create_directory_symlink(fora, w / "antigos");
       },
       "o caminho " + w.string() + "/antigos passa por um link ou por algo que não é pasta; nada foi movido"},
      {"o plano é um link",
       [&] {
         fs::remove(w / kPlanoDaTroca);
         fs::create_symlink(fora / "plano", w / kPlanoDaTroca);
       },
       "o registro da instalação interrompida em " + w.string() + " é um link; nada foi movido"},
      {"caminho por um link",
       [&] {
         fs::rename(inst() / "lib", fora / "lib-real");
         fs::create_directory_symlink(fora / "lib", inst() / "lib");
       },
       "o caminho lib/apoio.so passa por um link ou por algo que não é pasta; nada foi movido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    cortar();
    c.plantar();
    const auto dentro = teste::retrato(inst());
    const auto de_fora = teste::retrato(fora);
    Limpeza l = limpar_pasta_do_programa(*es_do_sistema(), inst().string());
    ASSERT_EQ(l.presas.size(), 1u);
    EXPECT_EQ(l.presas[0], c.texto);
    EXPECT_EQ(teste::retrato(inst()), dentro);
    EXPECT_EQ(teste::retrato(fora), de_fora);
    if (fs::is_symlink(inst() / "lib")) {
      fs::remove(inst() / "lib");
      fs::rename(fora / "lib-real", inst() / "lib");
    }
  }
  cortar();
  Limpeza l = limpar_pasta_do_programa(*es_do_sistema(), inst().string());
  EXPECT_TRUE(l.presas.empty());
  EXPECT_EQ(l.desfeitas, 1);
  EXPECT_EQ(teste::ler_arquivo(inst() / "zelt-studio"), "programa 0.1.9");
  EXPECT_EQ(teste::ler_arquivo(inst() / "lib" / "apoio.so"), "apoio 0.1.9");
  sem_restos();
}

// --- What others put in the folders, links among the replaced files, one installation at a time ---

// Another user's FIFO, as `mkfifo -m 666` makes it (owned by nobody when this runs as root).
void fifo_alheio(const fs::path& caminho) {
  ASSERT_EQ(::mkfifo(caminho.c_str(), 0666), 0) << caminho;
  ASSERT_EQ(::chmod(caminho.c_str(), 0666), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(caminho.c_str(), 65534, 65534), 0);
  }
}

// A device node (the null device); only root makes one, so nothing is made otherwise.
void dispositivo(const fs::path& caminho) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(caminho.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << caminho;
  }
}

// Child: args = program folder, downloads folder, temporary folder. The cleanups of a start; prints
// "presas=N" and then each reason.
int limpar_como_no_inicio(const std::vector<std::string>& a) {
  if (a.size() != 3) return 2;
  Limpeza l = limpar_pasta_do_programa(*es_do_sistema(), a[0], kEsperaPeloPlano);
  (void)limpar_pastas_de_trabalho(*es_do_sistema(), a[1], kPrefixoDownload);
  (void)limpar_pastas_de_trabalho(*es_do_sistema(), a[2], kPrefixoDownload);
  std::printf("presas=%zu\n", l.presas.size());
  for (const auto& p : l.presas) std::printf("%s\n", p.c_str());
  return 0;
}
[[maybe_unused]] bool registrado_limpar = teste::registrar_filho("limpar-como-no-inicio", limpar_como_no_inicio);

// A FIFO or a device under the names of marks, of a mark's temporary name, of working folders, of
// the earlier layout's lock file and plan, of a plan and of the folder's lock file, in the shared
// temporary folder and in the program folder: the start's cleanup and an installation (each in a
// child that is killed if it waits) neither wait on them nor remove them.
TEST_F(AtualizacaoInstalacao, OQueOutroUsuarioPoeNaoSeguraNadaEFicaOndeEsta) {
  enum Tipo { fifo, disp };
  struct Plantio {
    fs::path caminho;
    Tipo tipo;
    bool marcado;  // with a mark of this user beside it that names it: it stands where a working folder would
  };
  const fs::path& t = tmp();
  const fs::path i = inst();
  fs::create_directories(i / ".zelt-atualizacao-velha");
  fs::create_directories(i / ".zelt-atualizacao-velha2");
  teste::escrever_arquivo(i / ".zelt-atualizacao-velha2" / "trava", "");
  fs::create_directories(i / ".zelt-atualizacao-plano" / "novo");
  fs::create_directories(i / ".zelt-atualizacao-plano" / "antigos");
  marcar(i / ".zelt-atualizacao-plano");
  const std::vector<Plantio> plantios = {
      {t / "zelt-atualizacao-x.trava", fifo, false},
      {t / "zelt-atualizacao-y.trava.tmp", fifo, false},
      {t / "zelt-atualizacao-d.trava", disp, false},
      {t / "zelt-atualizacao-p", fifo, true},
      {t / "zelt-atualizacao-e", disp, true},
      {i / ".zelt-atualizacao-x.trava", fifo, false},
      {i / ".zelt-atualizacao-y.trava.tmp", fifo, false},
      {i / ".zelt-atualizacao-d.trava", disp, false},
      {i / ".zelt-atualizacao-p", fifo, true},
      {i / ".zelt-atualizacao-e", disp, true},
      {i / ".zelt-atualizacao-velha" / "trava", fifo, false},
      {i / ".zelt-atualizacao-velha2" / "plano", fifo, false},
      {i / ".zelt-atualizacao-plano" / kPlanoDaTroca, fifo, false},
  };
  for (const Plantio& p : plantios) {
    if (p.tipo == fifo) fifo_alheio(p.caminho);
    else dispositivo(p.caminho);
    if (p.marcado) marcar(p.caminho);
  }
  const auto tmp_antes = teste::retrato(t);
  const auto inst_antes = teste::retrato(i);

  int saida = -1;
  pid_t pid = teste::iniciar_filho("limpar-como-no-inicio", {i.string(), downloads().string(), t.string()}, &saida);
  ASSERT_GT(pid, 0);
  // Waited for first, with a limit: a child stuck on a FIFO is killed, and its output ends.
  const int st = esperar_filho(pid, std::chrono::seconds(20));
  const std::string presas = teste::linha_do_filho(saida);
  const std::string motivo = teste::linha_do_filho(saida);
  ::close(saida);
  ASSERT_TRUE(st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the cleanup waited on something";
  EXPECT_EQ(presas, "presas=1");
  EXPECT_EQ(motivo, "o registro da instalação interrompida em " + (i / ".zelt-atualizacao-plano").string() +
                        " não é um arquivo comum deste usuário; nada foi movido");
  EXPECT_EQ(teste::retrato(t), tmp_antes);
  EXPECT_EQ(teste::retrato(i), inst_antes);

  // An installation goes through beside them, and they stay.
  pid = instalar_em_filho("nenhum", &saida);
  ASSERT_GT(pid, 0);
  ASSERT_NE(esperar_filho(pid, std::chrono::seconds(30)), -1);
  EXPECT_EQ(teste::linha_do_filho(saida), "não parou: instalada");
  ::close(saida);
  auto esperado = inst_antes;
  esperado["zelt-studio"] = "755:" + novo_[0].conteudo;
  esperado["lib/apoio.so"] = "644:apoio 0.2.0";
  esperado["lib/nova.so"] = "644:nova";
  EXPECT_EQ(teste::retrato(i), esperado);
  EXPECT_EQ(teste::retrato(t), tmp_antes);

  // The folder's lock file made a FIFO: the installation is refused before it changes anything.
  fifo_alheio(i / kTravaDaPasta);
  const auto com_a_trava = teste::retrato(i);
  pid = instalar_em_filho("nenhum", &saida);
  ASSERT_GT(pid, 0);
  ASSERT_NE(esperar_filho(pid, std::chrono::seconds(30)), -1);
  EXPECT_EQ(teste::linha_do_filho(saida), "não parou: A atualização não foi concluída (" + (i / kTravaDaPasta).string() +
                                              ": não é um arquivo comum deste usuário). Nada foi alterado; tente de novo.");
  ::close(saida);
  EXPECT_EQ(teste::retrato(i), com_a_trava);
}

// Packages are downloaded only in a folder of this user alone (made 0700), never in the shared
// temporary folder; a downloads folder that is a link, another user's or no folder refuses the
// installation before the download.
TEST_F(AtualizacaoInstalacao, BaixaSoNumaPastaDesteUsuario) {
  bool baixando_na_pasta = false, nada_no_tmp = false;
  servidor_.antes_do_pacote([&] {
    for (const auto& e : fs::directory_iterator(downloads()))
      if (e.path().filename().string().starts_with(kPrefixoDownload)) baixando_na_pasta = true;
    nada_no_tmp = fs::is_empty(tmp());
  });
  Resposta r = shell().chamar("nova", "atualizacao_instalar");
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_TRUE(baixando_na_pasta);
  EXPECT_TRUE(nada_no_tmp);
  EXPECT_EQ(fs::status(downloads()).permissions(), fs::perms::owner_all);
  sem_restos();

  servidor_.antes_do_pacote({});
  const fs::path fora = pasta_ / "fora";
  struct Caso {
    const char* nome;
    std::function<void()> plantar;
    bool so_root;
  };
  const std::vector<Caso> casos = {
      {"um link para outra pasta", [&] { fs::create_directory_symlink(fora, downloads()); }, false},
      {"uma pasta de outro usuário", [&] { fs::create_directory(downloads()); ::chown(downloads().c_str(), 65534, 65534); },
       true},
      {"um FIFO", [&] { fifo_alheio(downloads()); }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.so_root && ::geteuid() != 0) continue;
    fs::remove_all(downloads());
    fs::remove_all(fora);
    fs::create_directories(fora);
    c.plantar();
    const auto antes = teste::retrato(inst());
    const int pedidos = servidor_.pedidos("/pacote.tar.gz");
    Resposta recusa = shell().chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(recusa.ok);
    EXPECT_EQ(recusa.valor, "A atualização não foi concluída (pasta " + downloads().string() +
                                ": não é uma pasta só deste usuário). Nada foi alterado; tente de novo.");
    EXPECT_EQ(servidor_.pedidos("/pacote.tar.gz"), pedidos);
    EXPECT_EQ(teste::retrato(inst()), antes);
    EXPECT_TRUE(fs::is_empty(fora));
  }
  fs::remove_all(downloads());
}

// The package replaces a file that is a link in the program folder, listed first. A move that fails
// puts everything back, the link as a link, and says nothing changed; a folder that refuses writing
// refuses the installation before anything moves; an undo that fails too says the folder holds part
// of each set, and the next start puts the old one back whole.
TEST_F(AtualizacaoInstalacao, UmLinkEntreOsTrocadosVoltaComoLink) {
  com_um_link_entre_os_trocados();
  const auto antes = teste::retrato(inst());
  ASSERT_EQ(antes.at("LEIA-ME.txt"), "link:docs/leia-0.1.9.txt");

  for (const char* trecho : {"/instalacao/zelt-studio", "/instalacao/lib/apoio.so", "/instalacao/lib/nova.so"}) {
    SCOPED_TRACE(trecho);
    auto es = std::make_shared<EsComFalhas>();
    es->falhar({OpEs::renomear, trecho, 1, EIO});
    Resposta r = shell(es).chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.valor, "A atualização não foi concluída (" + std::string(trecho).substr(12) +
                           ": Input/output error). Nada foi alterado; tente de novo.");
    EXPECT_EQ(teste::retrato(inst()), antes);
    sem_restos();
  }

  {
    SCOPED_TRACE("uma pasta que não aceita gravação");
    bool montada = false;
    if (::geteuid() == 0) {
      montada = ::mount((inst() / "lib").c_str(), (inst() / "lib").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                ::mount(nullptr, (inst() / "lib").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      if (!montada) ::umount2((inst() / "lib").c_str(), MNT_DETACH);
    } else {
      fs::permissions(inst() / "lib", fs::perms(0555));
    }
    if (montada || ::geteuid() != 0) {
      Resposta r = shell().chamar("nova", "atualizacao_instalar");
      if (montada) ::umount2((inst() / "lib").c_str(), MNT_DETACH);
      fs::permissions(inst() / "lib", fs::perms(0755));
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.valor, std::string("A atualização não foi concluída (a pasta lib não aceita gravação (") +
                             (montada ? "Read-only file system" : "Permission denied") +
                             ")). Nada foi alterado; tente de novo.");
      EXPECT_EQ(teste::retrato(inst()), antes);
      sem_restos();
    }
  }

  // The program's move fails, and so does the link's way back.
  auto es = std::make_shared<EsComFalhas>();
  es->falhar({OpEs::renomear, "/instalacao/zelt-studio", 1, EIO});
  es->falhar({OpEs::renomear, "/instalacao/LEIA-ME.txt", 2, EIO});
  Resposta r = shell(es).chamar("nova", "atualizacao_instalar");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "A atualização não foi concluída (zelt-studio: Input/output error; ao desfazer a troca: "
                     "LEIA-ME.txt: Input/output error). Alguns arquivos do programa já tinham sido trocados e não "
                     "puderam voltar agora: a pasta do programa fica com parte da versão nova e parte da anterior até "
                     "o zelt.studio abrir de novo e desfazer a troca.");
  EXPECT_EQ(teste::ler_arquivo(inst() / "LEIA-ME.txt"), "leia 0.2.0");
  atualizador()->encerrar_instalacao_interrompida();
  EXPECT_EQ(teste::retrato(inst()), antes);
  sem_restos();
}

// A pause guard: a child stopped by SIGSTOP, killed and reaped if the test leaves early.
struct FilhoParado {
  pid_t pid = -1;
  ~FilhoParado() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Whether the child stopped itself within `limite`.
bool parou(pid_t pid, std::chrono::seconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  int st = 0;
  while (std::chrono::steady_clock::now() < fim) {
    pid_t r = ::waitpid(pid, &st, WNOHANG | WUNTRACED);
    if (r == pid) return WIFSTOPPED(st);
    if (r < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Two installations in one program folder: while one is moving files (stopped there), a second is
// refused at once and a start leaves the folder to it; the first then ends with its set whole. The
// first killed there instead: the second undoes it and installs its own set whole.
TEST_F(AtualizacaoInstalacao, DuasInstalacoesNaMesmaPasta) {
  const auto antigo = teste::retrato(inst());
  auto com = [&](const std::string& programa, const std::string& apoio, const std::string& nova) {
    auto r = antigo;
    r["zelt-studio"] = "755:" + programa;
    r["lib/apoio.so"] = "644:" + apoio;
    r["lib/nova.so"] = "644:" + nova;
    return r;
  };
  const auto de_a = com(novo_[0].conteudo, "apoio 0.2.0", "nova");
  const std::vector<EntradaTar> de_b_pacote = {{"zelt-studio", "programa 0.3.0", '0', 0755},
                                               {"lib/", "", '5', 0755},
                                               {"lib/apoio.so", "apoio 0.3.0"},
                                               {"lib/nova.so", "nova 0.3.0"}};
  const auto de_b = com("programa 0.3.0", "apoio 0.3.0", "nova 0.3.0");

  for (bool a_morre : {false, true}) {
    SCOPED_TRACE(a_morre ? "A morta no meio" : "A continua");
    publicar(teste::tar_gz(novo_), chave_);
    int saida = -1;
    FilhoParado a{instalar_em_filho("pausa-no-meio", &saida)};
    ASSERT_GT(a.pid, 0);
    ASSERT_TRUE(parou(a.pid, std::chrono::seconds(30)));
    const auto no_meio = teste::retrato(inst());
    ASSERT_NE(no_meio, antigo);

    publicar(teste::tar_gz(de_b_pacote), chave_, "0.3.0");
    const int pedidos = servidor_.pedidos("/pacote.tar.gz");
    Resposta b = shell().chamar("nova", "atualizacao_instalar");
    ASSERT_FALSE(b.ok);
    EXPECT_EQ(b.valor, "Outra atualização está sendo instalada ou desfeita na pasta do programa (" + inst().string() +
                           "). Tente de novo quando ela terminar.");
    EXPECT_EQ(servidor_.pedidos("/pacote.tar.gz"), pedidos);
    Limpeza inicio = limpar_pasta_do_programa(*es_do_sistema(), inst().string(), std::chrono::milliseconds(200));
    EXPECT_EQ(inicio.desfeitas, 0);
    EXPECT_EQ(teste::retrato(inst()), no_meio);

    if (!a_morre) {
      ASSERT_EQ(::kill(a.pid, SIGCONT), 0);
      const int st = esperar_filho(std::exchange(a.pid, -1), std::chrono::seconds(30));
      EXPECT_EQ(teste::linha_do_filho(saida), "não parou: instalada");
      ::close(saida);
      ASSERT_TRUE(st != -1 && WIFEXITED(st));
      EXPECT_EQ(teste::retrato(inst()), de_a);
      // Back to the old set for the next round.
      for (const auto& [caminho, valor] : antigo)
        if (valor != "pasta") teste::escrever_arquivo(inst() / caminho, valor.substr(valor.find(':') + 1));
      fs::remove(inst() / "lib" / "nova.so");
      fs::permissions(inst() / "zelt-studio", fs::perms(0755));
      ASSERT_EQ(teste::retrato(inst()), antigo);
    } else {
      ASSERT_TRUE(teste::matar_filho(std::exchange(a.pid, -1), saida));
      Resposta de_novo = shell().chamar("nova", "atualizacao_instalar");
      ASSERT_TRUE(de_novo.ok) << de_novo.valor;
      EXPECT_EQ(teste::retrato(inst()), de_b);
    }
    sem_restos();
  }
}

// The earlier layout's folders (no mark, the lock file "trava" inside) are the program's only when
// their plan reads: such a one is undone and what the program made in it goes (the folder too when
// nothing else is in it); a look-alike with no plan, or one that does not read, stays whole.
TEST_F(AtualizacaoInstalacao, DaCamadaAnteriorSoSaiOQueTemUmPlanoLegivel) {
  const fs::path i = inst();
  const std::string plano =
      R"({"itens":[{"caminho":"zelt-studio","pasta":false,"antigo":true},{"caminho":"lib","pasta":true,"antigo":true},)"
      R"({"caminho":"lib/apoio.so","pasta":false,"antigo":true}]})";
  auto anterior = [&](const std::string& nome, const std::optional<std::string>& com_plano, bool com_trava) {
    const fs::path w = i / (std::string(kPrefixoDesempacotamento) + nome);
    fs::create_directories(w / "novo" / "lib");
    fs::create_directories(w / "antigos");
    if (com_trava) teste::escrever_arquivo(w / "trava", "");
    if (com_plano) teste::escrever_arquivo(w / kPlanoDaTroca, *com_plano);
    return w;
  };
  const fs::path notas = i / ".zelt-atualizacao-notas";
  fs::create_directories(notas);
  teste::escrever_arquivo(notas / "trava", "lista do que travou no ensaio");
  teste::escrever_arquivo(notas / "foto.jpg", "foto");
  anterior("rascunho", "minhas anotações", true);
  anterior("sem-trava", plano, false);
  const auto parados = teste::retrato(i);
  // Cut after both files moved in (the earlier layout's undo as the current one does it).
  const fs::path cortada = anterior("cortada", plano, true);
  teste::escrever_arquivo(cortada / "antigos" / "0", "programa 0.1.9");
  fs::permissions(cortada / "antigos" / "0", fs::perms(0755));
  teste::escrever_arquivo(cortada / "antigos" / "2", "apoio 0.1.9");
  const fs::path com_foto = anterior("com-foto", R"({"itens":[]})", true);
  teste::escrever_arquivo(com_foto / "foto.jpg", "foto de alguém");
  teste::escrever_arquivo(i / "zelt-studio", "programa 0.2.0");
  teste::escrever_arquivo(i / "lib" / "apoio.so", "apoio 0.2.0");

  Limpeza l = limpar_pasta_do_programa(*es_do_sistema(), i.string());
  EXPECT_TRUE(l.presas.empty());
  EXPECT_EQ(l.desfeitas, 2);
  EXPECT_EQ(teste::ler_arquivo(i / "zelt-studio"), "programa 0.1.9");
  EXPECT_EQ(teste::ler_arquivo(i / "lib" / "apoio.so"), "apoio 0.1.9");
  auto esperado = parados;
  esperado[".zelt-atualizacao-com-foto"] = "pasta";
  esperado[".zelt-atualizacao-com-foto/foto.jpg"] = "644:foto de alguém";
  EXPECT_EQ(teste::retrato(i), esperado);
}


// The installation killed at every call that changes or flushes something in the program folder,
// with a link among the files the package replaces (listed first): the next start leaves the old set
// (the link as the link it was) or the new one whole, and nothing else.
TEST_F(AtualizacaoQueda, CortadaComUmLinkEntreOsTrocadosVoltaInteira) {
  com_um_link_entre_os_trocados();
  const auto antigo = teste::retrato(inst());
  auto novo = antigo;
  novo["LEIA-ME.txt"] = "644:leia 0.2.0";
  novo["zelt-studio"] = "755:" + novo_[1].conteudo;
  novo["lib/apoio.so"] = "644:apoio 0.2.0";
  novo["lib/nova.so"] = "644:nova";
  bool instalada = false;
  int links_de_volta = 0;  // cuts with the link moved aside or replaced, undone
  for (int n = 1; n < 300 && !instalada; ++n) {
    SCOPED_TRACE("chamada " + std::to_string(n));
    ASSERT_NO_FATAL_FAILURE(instalar_morta_na_chamada(n, instalada));
    const bool sem_o_link = !fs::is_symlink(inst() / "LEIA-ME.txt");
    atualizador()->encerrar_instalacao_interrompida();  // the next start
    const auto agora = teste::retrato(inst());
    ASSERT_TRUE(agora == antigo || agora == novo);
    sem_restos();
    links_de_volta += sem_o_link && agora == antigo;
    if (agora == novo && !instalada) {
      fs::remove(inst() / "LEIA-ME.txt");
      fs::create_symlink("docs/leia-0.1.9.txt", inst() / "LEIA-ME.txt");
      fs::remove(inst() / "lib" / "nova.so");
      teste::escrever_arquivo(inst() / "zelt-studio", "programa 0.1.9");
      teste::escrever_arquivo(inst() / "lib" / "apoio.so", "apoio 0.1.9");
      ASSERT_EQ(teste::retrato(inst()), antigo);
    }
  }
  EXPECT_TRUE(instalada);
  EXPECT_GT(links_de_volta, 0);
}

// --- The start: the program that runs is the one the folder holds ---

// The stand-in program with `versao` written in its bytes.
std::string substituto(const std::string& versao) {
  std::string b = teste::ler_arquivo(ZELT_SUBSTITUTO);
  const std::string marca = "ZELT-VERSAO:";
  int achadas = 0;
  for (auto p = b.find(marca + "0.0.0_"); p != std::string::npos; p = b.find(marca + "0.0.0_", p + 1), ++achadas) {
    std::size_t i = p + marca.size();
    for (std::size_t k = 0; i + k < b.size() && b[i + k] != '\0'; ++k) b[i + k] = k < versao.size() ? versao[k] : '_';
  }
  EXPECT_GT(achadas, 0);
  return b;
}

void instalar_programa(const fs::path& onde, const std::string& bytes) {
  teste::escrever_arquivo(onde, bytes);
  fs::permissions(onde, fs::perms(0755));
}

// A program started with its output in files, and its end.
struct Execucao {
  pid_t pid = -1;
  fs::path saida, erros;
};

Execucao executar(const fs::path& programa, const std::vector<std::string>& args, const fs::path& pasta,
                  const std::string& nome, const std::vector<std::string>& ambiente_extra = {}) {
  Execucao e{-1, pasta / (nome + ".saida"), pasta / (nome + ".erros")};
  std::vector<std::string> argv_s = {programa.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s;
  for (char** v = environ; *v != nullptr; ++v) env_s.push_back(*v);
  env_s.insert(env_s.end(), ambiente_extra.begin(), ambiente_extra.end());
  std::vector<char*> a, v;
  for (auto& x : argv_s) a.push_back(x.data());
  a.push_back(nullptr);
  for (auto& x : env_s) v.push_back(x.data());
  v.push_back(nullptr);
  const std::string so = e.saida.string(), se = e.erros.string();
  pid_t pid = ::fork();
  if (pid == 0) {  // only async-signal-safe calls from here
    int o = ::open(so.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int r = ::open(se.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (o < 0 || r < 0 || ::dup2(o, 1) < 0 || ::dup2(r, 2) < 0) ::_exit(126);
    ::execve(a[0], a.data(), v.data());
    ::_exit(127);
  }
  e.pid = pid;
  return e;
}

struct Fim {
  int status = -1;
  std::string saida, erros;
};

Fim concluir(const Execucao& e) {
  Fim f;
  f.status = esperar_filho(e.pid, std::chrono::seconds(20));
  f.saida = teste::ler_arquivo(e.saida);
  f.erros = teste::ler_arquivo(e.erros);
  return f;
}

int contar(const std::string& texto, const std::string& trecho) {
  int n = 0;
  for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

const char* const kReexecutou = "não é o da pasta";

// Which program runs: the folder's, compared by its bytes, once (the variable set for the program it
// runs keeps that one from running another); a link in the folder is no program to run.
TEST(AtualizacaoInicio, RodaOProgramaDaPastaUmaVezSo) {
  PastaTemp pasta;
  const fs::path p = pasta / "programa";
  fs::create_directories(p);
  const std::string novo = substituto("0.2.0"), antigo = substituto("0.1.9");
  instalar_programa(p / "zelt-studio", novo);
  instalar_programa(p / "antigo", antigo);
  instalar_programa(p / "copia", novo);
  struct Caso {
    const char* nome;
    fs::path programa;
    std::vector<std::string> ambiente;
    std::string versao;
    bool reexecuta;
  };
  const std::vector<Caso> casos = {
      {"o da pasta", p / "zelt-studio", {}, "0.2.0", false},
      {"outro programa na pasta", p / "antigo", {}, "0.2.0", true},
      {"uma cópia byte a byte", p / "copia", {}, "0.2.0", false},
      {"já executado pelo início", p / "antigo", {std::string(kVariavelReexecutado) + "=1"}, "0.1.9", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Fim f = concluir(executar(c.programa, {"--automation", "a b"}, pasta.caminho(), "x", c.ambiente));
    ASSERT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << f.erros;
    EXPECT_EQ(f.saida, "versao=" + c.versao + " presas=0 --automation a b\n");
    EXPECT_EQ(contar(f.erros, kReexecutou), c.reexecuta ? 1 : 0) << f.erros;
  }
  // The folder's program is a link: nothing runs in this one's place.
  fs::remove(p / "zelt-studio");
  fs::create_symlink(p / "copia", p / "zelt-studio");
  Fim f = concluir(executar(p / "antigo", {}, pasta.caminho(), "x"));
  EXPECT_EQ(f.saida, "versao=0.1.9 presas=0\n");
  // A plan that cannot be read: the start goes on, says it on standard error and reports it.
  fs::remove(p / "zelt-studio");
  instalar_programa(p / "zelt-studio", antigo);
  const fs::path w = p / (std::string(kPrefixoDesempacotamento) + "ilegivel");
  fs::create_directories(w / "novo");
  fs::create_directories(w / "antigos");
  teste::escrever_arquivo(w / kPlanoDaTroca, "{");
  marcar(w);
  f = concluir(executar(p / "zelt-studio", {}, pasta.caminho(), "x"));
  EXPECT_EQ(f.saida, "versao=0.1.9 presas=1\n");
  EXPECT_NE(f.erros.find("o registro da instalação interrompida em " + w.string() + " está ilegível"), std::string::npos)
      << f.erros;
  EXPECT_TRUE(fs::exists(w / kPlanoDaTroca));
  EXPECT_EQ(titulo_da_instalacao_presa(), "Atualização do zelt.studio interrompida");
}

// An installation killed at each call that changes or flushes something in the program folder, then
// the real start of the program in that folder, twice at once: both run the program of the set the
// folder holds, which is the old set or the new set byte for byte with nothing else left, the cut
// undone once.
class AtualizacaoInicioQueda : public AtualizacaoInstalacao {
 protected:
  void SetUp() override {
    AtualizacaoInstalacao::SetUp();
    instalar_programa(inst() / "zelt-studio", substituto("0.1.9"));
    novo_[0].conteudo = substituto("0.2.0");
    publicar(teste::tar_gz(novo_), chave_);
  }
};

TEST_F(AtualizacaoInicioQueda, OProgramaQueRodaEODoConjuntoDaPasta) {
  const auto antigo = teste::retrato(inst());
  auto novo = antigo;
  novo["zelt-studio"] = "755:" + novo_[0].conteudo;
  novo["lib/apoio.so"] = "644:apoio 0.2.0";
  novo["lib/nova.so"] = "644:nova";
  int reexecucoes = 0, cortes = 0;
  bool instalada = false;
  for (int n = 1; n < 300 && !instalada; ++n) {
    SCOPED_TRACE("chamada " + std::to_string(n));
    ASSERT_NO_FATAL_FAILURE(instalar_morta_na_chamada(n, instalada));
    const bool havia_plano = [&] {
      for (const auto& e : fs::directory_iterator(inst()))
        if (fs::exists(e.path() / kPlanoDaTroca)) return true;
      return false;
    }();
    cortes += havia_plano;

    Execucao a = executar(inst() / "zelt-studio", {"--automation"}, pasta_.caminho(), "a");
    Execucao b = executar(inst() / "zelt-studio", {"--automation"}, pasta_.caminho(), "b");
    Fim fa = concluir(a), fb = concluir(b);
    const auto agora = teste::retrato(inst());
    const bool nova = agora == novo;
    ASSERT_TRUE(nova || agora == antigo);
    sem_restos_na_instalacao();
    for (const Fim* f : {&fa, &fb}) {
      ASSERT_TRUE(WIFEXITED(f->status) && WEXITSTATUS(f->status) == 0) << f->erros;
      EXPECT_EQ(f->saida, std::string("versao=") + (nova ? "0.2.0" : "0.1.9") + " presas=0 --automation\n") << f->erros;
      reexecucoes += contar(f->erros, kReexecutou);
    }
    EXPECT_EQ(contar(fa.erros + fb.erros, "uma instalação interrompida foi desfeita"), havia_plano ? 1 : 0);
    if (nova && !instalada) {
      fs::remove(inst() / "lib" / "nova.so");
      instalar_programa(inst() / "zelt-studio", substituto("0.1.9"));
      teste::escrever_arquivo(inst() / "lib" / "apoio.so", "apoio 0.1.9");
      ASSERT_EQ(teste::retrato(inst()), antigo);
    }
  }
  EXPECT_TRUE(instalada);
  // The cuts after the new program took its name started it, and it ran the old one in its place.
  EXPECT_GT(cortes, 0);
  EXPECT_GT(reexecucoes, 0);
}

// A script as the folder's program runs in the running program's place (by its path, so it finds
// what it starts beside it); a FIFO there, as a mark or as the folder's lock file, holds no start up.
TEST(AtualizacaoInicio, UmScriptNaPastaRodaEUmFifoNaoSeguraOInicio) {
  PastaTemp pasta;
  const fs::path p = pasta / "programa com espaço";
  fs::create_directories(p);
  instalar_programa(p / "antigo", substituto("0.1.9"));
  instalar_programa(p / "real", substituto("0.2.0"));
  instalar_programa(p / "zelt-studio", "#!/bin/sh\nexec \"$(dirname \"$0\")/real\" \"$@\"\n");
  Fim f = concluir(executar(p / "antigo", {"a b"}, pasta.caminho(), "x"));
  ASSERT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << f.erros;
  EXPECT_EQ(f.saida, "versao=0.2.0 presas=0 a b\n");
  EXPECT_EQ(contar(f.erros, kReexecutou), 1) << f.erros;
  EXPECT_EQ(contar(f.erros, "não pôde ser aberto"), 0) << f.erros;

  fs::remove(p / "zelt-studio");
  fifo_alheio(p / "zelt-studio");
  fifo_alheio(p / ".zelt-atualizacao-x.trava");
  fifo_alheio(p / kTravaDaPasta);
  f = concluir(executar(p / "antigo", {}, pasta.caminho(), "x"));
  ASSERT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << "a start waited on a FIFO: " << f.erros;
  EXPECT_EQ(f.saida, "versao=0.1.9 presas=0\n");
}

}  // namespace
}  // namespace zelt
