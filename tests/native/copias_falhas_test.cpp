// Every file-system call of a safety copy made to fail in turn (the 1st, the 2nd, … until the copy
// succeeds): a failed copy leaves nothing in the copies folder, nothing is listed, the database goes
// on working; the same for the attachment copies, whose folder never keeps a partial file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "apoio/pasta_temp.hpp"
#include "comum/sha256.hpp"
#include "copias/copia.hpp"
#include "copias/disco.hpp"
#include "copias_apoio.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::Estudio;
using teste::ler_arquivo;

// Fails the call numbered `falhar_em` (from 1) with EIO; every other call is the real one.
class DiscoFalho : public DiscoCopias {
 public:
  int falhar_em = 0;
  int chamadas = 0;

  int criar_pastas(const char* p) override { return falhar() ? -1 : DiscoCopias::criar_pastas(p); }
  int abrir(const char* c, int f, mode_t m) override { return falhar() ? -1 : DiscoCopias::abrir(c, f, m); }
  ssize_t ler(int fd, void* d, std::size_t n) override { return falhar() ? -1 : DiscoCopias::ler(fd, d, n); }
  ssize_t escrever(int fd, const void* d, std::size_t n) override {
    return falhar() ? -1 : DiscoCopias::escrever(fd, d, n);
  }
  int sincronizar(int fd) override { return falhar() ? -1 : DiscoCopias::sincronizar(fd); }
  int descartar_cache(int fd) override { return falhar() ? -1 : DiscoCopias::descartar_cache(fd); }
  int fechar(int fd) override {
    // The descriptor is released even when the call reports a failure, as close does.
    int r = DiscoCopias::fechar(fd);
    return falhar() ? -1 : r;
  }
  int renomear(const char* a, const char* b) override { return falhar() ? -1 : DiscoCopias::renomear(a, b); }
  int mover_sem_substituir(const char* a, const char* b) override {
    return falhar() ? -1 : DiscoCopias::mover_sem_substituir(a, b);
  }
  int remover(const char* c) override { return falhar() ? -1 : DiscoCopias::remover(c); }
  int sincronizar_pasta(const char* p) override { return falhar() ? -1 : DiscoCopias::sincronizar_pasta(p); }
  int examinar(const char* c, struct stat* st) override {
    // A failed lookup means "absent" to its caller; it is counted, not failed, so that the name rule
    // is not confused with a file-system error.
    ++chamadas;
    return DiscoCopias::examinar(c, st);
  }

 private:
  bool falhar() {
    if (++chamadas != falhar_em) return false;
    errno = EIO;
    return true;
  }
};

struct SeamGuard {
  explicit SeamGuard(DiscoCopias* d) { usar_disco_copias(d); }
  ~SeamGuard() { usar_disco_copias(nullptr); }
};

TEST(CopiasFalhaN, CadaChamadaQueFalhaDeixaAPastaLimpa) {
  Estudio e;
  e.gravar_varios(4);
  const Instante t = teste::instante("2026-12-13T18:30:28-03:00");
  int falhas = 0;
  bool todas = false;  // a run in which the numbered call never came: every call has failed once
  for (int n = 1; n < 400 && !todas; ++n) {
    std::error_code ec;
    fs::remove_all(e.copias(), ec);
    DiscoFalho disco;
    disco.falhar_em = n;
    Resultado<Ficha> r = falha(std::string());
    {
      SeamGuard seam(&disco);
      auto g = e.banco->travar();
      ASSERT_TRUE(g);
      OpcoesCopia o;
      o.agora = t;
      r = criar_copia(g->conexao(), e.dados(), MotivoCopia::manual, o);
    }
    todas = disco.chamadas < n;
    if (r) {
      // Only an ignored failure (flushing a folder) lets the copy succeed.
      auto lista = listar_copias(e.copias().string());
      ASSERT_EQ(lista.size(), 1u) << "n=" << n;
      EXPECT_EQ(hex_minusculo(sha256(ler_arquivo(e.copias() / lista[0].arquivo))), lista[0].sha256);
      continue;
    }
    ++falhas;
    // A failed flush of a folder is ignored; every other failure ends the copy and takes its files.
    EXPECT_TRUE(r.erro().starts_with("Erro de arquivo: ")) << "n=" << n << ": " << r.erro();
    EXPECT_TRUE(e.nomes_em_copias().empty()) << "n=" << n << ": " << *e.nomes_em_copias().begin();
    EXPECT_TRUE(listar_copias(e.copias().string()).empty()) << "n=" << n;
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
    DiscoFalho disco;
    disco.falhar_em = n;
    Resultado<AnexosCopiados> r = falha(std::string());
    {
      SeamGuard seam(&disco);
      r = copiar_anexos((p / "cofre").string(), (p / "destino").string());
    }
    todas = disco.chamadas < n;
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
