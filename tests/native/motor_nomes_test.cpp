// The names each kind of file system takes as one: none on ext4, ASCII letters on FAT as Linux mounts
// it, exFAT's up-case table on exFAT (checked against the table mkfs.exfat writes into a new volume),
// both together where the rules are not known.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apoio/imagem_montada.hpp"
#include "apoio/motor_apoio.hpp"
#include "motor/nomes.hpp"

namespace zelt::motor {
namespace {

namespace fs = std::filesystem;

TEST(MotorNomes, NomesQueCadaSistemaTomaPorUm) {
  using D = DobraDeNomes;
  struct Caso {
    const char* a;
    const char* b;
    bool nenhuma, fat, exfat, ampla;  // whether the two are one name
  } casos[] = {
      {"IMG.JPG", "img.jpg", false, true, true, true},
      {"ΚΑΦΕΣ.MOV", "καφες.MOV", false, false, true, true},   // final sigma
      {"ΣΟΦΙΑ", "σοφια", false, false, true, true},
      {"\u212A.JPG", "k.jpg", false, false, false, true},      // the Kelvin sign: exFAT keeps it apart
      {"\u212A.JPG", "K.JPG", false, false, false, true},
      {"ÉTÉ", "été", false, false, true, true},
      {"ÿ", "Ÿ", false, false, true, true},
      {"ı", "I", false, false, false, false},                 // dotless i
      {"ǅ", "ǆ", false, false, false, true},                  // exFAT's table: ǆ is Ǆ, ǅ stays
      {"x\xff.jpg", "X\xfe.jpg", false, false, false, false},  // not UTF-8: the bytes stay
      {"x\xff.jpg", "X\xff.jpg", false, true, true, true},
      {"Cartão", "Cartão", true, true, true, true},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(nome_dobrado(c.a, D::nenhuma) == nome_dobrado(c.b, D::nenhuma), c.nenhuma);
    EXPECT_EQ(nome_dobrado(c.a, D::fat) == nome_dobrado(c.b, D::fat), c.fat);
    EXPECT_EQ(nome_dobrado(c.a, D::exfat) == nome_dobrado(c.b, D::exfat), c.exfat);
    EXPECT_EQ(nome_dobrado(c.a, D::ampla) == nome_dobrado(c.b, D::ampla), c.ampla);
  }
  // Paths: with a folding, each part without its trailing dots and spaces; without one, as they are.
  EXPECT_EQ(caminho_dobrado("Ana./ΚΑΦΕΣ ./a.b.", D::exfat), caminho_dobrado("ANA/καφες/A.B", D::exfat));
  EXPECT_NE(caminho_dobrado("Ana./x", D::nenhuma), caminho_dobrado("Ana/x", D::nenhuma));
  EXPECT_EQ(caminho_dobrado("Ana./x", D::nenhuma), "Ana./x");
}

// exFAT's default up-case table as mkfs.exfat writes it: the image's boot sector leads to the root
// folder, whose up-case table entry leads to the table, stored with runs of unchanged code units
// written as 0xFFFF and their count.
std::vector<char16_t> tabela_do_mkfs(const std::string& imagem) {
  std::ifstream f(imagem, std::ios::binary);
  std::vector<unsigned char> boot(512);
  f.read(reinterpret_cast<char*>(boot.data()), 512);
  auto u32 = [](const unsigned char* p) { return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; };
  const std::uint64_t setor = std::uint64_t{1} << boot[108], cluster = setor << boot[109];
  const std::uint64_t heap = u32(&boot[88]) * setor;
  auto onde = [&](std::uint32_t c) { return heap + (c - 2) * cluster; };
  std::vector<unsigned char> raiz(cluster);
  f.seekg(static_cast<std::streamoff>(onde(u32(&boot[96]))));
  f.read(reinterpret_cast<char*>(raiz.data()), static_cast<std::streamsize>(cluster));
  std::vector<char16_t> tabela;
  for (std::size_t i = 0; i + 32 <= raiz.size(); i += 32) {
    if (raiz[i] != 0x82) continue;
    std::uint64_t tamanho = 0;
    std::memcpy(&tamanho, &raiz[i + 24], 8);
    std::vector<unsigned char> bruto(tamanho);
    f.seekg(static_cast<std::streamoff>(onde(u32(&raiz[i + 20]))));
    f.read(reinterpret_cast<char*>(bruto.data()), static_cast<std::streamsize>(tamanho));
    for (std::size_t k = 0; k + 1 < bruto.size(); k += 2) {
      const char16_t v = static_cast<char16_t>(bruto[k] | bruto[k + 1] << 8);
      if (v == 0xFFFF && k + 3 < bruto.size()) {
        const unsigned n = bruto[k + 2] | bruto[k + 3] << 8;
        for (unsigned j = 0; j < n; ++j) tabela.push_back(static_cast<char16_t>(tabela.size()));
        k += 2;
      } else {
        tabela.push_back(v);
      }
    }
  }
  return tabela;
}

TEST(MotorNomes, TabelaDoExfatIgualADeUmVolumeNovo) {
  teste::PastaTemporaria p;
  const std::string imagem = (p / "exfat.img").string();
  if (!teste::rodar_comando("truncate -s 8M '" + imagem + "' && mkfs.exfat '" + imagem + "' >/dev/null"))
    GTEST_SKIP() << "mkfs.exfat indisponível";
  const std::vector<char16_t> tabela = tabela_do_mkfs(imagem);
  ASSERT_EQ(tabela.size(), 65536u);
  int diferentes = 0;
  for (std::uint32_t c = 0; c < 65536; ++c)
    if (maiuscula_no_exfat(static_cast<char16_t>(c)) != tabela[c] && ++diferentes <= 10)
      ADD_FAILURE() << std::hex << "U+" << c << ": " << unsigned{maiuscula_no_exfat(static_cast<char16_t>(c))}
                    << " no programa, " << unsigned{tabela[c]} << " no volume";
  EXPECT_EQ(diferentes, 0);
}

}  // namespace
}  // namespace zelt::motor
