// The copy worker on temporary folders standing for a card and its destination drives, with the
// fault-injecting file seam: read once, written everywhere, verified from the device, every failure
// recorded where it belongs, and the manifests exactly as the format says.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>

#include "apoio/motor_copia_apoio.hpp"
#include "motor/pista.hpp"
#include "comum/json.hpp"
#include "comum/sha256.hpp"

namespace zelt::motor {
namespace {

using teste::Cena;
using teste::ComEsFalhas;
using teste::ler;
using teste::temporarios;

std::string sha(const std::string& s) { return hex_minusculo(sha256(s)); }

long long lidos_do_dispositivo() {
  std::ifstream f("/proc/self/io");
  std::string k;
  long long v = 0;
  while (f >> k >> v)
    if (k == "read_bytes:") return v;
  return -1;
}

std::string bloco(std::size_t n, int semente) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + semente * 7) ^ (i >> 11));
  return s;
}

TEST(MotorCopiaTrabalhador, CaminhoFelizComUmDoisETresDestinos) {
  for (int n = 1; n <= 3; ++n) {
    Cena c;
    const std::string grande = bloco(3 << 20, n);
    c.arquivo("DCIM/100EOS/IMG_0001.CR3", grande);
    c.arquivo("DCIM/100EOS/vazio.txt", "");
    c.arquivo("MISC/nota.xml", "<a/>");
    c.criar(n);
    ComEsFalhas f(c);
    long long antes = lidos_do_dispositivo();
    c.rodar();
    long long depois = lidos_do_dispositivo();

    for (auto& l : c.estados()) EXPECT_TRUE(l.ends_with("=verificado")) << l;
    std::int64_t total = static_cast<std::int64_t>(grande.size()) + 4;
    // The source is read once, whatever the number of destinations; each copy is re-read once.
    EXPECT_EQ(f.es->bytes_lidos((c.cartao).string()), static_cast<std::uint64_t>(total)) << n;
    EXPECT_EQ(f.es->chamadas(OpEs::resumo), 3 * n);
    EXPECT_EQ(teste::valor(*c.diario, "SELECT COUNT(*) FROM arquivos WHERE sha IS NOT NULL"), "3");
    for (int d = 1; d <= n; ++d) {
      EXPECT_EQ(ler(c.copia(d, "DCIM/100EOS/IMG_0001.CR3")), grande);
      EXPECT_EQ(ler(c.copia(d, "DCIM/100EOS/vazio.txt")), "");
      struct stat st;
      ASSERT_EQ(::stat(c.copia(d, "MISC/nota.xml").c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
      EXPECT_EQ(st.st_mtim.tv_nsec, 123'000'000);
      EXPECT_TRUE(temporarios(c.discos[d - 1]).empty());

      // The checksum manifest, byte for byte, and the checksum tool agrees from the project folder.
      auto m = c.projeto(d) / ".raruziv-backup" / (c.midia.id_midia + ".sha256");
      EXPECT_EQ(ler(m), sha(grande) + "  Cartão A/DCIM/100EOS/IMG_0001.CR3\n" + sha("") +
                            "  Cartão A/DCIM/100EOS/vazio.txt\n" + sha("<a/>") + "  Cartão A/MISC/nota.xml\n");
      std::string cmd = "cd '" + c.projeto(d).string() + "' && sha256sum -c --quiet '.raruziv-backup/" +
                        c.midia.id_midia + ".sha256' >/dev/null 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    if (antes >= 0 && depois - antes > 0) {
      // Every copy was read back from the device, not from the pages the writers had just filled.
      EXPECT_GE(depois - antes, static_cast<long long>(n) * static_cast<long long>(grande.size())) << n;
    }
  }
}

TEST(MotorCopiaTrabalhador, ManifestoJsonExato) {
  Cena c;
  c.arquivo("b.jpg", "bb");
  c.arquivo("a/é.jpg", "a");
  c.criar(1, "");  // no nickname: the folder is the volume name's safe form
  c.rodar();
  auto js = ler(c.projeto(1) / ".raruziv-backup" / (c.midia.id_midia + ".json"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(js, m, std::regex("\"conferido_em\": \"([^\"]+)\"")));
  std::string esperado = std::string("{\n") +
      "  \"algoritmo\": \"SHA-256\",\n"
      "  \"apelido\": \"\",\n"
      "  \"arquivos\": 2,\n"
      "  \"bytes\": 3,\n"
      "  \"caminhos_relativos_a\": \"pasta do projeto\",\n"
      "  \"conferido_em\": \"" + m[1].str() + "\",\n"
      "  \"id_midia\": \"" + c.midia.id_midia + "\",\n"
      "  \"itens\": [\n"
      "    {\n"
      "      \"bytes\": 1,\n"
      "      \"rel\": \"a/é.jpg\",\n"
      "      \"sha256\": \"" + sha("a") + "\"\n"
      "    },\n"
      "    {\n"
      "      \"bytes\": 2,\n"
      "      \"rel\": \"b.jpg\",\n"
      "      \"sha256\": \"" + sha("bb") + "\"\n"
      "    }\n"
      "  ],\n"
      "  \"midia\": \"EOS_DIGITAL\",\n"
      "  \"origem_id\": \"v-CARTAO\",\n"
      "  \"pasta_da_midia\": \"EOS_DIGITAL\",\n"
      "  \"trabalho\": \"" + c.trabalho + "\"\n"
      "}";
  EXPECT_EQ(js, esperado);
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)")));
  EXPECT_EQ(ler(c.projeto(1) / ".raruziv-backup" / (c.midia.id_midia + ".sha256")),
            sha("a") + "  EOS_DIGITAL/a/é.jpg\n" + sha("bb") + "  EOS_DIGITAL/b.jpg\n");
}

TEST(MotorCopiaTrabalhador, ManifestoSoComTudoVerificadoEMidiaVazia) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(1);
  // Nothing is written while a copy of the medium on that destination is not verified.
  auto pasta = c.pasta_destino(1).string();
  ASSERT_TRUE(gravar_manifesto(*es_do_sistema(), *c.diario, c.trabalho, c.midia, "d-1", pasta));
  EXPECT_FALSE(std::filesystem::exists(c.projeto(1) / ".raruziv-backup"));
  // A medium without files: an empty checksum list and an empty item array.
  Cena v;
  v.criar(1);
  v.rodar();
  auto base = v.projeto(1) / ".raruziv-backup" / v.midia.id_midia;
  EXPECT_EQ(ler(base.string() + ".sha256"), "");
  auto js = json::parse(ler(base.string() + ".json"));
  EXPECT_EQ(js["arquivos"], 0);
  EXPECT_EQ(js["bytes"], 0);
  EXPECT_TRUE(js["itens"].is_array() && js["itens"].empty());
  // A leftover temporary manifest is truncated and rewritten.
  teste::escrever(v.projeto(1) / ".raruziv-backup" / ("." + v.midia.id_midia + ".json.raruziv-part"), std::string(5000, 'x'));
  ASSERT_TRUE(gravar_manifesto(*es_do_sistema(), *v.diario, v.trabalho, v.midia, "d-1", v.pasta_destino(1).string()));
  EXPECT_TRUE(temporarios(v.projeto(1)).empty());
}

TEST(MotorCopiaTrabalhador, OrigemQueMudouDepoisDaCriacao) {
  struct Caso {
    const char* nome;
    std::int64_t delta_ms;
    std::string novo;
    bool mudou;
  } casos[] = {
      {"2000 ms", 2000, "abcd", false},
      {"-2000 ms", -2000, "abcd", false},
      {"2001 ms", 2001, "abcd", true},
      {"tamanho", 0, "abcde", true},
  };
  for (auto& k : casos) {
    Cena c;
    c.arquivo("x.jpg", "abcd", 1700000000000);
    c.criar(2);
    c.arquivo("x.jpg", k.novo, 1700000000000 + k.delta_ms);
    c.rodar();
    for (int d = 1; d <= 2; ++d) {
      if (k.mudou)
        EXPECT_EQ(c.estado("x.jpg", d), std::string("falhou|") + TEXTO_ORIGEM_MUDOU + "|1") << k.nome;
      else
        EXPECT_EQ(c.estado("x.jpg", d), "verificado||1") << k.nome;
    }
  }
  // A file that grows while it is read: the byte count differs from the job's.
  Cena c;
  c.arquivo("y.jpg", "1234");
  c.criar(1);
  ComEsFalhas f(c);
  f.es->ao_ler([&](const std::string& p, std::size_t) {
    static bool feito = false;
    if (!feito && p.ends_with("y.jpg")) {
      feito = true;
      std::ofstream(c.cartao / "y.jpg", std::ios::app) << "5";
    }
  });
  c.rodar();
  EXPECT_EQ(c.estado("y.jpg", 1), std::string("falhou|") + TEXTO_ORIGEM_MUDOU + "|1");
  EXPECT_TRUE(temporarios(c.discos[0]).empty());
}

TEST(MotorCopiaTrabalhador, DestinoQueEncheFicaForaEOutroTermina) {
  Cena c;
  c.arquivo("1.jpg", "um");
  c.arquivo("2.jpg", "dois");
  c.arquivo("3.jpg", "tres");
  c.criar(2);
  ComEsFalhas f(c);
  f.es->falhar({OpEs::escrever, "disco2/", 2, ENOSPC, false, {}});
  c.rodar();
  EXPECT_EQ(c.estado("1.jpg", 2), "verificado||1");
  EXPECT_EQ(c.estado("2.jpg", 2), std::string("falhou|") + TEXTO_SEM_ESPACO + "|1");
  EXPECT_EQ(c.estado("3.jpg", 2), "pendente||0");  // not tried there again this run
  for (auto r : {"1.jpg", "2.jpg", "3.jpg"}) EXPECT_EQ(c.estado(r, 1), "verificado||1") << r;
  EXPECT_EQ(c.andamento.motivo_fora("d-2").value_or(""), "sem espaço");
  EXPECT_TRUE(temporarios(c.discos[1]).empty());
  // No manifest where a copy is missing; the complete destination has its own.
  EXPECT_FALSE(std::filesystem::exists(c.projeto(2) / ".raruziv-backup"));
  EXPECT_TRUE(std::filesystem::exists(c.projeto(1) / ".raruziv-backup" / (c.midia.id_midia + ".sha256")));
}

TEST(MotorCopiaTrabalhador, DestinoRemovidoNoMeioDoArquivo) {
  Cena c;
  c.arquivo("a.mov", bloco(20 << 20, 1));  // three chunks
  c.arquivo("b.jpg", "b");
  c.criar(2);
  ComEsFalhas f(c);
  // The second chunk to drive 2 finds the drive gone: its path stops answering.
  f.es->falhar({OpEs::escrever, "disco2/", 2, EIO, false,
                [&] { std::filesystem::rename(c.discos[1], c.tmp / "arrancado"); }});
  c.rodar();
  EXPECT_EQ(c.estado("a.mov", 2), std::string("falhou|") + TEXTO_DESCONECTADO + "|1");
  EXPECT_EQ(c.estado("b.jpg", 2), "pendente||0");
  EXPECT_EQ(c.estado("a.mov", 1), "verificado||1");
  EXPECT_EQ(c.estado("b.jpg", 1), "verificado||1");
  EXPECT_EQ(c.andamento.motivo_fora("d-2").value_or(""), "desconectado");
}

TEST(MotorCopiaTrabalhador, ByteTrocadoEntreGravacaoEConferenciaEPego) {
  Cena c;
  c.arquivo("a.jpg", bloco(100000, 2));
  c.criar(2);
  ComEsFalhas f(c);
  f.es->corromper_apos_mover("disco1/", 777);
  c.rodar();
  EXPECT_EQ(c.estado("a.jpg", 1), std::string("falhou|") + TEXTO_DIVERGENTE + "|2");
  EXPECT_EQ(c.estado("a.jpg", 2), "verificado||1");
  // The retry replaces this program's own differing copy.
  teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro='' WHERE estado='falhou'");
  c.es = es_do_sistema();
  c.rodar();
  EXPECT_EQ(c.estado("a.jpg", 1), "verificado||3");
  EXPECT_EQ(ler(c.copia(1, "a.jpg")), bloco(100000, 2));
}

TEST(MotorCopiaTrabalhador, ArquivoAlheioNuncaESubstituidoNemNaRetentativa) {
  Cena c;
  c.arquivo("a.jpg", "nosso");
  c.criar(1);
  teste::escrever(c.copia(1, "a.jpg"), "ALHEIO");
  c.rodar();
  const std::string ja_existe = std::string("falhou|") + TEXTO_JA_EXISTE;
  EXPECT_EQ(c.estado("a.jpg", 1), ja_existe + "|1");
  // "Tentar novamente": one retry meets a full disk, the next one does not. Whatever the last text
  // says, the file at the name is not one this job put there: never replaced.
  teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro='' WHERE estado='falhou'");
  {
    ComEsFalhas f(c);
    f.es->falhar({OpEs::escrever, "disco1/", 1, ENOSPC, false, {}});
    c.andamento.liberar();
    c.rodar();
  }
  EXPECT_EQ(c.estado("a.jpg", 1), std::string("falhou|") + TEXTO_SEM_ESPACO + "|2");
  teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro='' WHERE estado='falhou'");
  c.andamento.liberar();
  c.rodar();
  EXPECT_EQ(c.estado("a.jpg", 1), ja_existe + "|3");
  EXPECT_EQ(ler(c.copia(1, "a.jpg")), "ALHEIO");
  EXPECT_TRUE(temporarios(c.discos[0]).empty());
  EXPECT_EQ(teste::valor(*c.diario, "SELECT COUNT(*) FROM colocacoes"), "0");
}

// The journal proves which file this job moved under each name; a retry replaces only that file, as
// long as nothing changed it since (an edited copy, or another file put in its place, is someone's).
TEST(MotorCopiaTrabalhador, SoOArquivoQueEsteTrabalhoColocouESubstituido) {
  enum class Depois { nada, editado, trocado };
  for (Depois depois : {Depois::nada, Depois::editado, Depois::trocado}) {
    Cena c;
    c.arquivo("a.jpg", "original");
    c.criar(1);
    c.rodar();
    ASSERT_EQ(c.estado("a.jpg", 1), "verificado||1");
    struct stat st;
    ASSERT_EQ(::lstat(c.copia(1, "a.jpg").c_str(), &st), 0);
    EXPECT_EQ(teste::valor(*c.diario, "SELECT dispositivo||'/'||inode||'/'||bytes||'/'||mtime_ns FROM colocacoes"),
              std::to_string(st.st_dev) + "/" + std::to_string(st.st_ino) + "/8/1700000000123000000");
    // The copy no longer matches (as a failed re-read would leave it) and is tried again.
    if (depois == Depois::nada) {
      std::fstream f(c.copia(1, "a.jpg"), std::ios::in | std::ios::out | std::ios::binary);
      f << "X";
      f.close();
      timespec ts[2] = {{0, UTIME_OMIT}, st.st_mtim};
      ::utimensat(AT_FDCWD, c.copia(1, "a.jpg").c_str(), ts, 0);
    } else if (depois == Depois::editado) {
      teste::escrever(c.copia(1, "a.jpg"), "editado");
    } else {
      teste::escrever(c.tmp / "alheio", "trocado");
      std::filesystem::rename(c.tmp / "alheio", c.copia(1, "a.jpg"));
    }
    const std::string fica = ler(c.copia(1, "a.jpg"));
    teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro=''");
    c.andamento.liberar();
    c.rodar();
    if (depois == Depois::nada) {
      EXPECT_EQ(c.estado("a.jpg", 1), "verificado||2");
      EXPECT_EQ(ler(c.copia(1, "a.jpg")), "original");
    } else {
      EXPECT_EQ(c.estado("a.jpg", 1), std::string("falhou|") + TEXTO_JA_EXISTE + "|2");
      EXPECT_EQ(ler(c.copia(1, "a.jpg")), fica);
    }
    EXPECT_TRUE(temporarios(c.discos[0]).empty());
  }
}

// A file identical to the source already under the name is taken as the copy, not written by this
// job: when its bytes change before the re-read, the re-read fails and a retry still never replaces it.
TEST(MotorCopiaTrabalhador, ArquivoIgualAchadoNoDestinoQueMudaNuncaESubstituido) {
  Cena c;
  c.arquivo("a.jpg", "conteudo");
  c.criar(1);
  const std::filesystem::path final = c.copia(1, "a.jpg");
  teste::escrever(final, "conteudo");
  {
    ComEsFalhas f(c);
    // Its first opening is the check that it is identical; the second, the re-read.
    f.es->falhar({OpEs::abrir, final.string(), 2, 0, false, [&] {
                    std::fstream arq(final, std::ios::in | std::ios::out | std::ios::binary);
                    arq << "C";
                  }});
    c.rodar();
  }
  EXPECT_EQ(c.estado("a.jpg", 1), std::string("falhou|") + TEXTO_DIVERGENTE + "|2");
  EXPECT_EQ(teste::valor(*c.diario, "SELECT COUNT(*) FROM colocacoes"), "0");
  teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro='' WHERE estado='falhou'");
  c.andamento.liberar();
  c.rodar();
  EXPECT_EQ(c.estado("a.jpg", 1), std::string("falhou|") + TEXTO_JA_EXISTE + "|3");
  EXPECT_EQ(ler(final), "Conteudo");
  EXPECT_TRUE(temporarios(c.discos[0]).empty());
}

TEST(MotorCopiaTrabalhador, RetomadaSoRelêOQueJaFoiGravado) {
  Cena c;
  c.arquivo("a.jpg", "aaaa");
  c.arquivo("b.jpg", "bbbb");
  c.criar(1);
  // An earlier run wrote both copies and recorded them "gravado"; only a's hash reached the journal.
  teste::escrever(c.copia(1, "a.jpg"), "aaaa");
  teste::escrever(c.copia(1, "b.jpg"), "bbbb");
  teste::sql(*c.diario, "UPDATE copias SET estado='gravado', tentativas=1");
  teste::sql(*c.diario, "UPDATE arquivos SET sha='" + sha("aaaa") + "' WHERE rel='a.jpg'");
  {
    ComEsFalhas f(c);
    c.rodar();
    EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1");
    EXPECT_EQ(f.es->bytes_escritos(c.temporario(1, "a.jpg").string()), 0u) << "só relida, nunca regravada";
    EXPECT_EQ(c.estado("b.jpg", 1), "pendente||1") << "sem hash conhecido volta a pendente";
  }
  c.rodar();
  EXPECT_EQ(c.estado("b.jpg", 1), "verificado||2");
}

// Which names a destination refuses, and which of the names it takes for one another keeps it: the
// first in the medium's order, whatever the others; a name it cannot hold keeps none. Each file system
// folds its own letters: FAT only ASCII ones, exFAT final sigma with sigma but not the Kelvin sign with
// K, a system whose folding is not known both.
TEST(MotorCopiaTrabalhador, NomesRecusadosPorUmDestino) {
  const std::vector<std::string> rels = {"DCIM/A.MOV",     "DCIM/A.MOV.",    "DCIM/B.JPG.",  "DCIM/a.mov",
                                         "DCIM/b.jpg",     "DCIM/k.jpg",     "DCIM/x:y.jpg", "DCIM/ΚΑΦΕΣ.MOV",
                                         "DCIM/καφες.MOV", "DCIM/\u212A.JPG", "Pasta?/c.jpg", "dcim/A.MOV",
                                         "ok.jpg"};
  auto texto = [](const NomesRecusados& r, const std::string& rel) {
    auto it = r.find(rel);
    return it == r.end() ? std::string("aceito") : it->second.texto();
  };
  auto repetido = [](const std::string& de) { return FalhaDeCopia{TipoFalha::NomeRepetido, de}.texto(); };
  auto recusado = [](const std::string& nome) { return FalhaDeCopia{TipoFalha::NomeRecusado, nome}.texto(); };
  const std::string a = repetido("DCIM/A.MOV"), kafes = repetido("DCIM/ΚΑΦΕΣ.MOV");
  struct Caso {
    const char* nome;
    bool restritos;
    DobraDeNomes dobra;
    std::vector<std::string> esperado;  // by rel, in the order of `rels`
  } casos[] = {
      {"sem regras (ext4)", false, DobraDeNomes::nenhuma, std::vector<std::string>(rels.size(), "aceito")},
      {"FAT", true, DobraDeNomes::fat,
       {"aceito", a, recusado("B.JPG."), a, "aceito", "aceito", recusado("x:y.jpg"), "aceito", "aceito", "aceito",
        recusado("Pasta?"), a, "aceito"}},
      {"exFAT", true, DobraDeNomes::exfat,
       {"aceito", a, recusado("B.JPG."), a, "aceito", "aceito", recusado("x:y.jpg"), "aceito", kafes, "aceito",
        recusado("Pasta?"), a, "aceito"}},
      {"só a dobra (casefold, SMB)", false, DobraDeNomes::ampla,
       {"aceito", a, "aceito", a, repetido("DCIM/B.JPG."), "aceito", "aceito", "aceito", kafes, repetido("DCIM/k.jpg"),
        "aceito", a, "aceito"}},
      {"NTFS", true, DobraDeNomes::ampla,
       {"aceito", a, recusado("B.JPG."), a, "aceito", "aceito", recusado("x:y.jpg"), "aceito", kafes,
        repetido("DCIM/k.jpg"), recusado("Pasta?"), a, "aceito"}},
  };
  ASSERT_TRUE(std::is_sorted(rels.begin(), rels.end()));
  for (auto& k : casos) {
    const NomesRecusados r = nomes_recusados(rels, k.restritos, k.dobra);
    for (std::size_t i = 0; i < rels.size(); ++i) EXPECT_EQ(texto(r, rels[i]), k.esperado[i]) << k.nome << " " << rels[i];
  }
}

// Copies to a drive that takes names differing only in case, or in a trailing dot or space, for one
// (FAT, exFAT), and refuses some characters: the file that keeps a name is verified, the others fail
// saying which file has it, and those the drive cannot hold fail saying so; nothing of them is written,
// and a retry ends the same way without touching the copy that has the name. A drive without those
// rules takes them all.
TEST(MotorCopiaTrabalhador, NomesQueODestinoNaoGuardaOuConfunde) {
  const std::vector<std::pair<std::string, std::string>> arquivos = {
      {"DCIM/A.MOV", "maiúsculo"}, {"DCIM/a.mov", "minúsculo"}, {"DCIM/b.jpg", "b"},
      {"DCIM/b.jpg.", "b com ponto"}, {"DCIM/x:y.jpg", "dois pontos"}, {"Pasta?/c.jpg", "c"}};
  for (std::string sistema : {"vfat", "exfat", "ext4"}) {
    SCOPED_TRACE(sistema);
    Cena c;
    c.sistema = sistema;
    for (auto& [rel, conteudo] : arquivos) c.arquivo(rel, conteudo);
    c.criar(1);
    ComEsFalhas f(c);
    for (int rodada = 1; rodada <= 2; ++rodada) {
      c.rodar();
      const std::string n = std::to_string(rodada);
      if (sistema == "ext4") {
        for (auto& [rel, conteudo] : arquivos) {
          EXPECT_EQ(c.estado(rel, 1), "verificado||1") << rel;
          EXPECT_EQ(ler(c.copia(1, rel)), conteudo) << rel;
        }
        break;
      }
      for (auto rel : {"DCIM/A.MOV", "DCIM/b.jpg"}) EXPECT_EQ(c.estado(rel, 1), "verificado||1") << rel;
      EXPECT_EQ(c.estado("DCIM/a.mov", 1), "falhou|" + (FalhaDeCopia{TipoFalha::NomeRepetido, "DCIM/A.MOV"}).texto() + "|" + n);
      EXPECT_EQ(c.estado("DCIM/b.jpg.", 1), "falhou|" + (FalhaDeCopia{TipoFalha::NomeRepetido, "DCIM/b.jpg"}).texto() + "|" + n);
      EXPECT_EQ(c.estado("DCIM/x:y.jpg", 1), "falhou|" + (FalhaDeCopia{TipoFalha::NomeRecusado, "x:y.jpg"}).texto() + "|" + n);
      EXPECT_EQ(c.estado("Pasta?/c.jpg", 1), "falhou|" + (FalhaDeCopia{TipoFalha::NomeRecusado, "Pasta?"}).texto() + "|" + n);
      for (auto rel : {"DCIM/a.mov", "DCIM/b.jpg.", "DCIM/x:y.jpg", "Pasta?/c.jpg"}) {
        EXPECT_EQ(f.es->bytes_escritos(c.temporario(1, rel).string()), 0u) << rel;
        EXPECT_FALSE(std::filesystem::exists(c.copia(1, rel))) << rel;
      }
      EXPECT_FALSE(std::filesystem::exists(c.projeto(1) / "Cartão A" / "Pasta?"));
      EXPECT_EQ(ler(c.copia(1, "DCIM/A.MOV")), "maiúsculo");
      EXPECT_TRUE(temporarios(c.discos[0]).empty());
      teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro='' WHERE estado='falhou'");
    }
  }
}

TEST(MotorCopiaTrabalhador, ParadaDepoisDoMovimentoAntesDeGravado) {
  Cena c;
  c.arquivo("a.jpg", "conteudo");
  c.criar(1);
  // The copy reached its final name, a temporary file of a later attempt was left, "gravado" never came;
  // an earlier version of the program had left its own temporary file for the copy too.
  teste::escrever(c.copia(1, "a.jpg"), "conteudo");
  teste::escrever(c.temporario(1, "a.jpg"), "meio");
  teste::escrever(c.projeto(1) / "Cartão A" / ".a.jpg.raruziv-part", "meio");
  c.rodar();
  EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1");
  EXPECT_EQ(ler(c.copia(1, "a.jpg")), "conteudo");
  EXPECT_TRUE(temporarios(c.discos[0]).empty());
}

TEST(MotorCopiaTrabalhador, MidiaDesconectadaEDestinoAusente) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(2);
  c.rodar(false);
  EXPECT_EQ(c.estado("a.jpg", 1), "pendente||0");
  auto r = c.andamento.retrato(c.trabalho);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->avisos.size(), 1u);
  EXPECT_EQ(r->avisos[0], "EOS_DIGITAL está desconectada: os arquivos dela ficam para retomar.");
  // Kept with the job, for its state to say it after the run.
  EXPECT_EQ(avisos_guardados(*c.diario, c.trabalho).valor(), r->avisos);
  EXPECT_FALSE(std::filesystem::exists(c.projeto(1)));
  // Folder creation that fails puts the destination out with its reason.
  ComEsFalhas f(c);
  f.es->falhar({OpEs::criar_pastas, "disco2/", 1, EACCES, false, {}});
  c.rodar();
  EXPECT_EQ(c.andamento.motivo_fora("d-2").value_or(""), "falha ao criar as pastas");
  EXPECT_EQ(c.estado("a.jpg", 2), "pendente||0");
  EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1");
}

// What reaches the disk, per copy, comes in this order: its temporary file flushed, then moved into
// place, then its folder flushed, then re-read from the device.
TEST(MotorCopiaTrabalhador, OrdemNoDiscoDeCadaCopia) {
  Cena c;
  std::vector<std::string> rels;
  for (int i = 0; i < 40; ++i) {
    rels.push_back("DCIM/" + std::string(i < 20 ? "100" : "101") + "/F" + std::to_string(i) + ".JPG");
    c.arquivo(rels.back(), bloco(2000 + 100 * i, i));
  }
  c.criar(2);
  ComEsFalhas f(c);
  c.rodar();
  for (auto& l : c.estados()) EXPECT_TRUE(l.ends_with("=verificado")) << l;
  const auto registro = f.es->registro();
  auto primeira = [&](OpEs op, const std::string& caminho, std::size_t depois_de) {
    for (std::size_t i = depois_de; i < registro.size(); ++i)
      if (registro[i].first == op && registro[i].second == caminho) return i;
    return registro.size();
  };
  for (int d = 1; d <= 2; ++d)
    for (auto& rel : rels) {
      const std::string final = c.copia(d, rel).string();
      const std::size_t flush = primeira(OpEs::sincronizar, c.temporario(d, rel).string(), 0);
      const std::size_t movido = primeira(OpEs::mover, final, 0);
      const std::size_t pasta = primeira(OpEs::sincronizar_pasta, pasta_mae(final), movido);
      const std::size_t relido = primeira(OpEs::resumo, final, 0);
      EXPECT_LT(flush, movido) << rel << "@" << d;
      EXPECT_LT(movido, pasta) << rel << "@" << d;
      EXPECT_LT(pasta, relido) << rel << "@" << d;
      EXPECT_LT(relido, registro.size()) << rel << "@" << d;
    }
}

TEST(MotorCopiaTrabalhador, PastasNovasDuraveisAntesDeGravado) {
  Cena c;
  c.arquivo("DCIM/100/a.jpg", "a");
  c.criar(1);
  ComEsFalhas f(c);
  c.rodar();
  // Every folder the worker created has its parent flushed.
  for (auto p : {c.pasta_destino(1), c.projeto(1), c.projeto(1) / "Cartão A", c.projeto(1) / "Cartão A" / "DCIM"})
    EXPECT_GE(f.es->chamadas(OpEs::sincronizar_pasta, p.string()), 1) << p;
}

TEST(MotorCopiaTrabalhador, FalhasDeAberturaLeituraEFlush) {
  const std::string disco = std::string("falhou|") + TEXTO_FALHA_DO_DISCO, leitura = std::string("falhou|") + TEXTO_SOMENTE_LEITURA;
  struct Caso {
    const char* nome;
    RegraDeFalha regra;
    std::string esperado_d1;
    std::string motivo_d1;  // why the destination left the run ("" when it did not)
    std::string b_d1;
  } casos[] = {
      {"abrir a origem", {OpEs::abrir, "cartao/a.jpg", 1, EACCES, false, {}},
       "falhou|Falha ao ler a mídia (Permission denied (os error 13)).|1", "", "verificado||1"},
      // An unreadable file on a card that still gives data elsewhere (b.jpg reads): that file fails.
      {"ler a origem", {OpEs::ler, "cartao/a.jpg", 1, EIO, false, {}},
       "falhou|Falha ao ler a mídia (Input/output error (os error 5)).|1", "", "verificado||1"},
      {"flush do destino", {OpEs::sincronizar, "disco1/", 1, EFBIG, false, {}},
       "falhou|Falha ao gravar no destino (File too large (os error 27)).|1", "", "verificado||1"},
      // A destination device that fails while still mounted takes nothing more in this run, and what
      // it did not take fails with it: the job ends with errors, not waiting for a resume.
      {"flush do destino com erro de E/S", {OpEs::sincronizar, "disco1/", 1, EIO, false, {}}, disco + "|1",
       "erro no disco", disco + "|0"},
      {"destino que passou a só leitura", {OpEs::abrir, "disco1/Backups/Ana & João/Cartão A/.t-", 1, EROFS, false, {}},
       leitura + "|1", "somente leitura", leitura + "|0"},
  };
  for (auto& k : casos) {
    Cena c;
    c.arquivo("a.jpg", "abc");
    c.arquivo("b.jpg", "bcd");
    c.criar(2);
    ComEsFalhas f(c);
    f.es->falhar(k.regra);
    c.rodar();
    EXPECT_EQ(c.estado("a.jpg", 1), k.esperado_d1) << k.nome;
    EXPECT_EQ(c.andamento.motivo_fora("d-1").value_or(""), k.motivo_d1) << k.nome;
    EXPECT_EQ(c.estado("b.jpg", 1), k.b_d1) << k.nome;
    EXPECT_EQ(c.estado("b.jpg", 2), "verificado||1") << k.nome;
    if (k.regra.trecho.starts_with("disco1/")) {
      EXPECT_EQ(c.estado("a.jpg", 2), "verificado||1") << k.nome;
    } else {
      EXPECT_EQ(c.estado("a.jpg", 2), c.estado("a.jpg", 1)) << k.nome;
      EXPECT_TRUE(temporarios(c.tmp.caminho()).empty()) << k.nome;
    }
  }
}

// A card that stops answering mid-job: the medium stops where it is, the copies not yet made stay
// "pendente" (none is marked as changed or failed), and a resume with the card back finishes them
// without writing again what was verified.
TEST(MotorCopiaTrabalhador, OrigemQueParaDeResponderFicaParaRetomar) {
  struct Caso {
    const char* nome;
    std::function<void(Cena&, EsComFalhas&)> arrancar;  // while b.jpg is read
  } casos[] = {
      // The reader answers EIO for the file and for any other data the device is asked for.
      {"erro de E/S em tudo",
       [](Cena&, EsComFalhas& f) {
         f.falhar({OpEs::ler, "cartao/b.jpg", 1, EIO, false, {}});
         f.falhar({OpEs::sondar, "cartao/", 1, EIO, true, {}});
       }},
      // A dead FUSE driver.
      {"driver FUSE morto", [](Cena&, EsComFalhas& f) { f.falhar({OpEs::ler, "cartao/b.jpg", 1, ENOTCONN, false, {}}); }},
      // Pulled from its mount point (a lazy unmount): the file being read finishes, nothing after it.
      {"fora do ponto de montagem",
       [](Cena& c, EsComFalhas& f) {
         f.ao_ler([&c](const std::string& p, std::size_t) {
           if (p.ends_with("b.jpg") && std::filesystem::exists(c.cartao))
             std::filesystem::rename(c.cartao, c.tmp / "cartao-fora");
         });
       }},
  };
  for (auto& k : casos) {
    Cena c;
    c.arquivo("a.jpg", "aaa");
    c.arquivo("b.jpg", "bbb");
    c.arquivo("c.jpg", "ccc");
    c.criar(2);
    {
      ComEsFalhas f(c);
      k.arrancar(c, *f.es);
      c.rodar();
    }
    EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1") << k.nome;
    EXPECT_EQ(c.estado("c.jpg", 1), "pendente||0") << k.nome;
    EXPECT_EQ(c.estado("c.jpg", 2), "pendente||0") << k.nome;
    const bool b_terminou = std::string(k.nome) == "fora do ponto de montagem";
    for (int d = 1; d <= 2; ++d)
      EXPECT_EQ(c.estado("b.jpg", d), b_terminou ? "verificado||1" : "pendente||0") << k.nome;
    auto r = c.andamento.retrato(c.trabalho);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->avisos, std::vector<std::string>{"EOS_DIGITAL está desconectada: os arquivos dela ficam para retomar."})
        << k.nome;
    EXPECT_TRUE(r->destinos_fora.empty()) << k.nome;
    EXPECT_TRUE(temporarios(c.tmp.caminho()).empty()) << k.nome;

    // The card comes back.
    if (std::filesystem::exists(c.tmp / "cartao-fora")) std::filesystem::rename(c.tmp / "cartao-fora", c.cartao);
    ComEsFalhas f(c);
    c.andamento.liberar();
    c.rodar();
    for (auto& l : c.estados()) EXPECT_TRUE(l.ends_with("=verificado")) << k.nome << " " << l;
    for (int d = 1; d <= 2; ++d) EXPECT_EQ(f.es->bytes_escritos(c.temporario(d, "a.jpg").string()), 0u) << k.nome;
    EXPECT_EQ(ler(c.copia(2, "c.jpg")), "ccc") << k.nome;
  }
}

// A destination whose mount point stops holding its drive: nothing more is created, moved or marked
// verified there, and what was not begun there stays "pendente".
TEST(MotorCopiaTrabalhador, DestinoForaDoPontoDeMontagem) {
  Cena c;
  c.arquivo("A.jpg", "aaa");
  c.arquivo("DCIM/b.jpg", "bbb");
  c.arquivo("DCIM/c.jpg", "ccc");
  c.criar(2);
  ComEsFalhas f(c);
  // While b.jpg is written, drive 2 leaves and a bare folder stands at its mount point.
  f.es->ao_escrever([&](const std::string& p, std::size_t) {
    if (p == c.temporario(2, "DCIM/b.jpg").string() && !std::filesystem::exists(c.tmp / "disco2-fora")) {
      std::filesystem::rename(c.discos[1], c.tmp / "disco2-fora");
      std::filesystem::create_directories(c.discos[1]);
    }
  });
  c.rodar();
  EXPECT_EQ(c.estado("A.jpg", 2), "verificado||1");
  EXPECT_EQ(c.estado("DCIM/b.jpg", 2), std::string("falhou|") + TEXTO_DESCONECTADO + "|1");
  EXPECT_EQ(c.estado("DCIM/c.jpg", 2), "pendente||0");
  EXPECT_EQ(c.andamento.motivo_fora("d-2").value_or(""), "desconectado");
  EXPECT_TRUE(std::filesystem::is_empty(c.discos[1])) << "nada no ponto de montagem vazio";
  for (auto r : {"A.jpg", "DCIM/b.jpg", "DCIM/c.jpg"}) EXPECT_EQ(c.estado(r, 1), "verificado||1") << r;
  // No manifest on the drive that left, nor in its place.
  EXPECT_FALSE(std::filesystem::exists(c.tmp / "disco2-fora" / "Backups" / "Ana & João" / ".raruziv-backup"));
}

// Names at the edge of what a destination holds, and names the checksum list must escape.
TEST(MotorCopiaTrabalhador, NomesLongosEComQuebraDeLinhaOuBarra) {
  Cena c;
  const std::string longo = std::string(246, 'n') + ".JPG";  // 250 bytes
  const std::vector<std::string> nomes = {longo, "linha\nquebrada.jpg", "barra\\invertida.jpg", "ambos\\e\n.jpg"};
  for (std::size_t i = 0; i < nomes.size(); ++i) c.arquivo("DCIM/" + nomes[i], "conteudo " + std::to_string(i));
  c.criar(1);
  c.rodar();
  for (auto& n : nomes) EXPECT_EQ(c.estado("DCIM/" + n, 1), "verificado||1") << n;
  EXPECT_EQ(ler(c.copia(1, "DCIM/" + longo)), "conteudo 0");
  std::string cmd = "cd '" + c.projeto(1).string() + "' && sha256sum -c --strict '.raruziv-backup/" +
                    c.midia.id_midia + ".sha256' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ler(c.projeto(1) / ".raruziv-backup" / (c.midia.id_midia + ".sha256"));
}

// A slow destination: the reader is never more than three chunks ahead of it (plus the one in its
// hand), and the extra memory stays within (4N+1) chunks.
TEST(MotorCopiaTrabalhador, DestinoLentoLimitaLeituraEMemoria) {
  Cena c;
  const std::size_t pedacos = 8;
  c.arquivo("grande.mov", bloco(pedacos * TAMANHO_DO_PEDACO, 3));
  c.criar(2);
  ComEsFalhas f(c);
  std::mutex mu;
  std::condition_variable cv;
  int lidos = 0, iniciados_lento = 0;
  bool liberar = false;
  int maior_diferenca = 0;
  long pico_kb = 0;
  auto rss_kb = [] {
    std::ifstream s("/proc/self/status");
    std::string k;
    long v = 0;
    while (s >> k)
      if (k == "VmRSS:" && (s >> v)) return v;
    return 0L;
  };
  long base_kb = rss_kb();
  f.es->ao_ler([&](const std::string& p, std::size_t) {
    if (!p.ends_with("grande.mov")) return;
    std::lock_guard<std::mutex> l(mu);
    maior_diferenca = std::max(maior_diferenca, lidos - iniciados_lento);
    ++lidos;
    cv.notify_all();
  });
  f.es->ao_escrever([&](const std::string& p, std::size_t) {
    if (p.find("disco2/") == std::string::npos) return;
    std::unique_lock<std::mutex> l(mu);
    ++iniciados_lento;
    cv.notify_all();
    cv.wait(l, [&] { return liberar; });
  });
  std::thread t([&] { c.rodar(); });
  {
    std::unique_lock<std::mutex> l(mu);
    // The slow writer holds chunk 1; chunks 2–4 fill its channel; chunk 5 waits in the reader's hand.
    cv.wait(l, [&] { return lidos >= 5 && iniciados_lento == 1; });
  }
  pico_kb = rss_kb();
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_LE(lidos, 6) << "o leitor não passa de 3 pedaços na fila do destino lento";
    liberar = true;
    cv.notify_all();
  }
  t.join();
  EXPECT_LE(maior_diferenca, 4);
  EXPECT_LE((pico_kb - base_kb) * 1024, static_cast<long>((4 * 2 + 1) * TAMANHO_DO_PEDACO));
  EXPECT_EQ(c.estado("grande.mov", 1), "verificado||1");
  EXPECT_EQ(c.estado("grande.mov", 2), "verificado||1");
}

// A writer that ends by an exception fails only its own copy, and the reader is never blocked by it.
TEST(MotorCopiaTrabalhador, EscritorQueQuebraNaoTravaOLeitor) {
  Cena c;
  c.arquivo("a.mov", bloco(5 * TAMANHO_DO_PEDACO, 4));
  c.criar(2);
  ComEsFalhas f(c);
  f.es->ao_escrever([](const std::string& p, std::size_t) {
    if (p.find("disco1/") != std::string::npos) throw std::runtime_error("quebrou");
  });
  c.rodar();
  EXPECT_EQ(c.estado("a.mov", 1), "falhou|Falha ao ler a mídia (falha interna na gravação).|1");
  EXPECT_EQ(c.estado("a.mov", 2), "verificado||1");
  EXPECT_TRUE(temporarios(c.discos[0]).empty());
}

}  // namespace
}  // namespace zelt::motor

namespace zelt::motor {
namespace {

// A real small tmpfs that fills up, mounted in a private mount namespace by a child of this binary.
TEST(MotorCopiaTrabalhador, TmpfsPequenoQueEnche) {
  if (::geteuid() != 0) GTEST_SKIP() << "precisa de root para montar um tmpfs";
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "sem espaço de montagens privado (unshare -m)";
  std::string cmd = "unshare -m sh -c 'mount --make-rprivate / && exec \"$0\" "
                    "--gtest_filter=MotorCopiaTrabalhadorFilho.DISABLED_TmpfsEnche --gtest_also_run_disabled_tests "
                    ">/dev/null' /proc/" + std::to_string(::getpid()) + "/exe";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(MotorCopiaTrabalhadorFilho, DISABLED_TmpfsEnche) {
  Cena c;
  c.arquivo("1.jpg", bloco(300000, 1));
  c.arquivo("2.mov", bloco(900000, 2));
  c.arquivo("3.jpg", bloco(1000, 3));
  c.criar(2);
  ASSERT_EQ(::mount("tmpfs", c.discos[1].c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  std::filesystem::create_directories(c.discos[1] / "Backups");
  c.rodar();
  EXPECT_EQ(c.estado("1.jpg", 2), "verificado||1");
  EXPECT_EQ(c.estado("2.mov", 2), std::string("falhou|") + TEXTO_SEM_ESPACO + "|1");
  EXPECT_EQ(c.estado("3.jpg", 2), "pendente||0");
  EXPECT_EQ(c.andamento.motivo_fora("d-2").value_or(""), "sem espaço");
  for (auto r : {"1.jpg", "2.mov", "3.jpg"}) EXPECT_EQ(c.estado(r, 1), "verificado||1") << r;
  EXPECT_TRUE(temporarios(c.discos[1]).empty());
  ::umount(c.discos[1].c_str());
}

}  // namespace
}  // namespace zelt::motor

namespace zelt::motor {
namespace {

// A FAT32 image card as the source (through fusefat, which needs no kernel vfat): times of two-second
// precision, names kept, every copy verified.
TEST(MotorCopiaTrabalhador, CartaoFat32ComoOrigem) {
  if (::geteuid() != 0) GTEST_SKIP() << "precisa de root para montar a imagem";
  if (std::system("command -v mkfs.vfat >/dev/null 2>&1 && command -v fusefat >/dev/null 2>&1") != 0 ||
      !std::filesystem::exists("/dev/fuse"))
    GTEST_SKIP() << "sem mkfs.vfat ou fusefat (dosfstools, fusefat)";
  Cena c;
  std::string img = (c.tmp / "cartao.img").string();
  if (std::system(("truncate -s 40M " + img + " && mkfs.vfat -F 32 -n EOS_DIGITAL " + img + " >/dev/null").c_str()) != 0)
    GTEST_SKIP() << "não foi possível criar a imagem FAT32";
  if (std::system(("fusefat -o rw+ " + img + " '" + c.cartao.string() + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "fusefat não montou a imagem";
  struct Desmontar {
    std::string p;
    ~Desmontar() { (void)std::system(("fusermount -u '" + p + "' 2>/dev/null || umount '" + p + "'").c_str()); }
  } desmontar{c.cartao.string()};
  c.arquivo("DCIM/100CANON/IMG_0001.JPG", bloco(200000, 5), 1700000001000);
  c.arquivo("DCIM/100CANON/IMG_0002.JPG", bloco(1000, 6), 1700000003000);
  c.criar(2);
  c.rodar();
  for (auto& l : c.estados()) EXPECT_TRUE(l.ends_with("=verificado")) << l;
  EXPECT_EQ(ler(c.copia(2, "DCIM/100CANON/IMG_0001.JPG")), bloco(200000, 5));
}

}  // namespace
}  // namespace zelt::motor
