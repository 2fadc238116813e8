/*
 * Tests the medium walk ler_conteudo and its name helpers. Each test builds a real tree under a
 * temporary folder and walks it through the system file seam, with nome_ignorado deciding system
 * items. The returned LeituraMidia is then checked for counts, bytes, system items, forbidden
 * names, case pairs per destination folding, longest path and name, large files and unreadable
 * entries. LeiturasDeMidia is tested as a cache keyed by drive id and path, with an injected clock
 * and an occupy/release hook. One test reruns the walk in a child process as an unprivileged user
 * so permission bits take effect.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "apoio/motor_apoio.hpp"
#include "unidades/nomes.hpp"
#include "unidades/operacoes.hpp"
#include "motor/leitura.hpp"
#include "unidades/midias.hpp"
#include "motor/nomes.hpp"

namespace zelt::motor {
namespace {

using teste::escrever;
using teste::PastaTemporaria;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Adapts nome_ignorado into the EhItemDoSistema callback. The second argument says whether the
// name sits directly at the root, which changes the answer for .Trashes.
EhItemDoSistema regra() { return [](std::string_view n, bool raiz) { return nome_ignorado(n, raiz); }; }

TEST(MotorLeitura, ContagensItensDoSistemaLinksENomes) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / "._IMG_0001.JPG", "xx");
  escrever(raiz / ".DS_Store", "abc");
  escrever(raiz / ".Trashes" / "apagado.jpg", "12345");  // system folder at the root: not entered
  escrever(raiz / "DCIM" / ".DS_Store", "a");
  escrever(raiz / "DCIM" / "._IMG_0002.JPG", "a");
  escrever(raiz / "DCIM" / ".Trashes" / "foto.jpg", "1234");  // below the root: an ordinary folder
  escrever(raiz / "DCIM" / "IMG.JPG", "123");
  escrever(raiz / "DCIM" / "img.jpg", "12");
  escrever(raiz / "DCIM" / "Img.jpg", "1");
  escrever(raiz / "DCIM" / "a:b.jpg", "");
  escrever(raiz / "fim ", "");
  escrever(raiz / "ação.jpg", "");
  escrever(raiz / "IMG.JPG", "");  // same name as in DCIM, other folder: no pair
  escrever(raiz / "grande" / "x.mov", "");
  // A folder symlink and a FIFO count neither as files nor as folders and are not listed as
  // unreadable, per the counts below.
  fs::create_directory_symlink(raiz / "DCIM", raiz / "atalho");
  ASSERT_EQ(mkfifo((raiz / "cano").c_str(), 0600), 0);

  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", raiz.string(), regra());
  EXPECT_EQ(l.origem, "v-1");
  EXPECT_EQ(l.arquivos, 9u);  // DCIM: foto, IMG, img, Img, a:b; root: fim, ação, IMG; grande/x.mov
  EXPECT_EQ(l.pastas, 3u);    // DCIM, DCIM/.Trashes, grande
  // 4 + 3 + 2 + 1: only foto, IMG, img and Img have content. System items' bytes go to do_sistema
  // instead.
  EXPECT_EQ(l.bytes, 4u + 3 + 2 + 1);
  auto sistema = l.do_sistema;
  std::sort(sistema.begin(), sistema.end());
  // The root .Trashes is listed with size 0 and is not walked, so apagado.jpg counts nowhere.
  EXPECT_EQ(sistema, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {".DS_Store", 3}, {".Trashes", 0}, {"._IMG_0001.JPG", 2}, {"DCIM/.DS_Store", 1},
                         {"DCIM/._IMG_0002.JPG", 1}}));
  EXPECT_TRUE(l.ilegiveis.empty());
  // Two forbidden names: one holds a colon, one ends in a space.
  EXPECT_EQ(l.nomes_proibidos, 2u);
  auto nomes = l.exemplos_nomes;
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"DCIM/a:b.jpg", "fim "}));
  // IMG.JPG, img.jpg and Img.jpg give two pairs under every destination folding, with examples
  // joined by ' ↔ '. The root IMG.JPG pairs with nothing, since pairs are found per folder.
  for (DobraDeNomes d : DOBRAS_DE_DESTINO) {  // three names differing in ASCII case only
    EXPECT_EQ(l.pares[d].pares, 2u);
    ASSERT_EQ(l.pares[d].exemplos.size(), 2u);
    for (auto& par : l.pares[d].exemplos) EXPECT_NE(par.find(" ↔ "), std::string::npos) << par;
  }
  EXPECT_EQ(l.maior_caminho, std::string("DCIM/.Trashes/foto.jpg").size());
  // ._IMG_0001.JPG and .DS_Store are longer but are system items, so they do not count.
  // DCIM/.Trashes is an ordinary folder and does.
  EXPECT_EQ(l.maior_nome, std::string(".Trashes").size());
  // Names beyond ASCII, for a destination to try: each once, with its first item.
  EXPECT_EQ(l.nomes_fora_do_ascii, (std::vector<std::pair<std::string, std::string>>{{"ação.jpg", "ação.jpg"}}));
}

// Each raw name maps to a display form and to a length in UTF-16 code units, e.g. a, one
// replacement and b give 3.
TEST(MotorLeitura, FormasDeExibicaoComprimentoEMinusculasDeNomes) {
  struct Caso {
    const char* bytes;
    const char* exibido;
    std::uint64_t utf16;
  } casos[] = {
      {"foto.jpg", "foto.jpg", 8},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b", 3},
      {"\xe2\x82", "\xEF\xBF\xBD", 1},                     // a cut sequence is one replacement
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},  // a surrogate is not UTF-8
      {"\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb7", 2},           // outside the BMP: two code units
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},           // overlong
  };
  for (auto& c : casos) {
    EXPECT_EQ(texto_exibivel(c.bytes), c.exibido) << c.bytes;
    EXPECT_EQ(unidades_utf16(c.bytes), c.utf16) << c.bytes;
  }
  // Letters beyond ASCII are lowered too.
  EXPECT_EQ(minusculas("IMG_ÉÇ.JPG"), "img_éç.jpg");
  // Raw bytes pass through minusculas unchanged: names differing in such a byte stay different,
  // while the ASCII letter beside them is still lowered.
  EXPECT_NE(minusculas("A\xff"), minusculas("a\xfe"));
  EXPECT_EQ(minusculas("A\xff"), minusculas("a\xff"));
  // Only the empty name, . , .. and names holding a slash are rejected; dot runs, backslashes and
  // raw bytes are accepted.
  for (const char* n : {"", ".", "..", "a/b"}) EXPECT_FALSE(nome_de_componente_valido(n)) << n;
  for (const char* n : {"...", "..\\", "a\\b", ".x", "\xff"}) EXPECT_TRUE(nome_de_componente_valido(n)) << n;
}

TEST(MotorLeitura, RegrasDeNomesProibidos) {
  // Forbidden: a colon, backslash, quote, * < > ? or |, a byte below 0x20, or a trailing space or
  // dot. Non-ASCII letters and 0x7f are allowed.
  for (const char* n : {"a:b", "fim ", "fim.", "a\\b", "a\"b", "a*b", "a<b", "a>b", "a?b", "a|b", "a\x01z", "a\x1f"})
    EXPECT_TRUE(nome_proibido(n)) << n;
  for (const char* n : {"ação.jpg", ".oculto", "a.b", "a b", "\x7f", "日本"}) EXPECT_FALSE(nome_proibido(n)) << n;
}

// Sparse files made with truncate reach TAMANHO_GRANDE without writing data. One byte under the
// limit is not large, so 52 of the 53 files count, and only LIMITE_DE_EXEMPLOS of them are kept as
// examples.
TEST(MotorLeitura, ArquivosGrandesPeloLimiteDe4GiBComExemplosLimitados) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  fs::create_directories(raiz);
  auto esparso = [](const fs::path& c, std::uint64_t n) {
    escrever(c);
    ASSERT_EQ(::truncate(c.c_str(), static_cast<off_t>(n)), 0);
  };
  esparso(raiz / "quase.mov", TAMANHO_GRANDE - 1);
  for (int i = 0; i < 52; ++i) esparso(raiz / ("g" + std::to_string(i) + ".mov"), TAMANHO_GRANDE);
  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", raiz.string(), regra());
  EXPECT_EQ(l.arquivos, 53u);
  EXPECT_EQ(l.arquivos_grandes, 52u);
  EXPECT_EQ(l.exemplos_grandes.size(), LIMITE_DE_EXEMPLOS);
  for (auto& [rel, n] : l.exemplos_grandes) {
    EXPECT_NE(rel, "quase.mov");
    EXPECT_EQ(n, TAMANHO_GRANDE);
  }
  EXPECT_EQ(l.bytes, 52 * TAMANHO_GRANDE + TAMANHO_GRANDE - 1);
}

// Folders nest 66 deep. The walk counts levels 1 to 65 but does not enter the 65th, which it
// reports as unreadable with the suffix (profundidade máxima), so fundo.jpg is never seen.
TEST(MotorLeitura, PastaAlemDaProfundidadeMaximaEIlegivelEContada) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  fs::path c = raiz;
  std::string rel65;
  for (int nivel = 1; nivel <= 66; ++nivel) {
    c /= "a";
    // rel65 is the relative path of the 65th level: a, then /a for each further level up to 65.
    rel65 += nivel <= 65 ? (nivel > 1 ? "/a" : "a") : "";
  }
  fs::create_directories(c);
  escrever(c / "fundo.jpg");
  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", raiz.string(), regra());
  EXPECT_EQ(l.pastas, 65u);  // levels 1 to 65; level 66 is inside the unread one
  EXPECT_EQ(l.arquivos, 0u);
  EXPECT_EQ(l.ilegiveis, std::vector<std::string>{rel65 + " (profundidade máxima)"});
}

TEST(MotorLeitura, RaizAusenteDaUmItemIlegivelVazio) {
  PastaTemporaria p;
  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", (p / "sumiu").string(), regra());
  EXPECT_EQ(l.arquivos, 0u);
  // A missing root gives a single unreadable entry with the empty relative path, which stands for
  // the root itself.
  EXPECT_EQ(l.ilegiveis, std::vector<std::string>{""});
}

TEST(MotorLeitura, NomesForaDeUtf8AparecemNaFormaDeExibicaoESemFundir) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / "x\xff.jpg", "1");
  escrever(raiz / "X\xfe.jpg", "22");
  escrever(raiz / "\xc3\xa9t\xc3\xa9", "");    // été
  escrever(raiz / "\xc3\x89T\xc3\x89", "");    // ÉTÉ: a case pair
  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", raiz.string(), regra());
  EXPECT_EQ(l.arquivos, 4u);
  // 1 + 2 bytes; the two accented names are empty files.
  EXPECT_EQ(l.bytes, 3u);
  // A pair where the destination folds more than ASCII letters.
  EXPECT_EQ(l.pares[DobraDeNomes::exfat].pares, 1u);
  EXPECT_EQ(l.pares[DobraDeNomes::ampla].pares, 1u);
  EXPECT_EQ(l.pares.count(DobraDeNomes::fat), 0u);
  EXPECT_EQ(l.maior_nome, 6u);  // "x\ufffd.jpg"
  EXPECT_EQ(texto_exibivel("x\xff.jpg"), "x\xEF\xBF\xBD.jpg");
  // Tried by a destination as stored; shown in their display form.
  auto fora = l.nomes_fora_do_ascii;
  std::sort(fora.begin(), fora.end());
  EXPECT_EQ(fora, (std::vector<std::pair<std::string, std::string>>{{"X\xfe.jpg", "X\xEF\xBF\xBD.jpg"},
                                                                    {"x\xff.jpg", "x\xEF\xBF\xBD.jpg"},
                                                                    {"\xc3\x89T\xc3\x89", "\xc3\x89T\xc3\x89"},
                                                                    {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}}));
}

// The longest name counted both ways: a destination may limit either.
TEST(MotorLeitura, MaiorNomeEmUnidadesEEmBytes) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7", "");  // 7 letters, 14 bytes
  escrever(raiz / "abcdefghij", "");
  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", raiz.string(), regra());
  // maior_nome takes 10 from abcdefghij over the other name's 7, while maior_nome_bytes takes 14
  // from the other name.
  EXPECT_EQ(l.maior_nome, 10u);
  EXPECT_EQ(l.maior_nome_bytes, 14u);
}

// Reading a tree with a folder and a file nobody may read, as a user without privileges.
const teste::CorpoComum corpo_ilegivel = [](const std::vector<std::string>& a) {
  // Output is the file and folder counts on one line, then each unreadable relative path, so the
  // parent can compare the child's lines.
  LeituraMidia l = ler_conteudo(*es_do_sistema(), "v-1", a.at(0), regra());
  std::vector<std::string> v = {std::to_string(l.arquivos) + " " + std::to_string(l.pastas)};
  for (auto& i : l.ilegiveis) v.push_back(i);
  return v;
};
[[maybe_unused]] bool filho_ilegivel = teste::registrar_corpo_comum("motor-leitura-ilegivel", corpo_ilegivel);

TEST(MotorLeitura, PastaSemPermissaoEIlegivel) {
  PastaTemporaria p;
  ::chmod(p.caminho().c_str(), 0755);
  auto raiz = p / "cartao";
  escrever(raiz / "ok.jpg", "1");
  escrever(raiz / "fechada" / "dentro.jpg", "1");
  escrever(raiz / "aberta" / "fechado.jpg", "1");  // metadata is readable: the reading counts it
  ::chmod((raiz / "fechada").c_str(), 0);
  ::chmod((raiz / "aberta" / "fechado.jpg").c_str(), 0);
  // fechada has its permissions cleared and fechado.jpg too. As a plain user, ok.jpg and
  // fechado.jpg count as files and fechada and aberta as folders, and only fechada is unreadable.
  // If privileges cannot be dropped, the test is skipped.
  auto linhas = teste::rodar_como_usuario_comum("motor-leitura-ilegivel", corpo_ilegivel, {raiz.string()});
  if (!linhas) GTEST_SKIP() << "root não conseguiu largar os privilégios: uma pasta sem permissão continua legível";
  EXPECT_EQ(*linhas, (std::vector<std::string>{"2 2", "fechada"}));
}

TEST(MotorLeitura, CacheDe599SegundosPorUnidadeECaminho) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / "a.jpg", "1");
  auto agora = std::chrono::steady_clock::time_point(1000s);
  int ocupadas = 0, livres = 0;
  std::vector<std::string> ocupadas_ids;
  // The third argument is called with the drive id when a walk starts and returns the callback run
  // when it ends; ocupadas counts walks and livres counts their ends.
  LeiturasDeMidia cache(
      regra(), [&] { return agora; },
      [&](const std::string& id) {
        ++ocupadas;
        ocupadas_ids.push_back(id);
        return [&] { ++livres; };
      });
  EXPECT_EQ(cache.ler(*es_do_sistema(), "v-1", raiz.string()).arquivos, 1u);
  EXPECT_EQ(ocupadas, 1);
  EXPECT_EQ(livres, 1);
  escrever(raiz / "b.jpg", "1");
  agora += 599s + 999ms;  // 599 whole seconds: still the first reading, nothing registered
  EXPECT_EQ(cache.ler(*es_do_sistema(), "v-1", raiz.string()).arquivos, 1u);
  EXPECT_EQ(ocupadas, 1);
  // The same drive mounted elsewhere is walked again.
  auto outra = p / "outra";
  fs::create_directory_symlink(raiz, outra);
  // The key includes the path: v-1 at another path walks again and sees b.jpg.
  EXPECT_EQ(cache.ler(*es_do_sistema(), "v-1", outra.string()).arquivos, 2u);
  EXPECT_EQ(ocupadas, 2);
  // Another drive has its own entry.
  EXPECT_EQ(cache.ler(*es_do_sistema(), "v-2", raiz.string()).arquivos, 2u);
  EXPECT_EQ(ocupadas, 3);
  // Only walks register, with each walk's drive id, in order.
  EXPECT_EQ(ocupadas_ids, (std::vector<std::string>{"v-1", "v-1", "v-2"}));
  escrever(raiz / "c.jpg", "1");
  agora += 600s;
  // 599.999 s + 600 s after v-2's walk its entry has expired, so c.jpg is seen.
  EXPECT_EQ(cache.ler(*es_do_sistema(), "v-2", raiz.string()).arquivos, 3u);
  EXPECT_EQ(ocupadas, 4);
  // Every walk's release ran, four in all.
  EXPECT_EQ(livres, 4);
}

}  // namespace
}  // namespace zelt::motor

namespace zelt::motor {
namespace {

TEST(MotorLeitura, LeituraDaUnidadePeloCacheDoProgramaSemOperacaoPendente) {
  PastaTemporaria p;
  auto raiz = p / "cartao";
  escrever(raiz / ".DS_Store", "x");
  escrever(raiz / "DCIM" / "a.jpg", "12");
  Unidade u;
  u.id = "v-" + p.caminho().filename().string();  // an id no other test reads
  u.caminho = raiz.string();
  RelogioDoSistema relogio;
  OperacoesEmUnidades operacoes(relogio);
  LeiturasDeMidia leituras(relogio, operacoes);
  // ler_midia reads through the program's cache with its own system rule, which files .DS_Store
  // under do_sistema, and leaves no operation registered on the drive afterwards.
  LeituraMidia l = ler_midia(leituras, *es_do_sistema(), u);
  EXPECT_EQ(l.arquivos, 1u);
  EXPECT_EQ(l.do_sistema.size(), 1u);
  EXPECT_TRUE(operacoes.da_unidade(u.id).empty());
  escrever(raiz / "DCIM" / "b.jpg", "1");
  EXPECT_EQ(ler_midia(leituras, *es_do_sistema(), u).arquivos, 1u);  // the same reading, within 599 s
}

TEST(MotorLeitura, ApelidoDaMidia) {
  Unidade u;
  u.id = "v-1";
  u.nome_volume = "EOS_DIGITAL";
  // v-0 always carries an apelido, so any result other than v-1's own shows that only v-1's
  // document is read.
  auto docs = [](json v) { return DocumentosMidias{{"v-0", json{{"apelido", "Outra"}}}, {"v-1", std::move(v)}}; };
  struct Caso {
    DocumentosMidias midias;
    const char* esperado;
  } casos[] = {
      {docs(json{{"apelido", "  Câmera A: 1  "}}), "Câmera A- 1"},
      {docs(json{{"apelido", " \t "}}), "EOS_DIGITAL"},
      {docs(json{{"apelido", 3}}), "EOS_DIGITAL"},
      {docs(json{{"funcao", "origem"}}), "EOS_DIGITAL"},
      {docs(json::array()), "EOS_DIGITAL"},
      {{}, "EOS_DIGITAL"},
  };
  // A nickname is trimmed and its colon becomes a hyphen. A blank, non-string, missing or
  // non-object entry falls back to the volume name.
  for (auto& c : casos) EXPECT_EQ(apelido_da_midia(u, c.midias), c.esperado);
  u.nome_volume = "";
  // With no volume name either, the fallback is Mídia.
  EXPECT_EQ(apelido_da_midia(u, {}), "Mídia");
}

}  // namespace
}  // namespace zelt::motor
