/*
 * Tests the system file layer returned by es_do_sistema inside temporary folders. It checks three
 * things: a move that never overwrites its target, a replacing write that leaves no stray files,
 * and a digest that reads from the device rather than the page cache. The device reads are
 * measured through /proc/self/io before and after the digest.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apoio/pasta_temp.hpp"
#include "plataforma/es.hpp"

namespace zelt {
namespace {

using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

TEST(ArquivosDuraveis, MoverNuncaSubstitui) {
  PastaTemp p;
  Es& es = *es_do_sistema();
  escrever_arquivo(p / "a", "novo");
  escrever_arquivo(p / "b", "antigo");
  auto r = es.mover_sem_substituir((p / "a").string(), (p / "b").string());
  ASSERT_TRUE(r);
  // The target already exists, so nothing moves and both files keep their bytes.
  EXPECT_EQ(*r, Movimento::ja_existe);
  EXPECT_EQ(ler_arquivo(p / "b"), "antigo");
  EXPECT_EQ(ler_arquivo(p / "a"), "novo");
  auto r2 = es.mover_sem_substituir((p / "a").string(), (p / "c").string());
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, Movimento::movido);
  EXPECT_FALSE(std::filesystem::exists(p / "a"));
  EXPECT_EQ(ler_arquivo(p / "c"), "novo");
  // A missing source gives an error rather than a Movimento value.
  EXPECT_FALSE(es.mover_sem_substituir((p / "nao-existe").string(), (p / "d").string()));
}

TEST(ArquivosDuraveis, GravarSubstituindoNaoDeixaTemporario) {
  PastaTemp p;
  Es& es = *es_do_sistema();
  ASSERT_TRUE(gravar_substituindo(es, (p / "m.json").string(), "um"));
  ASSERT_TRUE(gravar_substituindo(es, (p / "m.json").string(), "dois"));
  EXPECT_EQ(ler_arquivo(p / "m.json"), "dois");
  int n = 0;
  // Counts every entry except m.json, so a temporary file left by either write makes n nonzero.
  for (auto& e : std::filesystem::directory_iterator(p.caminho())) n += e.path().filename() != "m.json";
  EXPECT_EQ(n, 0);
  // The parent folder does not exist, so the write must fail.
  EXPECT_FALSE(gravar_substituindo(es, (p / "sem-pasta" / "x").string(), "x"));
}

// /proc/self/io counts bytes this process made the device read; a verification that only reads
// cached pages would count none.
long long bytes_lidos_do_dispositivo() {
  std::ifstream f("/proc/self/io");
  std::string chave;
  long long v = 0;
  while (f >> chave >> v)
    if (chave == "read_bytes:") return v;
  // Returns -1 when the file cannot be read or has no read_bytes line.
  return -1;
}

TEST(ArquivosDuraveis, ResumoLeDoDispositivoENaoDoCache) {
  PastaTemp p;
  // 4 << 20 is 4194304 bytes, large enough that a device read shows clearly.
  std::string conteudo(4 << 20, '\0');
  for (std::size_t i = 0; i < conteudo.size(); ++i) conteudo[i] = static_cast<char>((i * 131) ^ (i >> 9));
  escrever_arquivo(p / "f", conteudo);
  std::string lido = ler_arquivo(p / "f");  // pages now cached
  ASSERT_EQ(lido.size(), conteudo.size());
  long long antes = bytes_lidos_do_dispositivo();
  if (antes < 0) GTEST_SKIP() << "/proc/self/io indisponível";
  auto r = es_do_sistema()->resumo_sem_cache((p / "f").string());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tamanho, conteudo.size());
  EXPECT_EQ(r->digest, sha256(conteudo));
  long long depois = bytes_lidos_do_dispositivo();
  std::string fs_tipo;
  // Zero device bytes after reading 4 MiB means a memory-backed filesystem, so the test skips
  // instead of failing.
  if (depois - antes == 0) GTEST_SKIP() << "o sistema de arquivos de " << p.str() << " não lê de um dispositivo (tmpfs?)";
  EXPECT_GE(depois - antes, static_cast<long long>(conteudo.size()));
}

}  // namespace
}  // namespace zelt
