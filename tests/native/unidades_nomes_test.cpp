// Safe folder names, relative folders on drives, system items and the drive that holds a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoio/unidades_apoio.hpp"
#include "unidades/nomes.hpp"

namespace zelt {
namespace {

TEST(UnidadesNomes, NomeDePastaSeguro) {
  const std::string longo(300, 'x');
  // 200 two-byte "ç" make 400 bytes, which also come back uncut, so no multi-byte character is
  // ever split.
  const std::string acentos_longos = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xC3\xA7";  // ç
    return s;
  }();
  struct {
    std::string entrada, saida;
  } casos[] = {
      {"  Ana & João: 10/05  ", "Ana & João- 10-05"},
      {"...", "Mídia"},
      {".Casamento.", ".Casamento"},
      {"..", "Mídia"},
      {".", "Mídia"},
      {"/", "-"},
      {"../../etc", "..-..-etc"},
      {"a\\b:c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i"},
      {std::string("ab\x01\x1F\tc", 6), "ab---c"},
      {std::string("nul\0x", 5), "nul-x"},
      {"del\x7F", "del\x7F"},                 // U+007F stays
      {"\xE2\x80\x83 Festa \xC2\xA0", "Festa"},  // Unicode spaces trimmed
      {"Festa . . ", "Festa"},
      {"", "Mídia"},
      {"   ", "Mídia"},
      {"\t\n", "--"},  // controls become "-" before the trim
      {"inv\xFFlido", "inv\xEF\xBF\xBDlido"},
      {longo, longo},  // no cut: the destination checks report over-long names
      {acentos_longos, acentos_longos},
  };
  // Each mismatch is reported with its input, since several inputs are blank or contain control
  // bytes.
  for (const auto& c : casos) EXPECT_EQ(nome_de_pasta_seguro(c.entrada), c.saida) << c.entrada;
}

// The join is refused for an empty mount point, an absolute path, a ".." anywhere, or a path that
// is "." or begins with "./". A "." between names, doubled slashes and trailing slashes are
// dropped. Names that merely contain dots, such as ".oculta" or "a..b", are allowed.
TEST(UnidadesNomes, JuntarNaUnidade) {
  struct {
    const char* montagem;
    const char* relativo;
    std::optional<std::string> saida;
  } casos[] = {
      {"/media/X", "Backups/2026", "/media/X/Backups/2026"},
      {"/media/X", "../y", std::nullopt},
      {"", "Backups", std::nullopt},
      {"/media/X", "", "/media/X"},
      {"/media/X", "/etc", std::nullopt},
      {"/media/X", "./a", std::nullopt},
      {"/media/X", ".", std::nullopt},
      {"/media/X", "a/../../b", std::nullopt},
      {"/media/X", "a/./b//c/", "/media/X/a/b/c"},
      {"/media/X/", "a", "/media/X/a"},
      {"/", "home/ana", "/home/ana"},
      {"/media/X", ".oculta/a", "/media/X/.oculta/a"},
      {"/media/X", "a..b", "/media/X/a..b"},
  };
  for (const auto& c : casos) EXPECT_EQ(juntar_na_unidade(c.montagem, c.relativo), c.saida) << c.montagem << " + " << c.relativo;
}

// Some names are ignored at any depth: the "._" prefix and ".DS_Store". Others are ignored only at
// the drive root, such as ".Trashes" and "System Volume Information". Matching is case-sensitive,
// so "$recycle.bin" is kept.
TEST(UnidadesNomes, NomesIgnorados) {
  struct {
    const char* nome;
    bool raiz, ignorado;
  } casos[] = {
      {"._foto.jpg", true, true},        {"._foto.jpg", false, true},        {"._", false, true},
      {"_", true, false},                {".DS_Store", true, true},          {".DS_Store", false, true},
      {".Trashes", true, true},          {".Trashes", false, false},         {".Spotlight-V100", true, true},
      {".fseventsd", true, true},        {".TemporaryItems", true, true},    {".DocumentRevisions-V100", true, true},
      {"System Volume Information", true, true}, {"System Volume Information", false, false},
      {"$RECYCLE.BIN", true, true},      {"$recycle.bin", true, false},      {"DCIM", true, false},
      {".", true, false},                {"", true, false},
  };
  for (const auto& c : casos) EXPECT_EQ(nome_ignorado(c.nome, c.raiz), c.ignorado) << c.nome << " " << c.raiz;
}

// The base must match up to a component boundary; a path outside it comes back unchanged, as
// "/media/XY/a" shows. Invalid UTF-8 in the result is repaired, and the journal variant also turns
// backslashes into slashes.
TEST(UnidadesNomes, CaminhoRelativo) {
  EXPECT_EQ(caminho_relativo("/media/X", "/media/X/DCIM/a.jpg"), "DCIM/a.jpg");
  EXPECT_EQ(caminho_relativo("/media/X", "/media/X"), "");
  EXPECT_EQ(caminho_relativo("/media/X/", "/media/X/a"), "a");
  EXPECT_EQ(caminho_relativo("/media/X", "/media/XY/a"), "/media/XY/a");  // a sibling is not inside
  EXPECT_EQ(caminho_relativo("/", "/a/b"), "a/b");
  EXPECT_EQ(caminho_relativo("/media/X", "/media/X/n\xFF"), "n\xEF\xBF\xBD");
  EXPECT_EQ(caminho_relativo_no_diario("/media/X", "/media/X/a\\b/c"), "a/b/c");
}

TEST(UnidadesNomes, UnidadeDaPasta) {
  teste::PastaTempUnidades t;
  auto unidade = [](std::string id, std::string caminho, std::string montagem, bool conectada = true) {
    Unidade u;
    u.id = std::move(id);
    u.caminho = std::move(caminho);
    u.montagem = std::move(montagem);
    u.conectada = conectada;
    return u;
  };
  std::string pasta = t.pasta("projeto/fotos");
  // The folder is reached through a symlink, so the lookup must resolve it before comparing it
  // with drive paths.
  std::filesystem::create_directory_symlink(pasta, t.str() + "/atalho");
  // All temporary folders share one device: the longest mount point wins, absent drives never do.
  std::vector<Unidade> us = {unidade("curta", t.str(), "/a"), unidade("longa", t.pasta("x"), "/a/b/c"),
                             unidade("ausente", t.str(), "/a/b/c/d/e", false), unidade("empate", t.str(), "/a/b/z")};
  // "ausente" has the longest mount but is disconnected. "empate" has a mount as long as that of
  // "longa" but comes later, and "longa" is the one returned.
  auto u = unidade_da_pasta(t.str() + "/atalho", us);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->id, "longa");
  EXPECT_FALSE(unidade_da_pasta(t.str() + "/nao-existe", us).has_value());
  // A drive on another device does not hold the folder.
  struct stat a {}, b {};
  // This branch runs only when /proc really sits on another device than the temporary folder,
  // since the device is what excludes the drive.
  if (stat("/proc", &a) == 0 && stat(t.str().c_str(), &b) == 0 && a.st_dev != b.st_dev) {
    EXPECT_FALSE(unidade_da_pasta(pasta, {unidade("proc", "/proc", "/proc")}).has_value());
  }
}

}  // namespace
}  // namespace zelt
