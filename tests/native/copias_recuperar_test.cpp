// A safety copy put in the place of a studio database that does not open: the damaged file (garbage
// over its header) and SQLite's files beside it kept byte for byte under a new name, the copy opening
// in its place; copies that are not listed, altered after they were made, damaged, or of another
// schema version refused with nothing moved; a taken name skipped; a file system without links; and
// every file call failing in turn, after which the damaged bytes are still there to be found.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <map>

#include "apoio/es_falhas.hpp"
#include "apoio/pasta_temp.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "copias/copia.hpp"
#include "copias/recuperar.hpp"
#include "copias_apoio.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::ler_arquivo;

const Instante kAgora = teste::instante("2026-12-16T09:30:05-03:00");
const std::string kGuardado = "dados.sqlite.danificado-" + formatar_local(kAgora, "%Y%m%d-%H%M%S");

// A studio of three projects with one verified copy, then closed and its header spoiled, SQLite's own
// files beside it as a crash would leave them.
struct Danificado {
  teste::PastaTemp pasta;
  std::string copia;
  std::string garbage;

  Danificado() {
    {
      auto banco = teste::banco_do_estudio(pasta.str());
      auto g = banco->travar();
      for (const char* id : {"p1", "p2", "p3"}) EXPECT_TRUE(gravar_documento(g->conexao(), "casais", id, json{{"id", id}}));
      auto f = criar_copia(*es_do_sistema(), g->conexao(), pasta.str(), MotivoCopia::manual);
      EXPECT_TRUE(f) << f.erro();
      if (f) copia = f->arquivo;
      EXPECT_TRUE(gravar_documento(g->conexao(), "casais", "p4", json{{"id", "p4"}}));
    }
    garbage = ler_arquivo(pasta / "dados.sqlite");
    garbage.replace(0, 100, std::string(100, '\x5a'));
    escrever_arquivo(pasta / "dados.sqlite", garbage);
    EXPECT_FALSE(abrir_banco(pasta.str())) << "the spoiled header must keep the studio from opening";
    // SQLite's files beside it as a crash would leave them (the refused opening made none).
    escrever_arquivo(pasta / "dados.sqlite-wal", "wal do estúdio danificado");
    escrever_arquivo(pasta / "dados.sqlite-shm", "shm");
  }

  fs::path copias() const { return pasta / "copias"; }
  // Every file of the studio folder and its copies folder with its bytes.
  std::map<std::string, std::string> conteudo() const {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(pasta.caminho()))
      if (e.is_regular_file()) m[fs::relative(e.path(), pasta.caminho()).string()] = ler_arquivo(e.path());
    return m;
  }
  std::vector<std::string> projetos() {
    auto c = abrir_banco(pasta.str());
    EXPECT_TRUE(c) << c.erro();
    std::vector<std::string> ids;
    if (!c) return ids;
    auto q = c->preparar("SELECT id FROM documentos WHERE colecao = 'casais' ORDER BY id");
    while (*q->passo()) ids.push_back(q->texto(0));
    return ids;
  }
  // The sidecar rewritten with the copy's digest as it now is, so only the later checks can refuse it.
  void refazer_ficha() {
    auto lista = listar_copias(*es_do_sistema(), copias().string());
    ASSERT_EQ(lista.size(), 1u);
    auto d = sha256_do_arquivo(*es_do_sistema(), (copias() / copia).string());
    ASSERT_TRUE(d);
    lista[0].sha256 = *d;
    ASSERT_TRUE(gravar_ficha(*es_do_sistema(), copias().string(), lista[0]));
  }
};

TEST(RecuperarEstudio, ACopiaTomaOLugarEODanificadoFicaGuardadoComoEstava) {
  Danificado d;
  auto oferecidas = copias_para_recuperar(*es_do_sistema(), d.pasta.str());
  ASSERT_EQ(oferecidas.conferidas.size(), 1u);
  EXPECT_EQ(oferecidas.conferidas[0].arquivo, d.copia);
  EXPECT_TRUE(oferecidas.recusadas.empty());
  auto r = recuperar_estudio(*es_do_sistema(), d.pasta.str(), d.copia, kAgora);
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(r->copia.arquivo, d.copia);
  EXPECT_EQ(r->guardado, kGuardado);
  EXPECT_TRUE(ler_arquivo(d.pasta / kGuardado) == d.garbage);
  EXPECT_EQ(ler_arquivo(d.pasta / (kGuardado + "-wal")), "wal do estúdio danificado");
  EXPECT_EQ(ler_arquivo(d.pasta / (kGuardado + "-shm")), "shm");
  EXPECT_FALSE(fs::exists(d.pasta / "dados.sqlite-wal"));
  EXPECT_FALSE(fs::exists(d.pasta / TEMPORARIO_DA_RECUPERACAO));
  EXPECT_EQ(d.projetos(), (std::vector<std::string>{"p1", "p2", "p3"}));

  // A second restore the same second keeps the first one's names and takes the next free one.
  auto de_novo = recuperar_estudio(*es_do_sistema(), d.pasta.str(), d.copia, kAgora);
  ASSERT_TRUE(de_novo) << de_novo.erro();
  EXPECT_EQ(de_novo->guardado, kGuardado + "-2");
  EXPECT_TRUE(ler_arquivo(d.pasta / kGuardado) == d.garbage);
}

TEST(RecuperarEstudio, CopiaQueNaoServeERecusadaENadaSeMove) {
  struct Caso {
    const char* descricao;
    std::function<std::string(Danificado&)> preparar;  // the name asked for
    std::string erro;
  } casos[] = {
      {"a name that is no listed copy", [](Danificado&) { return std::string("../dados.sqlite"); },
       "Cópia não encontrada na pasta de cópias."},
      {"a copy file with no sidecar", [](Danificado& d) {
         fs::remove(d.copias() / (d.copia + ".json"));
         return d.copia;
       }, "Cópia não encontrada na pasta de cópias."},
      {"a byte of the copy changed after it was made", [](Danificado& d) {
         std::string b = ler_arquivo(d.copias() / d.copia);
         b[b.size() / 2] ^= 1;
         escrever_arquivo(d.copias() / d.copia, b);
         return d.copia;
       }, "A cópia não confere com o SHA-256 registrado. Nada foi restaurado."},
      {"a copy with spoiled pages", [](Danificado& d) {
         std::string b = ler_arquivo(d.copias() / d.copia);
         for (std::size_t i = 4096 + 8; i < 4096 + 200 && i < b.size(); ++i) b[i] = '\x7f';
         escrever_arquivo(d.copias() / d.copia, b);
         d.refazer_ficha();
         return d.copia;
       }, "A cópia falhou na conferência de integridade"},
      {"a copy of another schema version", [](Danificado& d) {
         std::string b = ler_arquivo(d.copias() / d.copia);
         b[63] = 7;  // user_version, the header's big-endian 32 bits at offset 60
         escrever_arquivo(d.copias() / d.copia, b);
         d.refazer_ficha();
         return d.copia;
       }, "A cópia é de outra versão do banco (7 ≠ 1). Nada foi restaurado."},
  };
  for (auto& c : casos) {
    Danificado d;
    std::string nome = c.preparar(d);
    auto antes = d.conteudo();
    // The failure box offers what the restore would take: a damaged listed copy is among the refused,
    // with the restore's own text, and never offered.
    auto oferecidas = copias_para_recuperar(*es_do_sistema(), d.pasta.str());
    const bool listada_danificada = nome == d.copia && fs::exists(d.copias() / (d.copia + ".json"));
    EXPECT_EQ(oferecidas.conferidas.size(), listada_danificada || nome == d.copia ? 0u : 1u) << c.descricao;
    ASSERT_EQ(oferecidas.recusadas.size(), listada_danificada ? 1u : 0u) << c.descricao;
    if (listada_danificada) {
      EXPECT_EQ(oferecidas.recusadas[0].erro.rfind(c.erro, 0), 0u) << oferecidas.recusadas[0].erro;
    }
    auto r = recuperar_estudio(*es_do_sistema(), d.pasta.str(), nome, kAgora);
    ASSERT_FALSE(r) << c.descricao;
    EXPECT_EQ(r.erro().rfind(c.erro, 0), 0u) << c.descricao << ": " << r.erro();
    EXPECT_TRUE(r.erro().ends_with(" O arquivo do estúdio continua em dados.sqlite, sem mudança.")) << r.erro();
    EXPECT_TRUE(d.conteudo() == antes) << c.descricao << ": something moved";
  }
}

TEST(RecuperarEstudio, NomeTomadoNaoESubstituido) {
  Danificado d;
  escrever_arquivo(d.pasta / (kGuardado + "-journal"), "de outra vez");
  auto r = recuperar_estudio(*es_do_sistema(), d.pasta.str(), d.copia, kAgora);
  ASSERT_TRUE(r) << r.erro();
  EXPECT_EQ(r->guardado, kGuardado + "-2");
  EXPECT_EQ(ler_arquivo(d.pasta / (kGuardado + "-journal")), "de outra vez");
  EXPECT_TRUE(ler_arquivo(d.pasta / (kGuardado + "-2")) == d.garbage);
}

TEST(RecuperarEstudio, SistemaSemLinksMoveODanificado) {
  Danificado d;
  auto es = std::make_shared<EsComFalhas>();
  es->sem_mover_exclusivo();
  auto r = recuperar_estudio(*es, d.pasta.str(), d.copia, kAgora);
  ASSERT_TRUE(r) << r.erro();
  EXPECT_TRUE(ler_arquivo(d.pasta / kGuardado) == d.garbage);
  EXPECT_EQ(ler_arquivo(d.pasta / (kGuardado + "-wal")), "wal do estúdio danificado");
  EXPECT_EQ(d.projetos(), (std::vector<std::string>{"p1", "p2", "p3"}));
}

// Each file call in turn fails: every time the damaged bytes are at dados.sqlite or at the name the
// text gives, dados.sqlite is either the damaged file or the whole copy, and no temporary file stays.
TEST(RecuperarEstudio, CadaChamadaQueFalhaDeixaODanificadoAchavel) {
  for (bool sem_links : {false, true}) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 400) << "the restore never completed";
      Danificado d;
      auto es = std::make_shared<EsComFalhas>();
      if (sem_links) es->sem_mover_exclusivo();
      bool falhou = false;
      es->falhar(RegraDeFalha{.op = OpEs::qualquer, .trecho = "", .enesima = n, .antes = [&] { falhou = true; }});
      auto r = recuperar_estudio(*es, d.pasta.str(), d.copia, kAgora);
      SCOPED_TRACE(std::to_string(n) + (sem_links ? " sem links: " : ": ") + (r ? "ok" : r.erro()));
      std::string agora_banco = ler_arquivo(d.pasta / "dados.sqlite");
      const std::string copia = ler_arquivo(d.copias() / d.copia);
      EXPECT_FALSE(fs::exists(d.pasta / TEMPORARIO_DA_RECUPERACAO));
      if (r) {
        // A failure the restore may pass over (the removal of a leftover that is not there).
        EXPECT_TRUE(agora_banco == copia);
        EXPECT_TRUE(ler_arquivo(d.pasta / r->guardado) == d.garbage);
        if (!falhou) {
          EXPECT_GT(n, 10) << "the failures never reached the moves";
          break;
        }
      } else if (agora_banco == d.garbage) {
        EXPECT_NE(r.erro().find("continua em dados.sqlite"), std::string::npos);
      } else if (agora_banco == copia) {
        EXPECT_NE(r.erro().find("A cópia foi posta no lugar"), std::string::npos);
        EXPECT_TRUE(ler_arquivo(d.pasta / kGuardado) == d.garbage);
      } else {
        ASSERT_FALSE(fs::exists(d.pasta / "dados.sqlite"));
        EXPECT_NE(r.erro().find("guardado como " + kGuardado), std::string::npos);
        EXPECT_TRUE(ler_arquivo(d.pasta / kGuardado) == d.garbage);
      }
    }
  }
}

TEST(RecuperarEstudio, TemporarioDeUmaRecuperacaoInterrompidaSaiNaAbertura) {
  teste::PastaTemp pasta;
  escrever_arquivo(pasta / TEMPORARIO_DA_RECUPERACAO, "metade de uma cópia");
  EXPECT_EQ(remover_restos_de_copias(*es_do_sistema(), pasta.str()), 1u);
  EXPECT_FALSE(fs::exists(pasta / TEMPORARIO_DA_RECUPERACAO));
}

}  // namespace
}  // namespace zelt
