// Every file-system call of a safety copy made to fail in turn (the 1st, the 2nd, … until the copy
// succeeds): a failed copy leaves nothing in the copies folder, nothing is listed, the database goes
// on working; the same for the attachment copies, whose folder never keeps a partial file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "apoio/es_falhas.hpp"
#include "apoio/pasta_temp.hpp"
#include "comum/sha256.hpp"
#include "copias/copia.hpp"
#include "copias_apoio.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::Estudio;
using teste::ler_arquivo;

// Fails the call numbered `n` (from 1) of the seam with EIO. Lookups are counted out: a failed lookup
// means "absent" to its caller, so failing it would test the name rule, not an error path.
RegraDeFalha falhar_a_chamada(int n) {
  RegraDeFalha r;
  r.op = OpEs::qualquer;
  r.enesima = n;
  r.numero = EIO;
  r.exceto = {OpEs::metadados};
  return r;
}

TEST(CopiasFalhaN, CadaChamadaQueFalhaDeixaAPastaLimpa) {
  Estudio e;
  e.gravar_varios(4);
  const Instante t = teste::instante("2026-12-13T18:30:28-03:00");
  int falhas = 0;
  bool todas = false;  // a run in which the numbered call never came: every call has failed once
  for (int n = 1; n < 400 && !todas; ++n) {
    std::error_code ec;
    fs::remove_all(e.copias(), ec);
    EsComFalhas es;
    es.falhar(falhar_a_chamada(n));
    Resultado<Ficha> r = falha(std::string());
    {
      auto g = e.banco->travar();
      ASSERT_TRUE(g);
      OpcoesCopia o;
      o.agora = t;
      r = criar_copia(es, g->conexao(), e.dados(), MotivoCopia::manual, o);
    }
    todas = es.falhas_injetadas().empty();
    if (r) {
      // Only an ignored failure (flushing a folder) lets the copy succeed.
      auto lista = listar_copias(*es_do_sistema(), e.copias().string());
      ASSERT_EQ(lista.size(), 1u) << "n=" << n;
      EXPECT_EQ(hex_minusculo(sha256(ler_arquivo(e.copias() / lista[0].arquivo))), lista[0].sha256);
      continue;
    }
    ++falhas;
    // A failed flush of a folder is ignored; every other failure ends the copy and takes its files.
    EXPECT_TRUE(r.erro().starts_with("Erro de arquivo: ")) << "n=" << n << ": " << r.erro();
    EXPECT_TRUE(e.nomes_em_copias().empty()) << "n=" << n << ": " << *e.nomes_em_copias().begin();
    EXPECT_TRUE(listar_copias(*es_do_sistema(), e.copias().string()).empty()) << "n=" << n;
    EXPECT_EQ(e.consultar("SELECT count(*) FROM documentos"), 4) << "n=" << n;
  }
  EXPECT_TRUE(todas);
  EXPECT_GT(falhas, 10);
}

TEST(CopiasFalhaN, AnexosNuncaFicamPelaMetade) {
  teste::PastaTemp p;
  fs::create_directories(p / "cofre");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    std::string conteudo = "anexo " + std::to_string(i) + std::string(3000, 'x');
    ids.push_back(hex_minusculo(sha256(conteudo)));
    escrever_arquivo(p / "cofre" / ids.back(), conteudo);
  }
  bool todas = false;
  for (int n = 1; n < 400 && !todas; ++n) {
    std::error_code ec;
    fs::remove_all(p / "destino", ec);
    EsComFalhas es;
    es.falhar(falhar_a_chamada(n));
    Resultado<AnexosCopiados> r = copiar_anexos(es, (p / "cofre").string(), (p / "destino").string());
    todas = es.falhas_injetadas().empty();
    if (todas) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->novos, 3u);
    }
    for (auto& x : fs::directory_iterator(p / "destino", ec)) {
      const std::string nome = x.path().filename().string();
      EXPECT_EQ(hex_minusculo(sha256(ler_arquivo(x.path()))), nome) << "n=" << n << ": " << nome;
    }
  }
  EXPECT_TRUE(todas);
}

}  // namespace
}  // namespace zelt
