// The contract import's scans and session on real folder trees: what is found, counted and warned
// about, the limits, links and permissions, the items' fields and the session's ids.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "apoio/motor_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "comandos/importacao.hpp"
#include "comum/tempo.hpp"
#include "importacao/leitura.hpp"
#include "importacao/sessao.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever;

struct Varrido {
  SessaoImportacao sessao;
  ResultadoVarredura varrer(const std::vector<std::string>& caminhos) {
    return importar_caminhos(sessao, *es_do_sistema(), caminhos);
  }
};

std::vector<std::string> nomes(const ResultadoVarredura& r) {
  std::vector<std::string> v;
  for (auto& i : r.itens) v.push_back(i.pasta + "/" + i.nome);
  return v;
}

std::vector<std::string> ids(const ResultadoVarredura& r) {
  std::vector<std::string> v;
  for (auto& i : r.itens) v.push_back(i.id);
  return v;
}

TEST(ImportacaoVarredura, PastaComOcultosPacotesESemExtensao) {
  teste::PastaTemp t;
  auto p = t / "Contratos";
  escrever(p / "a.PDF", "%PDF-1.4 a");
  escrever(p / ".oculto.pdf", "x");
  escrever(p / "b.txt", "x");
  escrever(p / "c", "x");
  escrever(p / "Fotos.photoslibrary" / "dentro.pdf", "x");
  Varrido v;
  ResultadoVarredura r = v.varrer({p.string()});
  ASSERT_EQ(r.itens.size(), 1u);
  EXPECT_EQ(r.ignorados, 3u);
  EXPECT_EQ(r.pastas, 1u);
  EXPECT_TRUE(r.avisos.empty());
  const ItemVarredura& i = r.itens[0];
  EXPECT_EQ(i.id, "i1");
  EXPECT_EQ(i.nome, "a.PDF");
  EXPECT_EQ(i.pasta, "Contratos");
  EXPECT_EQ(i.caminho, (p / "a.PDF").string());
  EXPECT_EQ(i.tamanho, 10u);
  struct stat st;
  ASSERT_EQ(::stat((p / "a.PDF").c_str(), &st), 0);
  EXPECT_EQ(i.modificado, rfc3339_local(Instante{std::chrono::seconds(st.st_mtim.tv_sec) +
                                                  std::chrono::nanoseconds(st.st_mtim.tv_nsec)}));
  // The reply as the page reads it: keys in their order, the ignored types in byte order.
  EXPECT_EQ(json_texto(para_json(r)),
            R"j({"itens":[{"id":"i1","nome":"a.PDF","pasta":"Contratos","caminho":")j" + i.caminho +
                R"j(","tamanho":10,"modificado":")j" + i.modificado +
                R"j("}],"ignorados":3,"ignorados_tipos":{"(sem extensão)":1,"photoslibrary":1,"txt":1},"pastas":1,"avisos":[]})j");
}

TEST(ImportacaoVarredura, EscolhidosDiretamenteEEncontradosNaPasta) {
  teste::PastaTemp t;
  auto p = t / "Escolha";
  escrever(p / ".oculto.pdf", "x");
  escrever(p / "real.pdf", "x");
  escrever(p / "Projeto.app" / "Contents" / "x.pdf", "x");
  escrever(p / "Dentro" / "Outro.app" / "y.pdf", "x");
  fs::create_symlink(p / "real.pdf", p / "link.pdf");
  fs::create_symlink(p / "real.pdf", p / "Dentro" / "link.pdf");
  fs::create_directory_symlink(p / "Projeto.app", p / "Dentro" / "pasta-link");
  ASSERT_EQ(::mkfifo((p / "Dentro" / "cano.pdf").c_str(), 0600), 0);

  Varrido v;
  // A hidden PDF chosen by itself is counted under "pdf"; a link chosen by itself is a warning.
  ResultadoVarredura r = v.varrer({(p / ".oculto.pdf").string(), (p / "link.pdf").string(), (p / "nada.pdf").string()});
  EXPECT_TRUE(r.itens.empty());
  EXPECT_EQ(r.ignorados, 1u);
  EXPECT_EQ(r.ignorados_tipos, (std::map<std::string, std::uint64_t>{{"pdf", 1}}));
  EXPECT_EQ(r.pastas, 0u);
  EXPECT_EQ(r.avisos, (std::vector<std::string>{
                          "Link simbólico ignorado: " + (p / "link.pdf").string(),
                          "Não foi possível ler " + (p / "nada.pdf").string() + ": No such file or directory (os error 2)",
                      }));

  // A package chosen itself is walked; one met inside a folder is counted under its extension. Links,
  // pipes and hidden names inside a folder pass without a word.
  r = v.varrer({(p / "Projeto.app").string(), (p / "Dentro").string()});
  EXPECT_EQ(nomes(r), std::vector<std::string>{"Projeto.app/Contents/x.pdf"});
  EXPECT_EQ(r.ignorados_tipos, (std::map<std::string, std::uint64_t>{{"app", 1}}));
  EXPECT_EQ(r.pastas, 3u);
  EXPECT_TRUE(r.avisos.empty());
}

TEST(ImportacaoVarredura, OrdemDosBytesPastaRelativaEIdsRepetidos) {
  teste::PastaTemp t;
  auto p = t / "Contratos";
  escrever(p / "a.pdf", "x");
  escrever(p / "B.pdf", "x");
  escrever(p / "C" / "2024" / "d.pdf", "x");
  Varrido v;
  // The folder, then a PDF inside it again, then the same PDF by itself.
  ResultadoVarredura r = v.varrer({p.string(), (p / "a.pdf").string()});
  EXPECT_EQ(nomes(r), (std::vector<std::string>{"Contratos/B.pdf", "Contratos/C/2024/d.pdf", "Contratos/a.pdf",
                                                "Contratos/a.pdf"}));
  EXPECT_EQ(ids(r), (std::vector<std::string>{"i1", "i2", "i3", "i3"}));
  EXPECT_EQ(r.pastas, 3u);

  // A later batch keeps the first ids and roots, the same path written otherwise included.
  r = v.varrer({p.string() + "/C/./2024//d.pdf"});
  EXPECT_EQ(ids(r), std::vector<std::string>{"i2"});
  EXPECT_EQ(r.itens[0].pasta, "Contratos/C/2024");
}

TEST(ImportacaoVarredura, VinteECincoNiveis) {
  teste::PastaTemp t;
  fs::path p = t / "raiz";
  fs::path nivel = p;
  for (int i = 1; i <= 24; ++i) nivel /= "n";
  escrever(nivel / "fundo.pdf", "x");          // level 24: walked
  escrever(nivel / "n" / "fundo-demais.pdf", "x");  // level 25: not listed
  Varrido v;
  ResultadoVarredura r = v.varrer({p.string()});
  ASSERT_EQ(r.itens.size(), 1u);
  EXPECT_EQ(r.itens[0].nome, "fundo.pdf");
  EXPECT_EQ(r.pastas, 25u);
  EXPECT_EQ(r.ignorados, 0u);
  EXPECT_EQ(r.avisos, std::vector<std::string>{"Profundidade máxima atingida em " + (nivel / "n").string()});
}

// The limit counts the PDFs found: photos, folders and hidden names do not bring it nearer.
TEST(ImportacaoVarredura, LimiteContaSoPdfs) {
  teste::PastaTemp t;
  fs::path p = t / "casa";
  for (int i = 0; i < 300; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "foto%03d.jpg", i);
    escrever(p / "a" / nome, "");
    escrever(p / "a" / ("." + std::string(nome)), "");
    fs::create_directories(p / "a" / ("pasta" + std::to_string(i)));
  }
  for (int i = 0; i <= 5000; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "c%05d.pdf", i);
    escrever(p / "b" / nome, "x");
  }
  escrever(p / "c" / "depois.pdf", "x");
  escrever(t / "solto.pdf", "x");
  Varrido v;
  ResultadoVarredura r = v.varrer({p.string(), (t / "solto.pdf").string()});
  ASSERT_EQ(r.itens.size(), 5000u);
  EXPECT_EQ(r.itens.front().nome, "c00000.pdf");
  EXPECT_EQ(r.itens.back().nome, "c04999.pdf");
  EXPECT_EQ(r.ignorados, 300u);
  EXPECT_EQ(r.pastas, 303u);  // casa, a and its 300 folders, b
  const std::string aviso = "Limite de 5000 PDFs atingido; o restante foi ignorado.";
  // In "b" at its 5001st PDF, once more at its parent's next entry, once for the second path.
  EXPECT_EQ(r.avisos, (std::vector<std::string>{aviso, aviso, aviso}));
}

TEST(ImportacaoVarredura, PastaDoArquivoSemPaiEFora) {
  struct Caso {
    std::string caminho, raiz, pasta;
  };
  for (const Caso& c : std::vector<Caso>{
           {"/c/Contratos/2024/x.pdf", "/c/Contratos", "Contratos/2024"},
           {"/c/Contratos/x.pdf", "/c/Contratos", "Contratos"},
           {"/x.pdf", "/", "/"},
           {"x.pdf", "x.pdf", ""},
           {"/outra/x.pdf", "/c/Contratos", "/outra"},
       }) {
    SCOPED_TRACE(c.caminho);
    ItemVarredura i = item_da_entrada(*es_do_sistema(), "i1", c.caminho, c.raiz);
    EXPECT_EQ(i.pasta, c.pasta);
    EXPECT_EQ(i.tamanho, 0u);  // nothing there: no size, no date
    EXPECT_EQ(i.modificado, "");
  }
}

TEST(ImportacaoVarredura, TipoIgnorado) {
  for (auto [nome, tipo] : std::vector<std::pair<std::string, std::string>>{
           {"b.TXT", "txt"}, {"c", "(sem extensão)"}, {".bashrc", "(sem extensão)"}, {".a.Zip", "zip"},
           {"x.", ""}, {"Foto.ÇÃO", "ção"}, {"a.b.c", "c"}}) {
    EXPECT_EQ(tipo_ignorado(nome), tipo) << nome;
  }
}

TEST(ImportacaoSessao, IdsOrdemELimpar) {
  teste::PastaTemp t;
  for (int i = 1; i <= 11; ++i) escrever(t / ("p" + std::to_string(100 + i) + ".pdf"), "x");
  Varrido v;
  ResultadoVarredura r = v.varrer({t.str()});
  ASSERT_EQ(r.itens.size(), 11u);
  auto itens = v.sessao.itens(*es_do_sistema());
  std::vector<std::string> lidos;
  for (auto& i : itens) lidos.push_back(i.id);
  EXPECT_EQ(lidos, (std::vector<std::string>{"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9", "i10", "i11"}));
  // Items are read again: a file that grew shows its new size.
  escrever(t / "p102.pdf", "maior");
  EXPECT_EQ(v.sessao.itens(*es_do_sistema())[1].tamanho, 5u);

  EXPECT_TRUE(v.sessao.procurar("i7"));
  for (const char* outro : {"i07", "x7", "i7 ", "i", "", "i99"}) EXPECT_FALSE(v.sessao.procurar(outro)) << outro;

  v.sessao.limpar();
  EXPECT_TRUE(v.sessao.itens(*es_do_sistema()).empty());
  EXPECT_FALSE(v.sessao.procurar("i1"));
  r = v.varrer({(t / "p111.pdf").string()});
  EXPECT_EQ(ids(r), std::vector<std::string>{"i1"});
}

TEST(ImportacaoSessao, CompararIds) {
  struct Caso {
    const char *a, *b;
    std::strong_ordering esperado;
  };
  for (const Caso& c : std::vector<Caso>{{"i2", "i10", std::strong_ordering::less},
                                         {"i10", "i10", std::strong_ordering::equal},
                                         {"i18446744073709551615", "i9", std::strong_ordering::greater},
                                         {"iabc", "i0", std::strong_ordering::equal},
                                         {"", "i1", std::strong_ordering::less},
                                         {"ç3", "i2", std::strong_ordering::greater}}) {
    EXPECT_TRUE(comparar_ids_sessao(c.a, c.b) == c.esperado) << c.a << " " << c.b;
  }
}

// As a user that permissions bind: a folder nobody may list is a warning and still counts as listed;
// a PDF nobody may read is found (the scan reads no contents) and its reading fails.
const teste::CorpoComum corpo_sem_permissao = [](const std::vector<std::string>& a) {
  SessaoImportacao sessao;
  ResultadoVarredura r = importar_caminhos(sessao, *es_do_sistema(), {a.at(0), a.at(0) + "/fechada/dentro.pdf"});
  std::vector<std::string> v = {std::to_string(r.itens.size()) + " " + std::to_string(r.pastas)};
  for (auto& aviso : r.avisos) v.push_back(aviso);
  for (auto& i : r.itens) {
    auto lido = ler_da_selecao(sessao, *es_do_sistema(), i.id);
    v.push_back(i.nome + ": " + (lido ? std::string("lido") : lido.erro()));
  }
  return v;
};
[[maybe_unused]] bool filho_sem_permissao = teste::registrar_corpo_comum("importacao-sem-permissao", corpo_sem_permissao);

TEST(ImportacaoVarredura, SemPermissaoComoUsuarioComum) {
  teste::PastaTemp t;
  ::chmod(t.str().c_str(), 0755);
  auto p = t / "c";
  escrever(p / "aberto.pdf", "x");
  escrever(p / "ilegivel.pdf", "x");
  escrever(p / "fechada" / "dentro.pdf", "x");
  ::chmod(p.c_str(), 0755);
  ::chmod((p / "aberto.pdf").c_str(), 0644);
  ::chmod((p / "ilegivel.pdf").c_str(), 0);
  ::chmod((p / "fechada").c_str(), 0);
  auto linhas = teste::rodar_como_usuario_comum("importacao-sem-permissao", corpo_sem_permissao, {p.string()});
  if (!linhas) GTEST_SKIP() << "root não conseguiu largar os privilégios: uma pasta sem permissão continua legível";
  EXPECT_EQ(*linhas, (std::vector<std::string>{
                         "2 2",
                         "Sem permissão para ler " + (p / "fechada").string(),
                         "Não foi possível ler " + (p / "fechada" / "dentro.pdf").string() +
                             ": Permission denied (os error 13)",
                         "aberto.pdf: lido",
                         "ilegivel.pdf: Falha ao ler: Permission denied (os error 13)",
                     }));
}

}  // namespace
}  // namespace zelt
