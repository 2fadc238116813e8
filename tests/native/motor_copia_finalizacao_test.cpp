// Finishing and verifying one copy: flush, modification time, exclusive move, never replacing a
// foreign file, re-reading from the device, and classifying destination errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>
#include <fstream>
#include <string>

#include "apoio/pasta_temp.hpp"
#include "comum/sha256.hpp"
#include "motor/finalizacao.hpp"
#include "motor/nomes.hpp"
#include "apoio/es_falhas.hpp"

namespace zelt::motor {
namespace {

using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

// A fault-injecting seam over the system's, for the calls of one test.
struct ComFalhas {
  std::shared_ptr<EsComFalhas> es = std::make_shared<EsComFalhas>();
};

Es& sistema() { return *es_do_sistema(); }

// Writes `conteudo` to the copy's temporary name and returns the open descriptor, as a writer does.
int temporario_escrito(const std::string& final, const std::string& conteudo) {
  int fd = ::open(caminho_temporario(final).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, conteudo.data(), conteudo.size()), static_cast<ssize_t>(conteudo.size()));
  return fd;
}

std::string sha(const std::string& s) { return hex_minusculo(sha256(s)); }

// A copy to destination "d-1" with nothing proved about its final name and no drive pinned.
TarefaDeCopia tarefa(const std::string& final, const std::string& raiz, const std::string& destino = "d-1") {
  return TarefaDeCopia{destino, final, raiz, std::nullopt, nullptr, std::nullopt, ""};
}

const timespec kMtime{1700000000, 250'000'000};

TEST(MotorCopiaFinalizacao, TextosDasFalhas) {
  EXPECT_EQ((FalhaDeCopia{TipoFalha::SemEspaco, ""}).texto(), "O destino ficou sem espaço.");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::Desconectado, ""}).texto(), "O destino foi desconectado.");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::Gravacao, "x (os error 5)"}).texto(), "Falha ao gravar no destino (x (os error 5)).");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::Divergente, ""}).texto(),
            "Conteúdo diferente da origem na releitura (SHA-256 divergente).");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::JaExiste, ""}).texto(),
            "Já existe um arquivo DIFERENTE com esse nome no destino; nada foi sobrescrito.");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::Leitura, "falha interna na gravação"}).texto(),
            "Falha ao ler a mídia (falha interna na gravação).");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::OrigemMudou, ""}).texto(), "O arquivo mudou na mídia desde o início do backup.");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::NomeRecusado, "a:b.jpg"}).texto(),
            "Este disco não aceita o nome «a:b.jpg» (os caracteres \\ / : * ? \" < > | e o espaço ou ponto no fim do "
            "nome não cabem nele). Nada foi gravado: para guardar este arquivo, use um destino formatado em ext4, por "
            "exemplo.");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::NomeRepetido, "DCIM/A.MOV"}).texto(),
            "Este disco não distingue este nome de «DCIM/A.MOV», outro arquivo desta mídia (só maiúsculas e "
            "minúsculas, ou ponto ou espaço no fim, os diferenciam): fica só aquele, e nada foi sobrescrito. Para "
            "guardar os dois, use um destino que distinga esses nomes (formatado em ext4, por exemplo).");
  EXPECT_EQ((FalhaDeCopia{TipoFalha::FalhaDoDisco, ""}).texto(), TEXTO_FALHA_DO_DISCO);
  EXPECT_EQ((FalhaDeCopia{TipoFalha::SomenteLeitura, ""}).texto(), TEXTO_SOMENTE_LEITURA);
  EXPECT_EQ(erro_do_sistema(ENOSPC).texto, "No space left on device (os error 28)");
}

// A copy's temporary name comes from its job and the copy, never from the file's name: names that a
// drive folds together (letter case, a trailing dot or space) get names no drive folds together.
TEST(MotorCopiaFinalizacao, NomeTemporarioDaCopia) {
  const std::string t = "T-20261213-213028-e240";
  const std::string a = nome_temporario_da_copia(t, "v-CARTAO", "d-1", "DCIM/A.MOV");
  EXPECT_EQ(a.size(), 1u + t.size() + 1 + 16 + std::string(".raruziv-part").size());
  EXPECT_TRUE(a.starts_with(".t-20261213-213028-e240-") && a.ends_with(".raruziv-part")) << a;
  EXPECT_EQ(a, nome_temporario_da_copia(t, "v-CARTAO", "d-1", "DCIM/A.MOV")) << "a mesma em cada tentativa";
  std::vector<std::string> nomes;
  for (auto [trabalho, origem, destino, rel] : std::vector<std::array<std::string, 4>>{
           {t, "v-CARTAO", "d-1", "DCIM/A.MOV"},
           {t, "v-CARTAO", "d-1", "DCIM/a.mov"},
           {t, "v-CARTAO", "d-1", "DCIM/A.MOV."},
           {t, "v-CARTAO", "d-1", "DCIM/A.MOV "},
           {t, "v-CARTAO", "d-1", "dcim/A.MOV"},
           {t, "v-CARTAO", "d-2", "DCIM/A.MOV"},
           {t, "v-OUTRO", "d-1", "DCIM/A.MOV"},
           {"T-20261213-213028-e241", "v-CARTAO", "d-1", "DCIM/A.MOV"},
           {"../../x:Y", "v-CARTAO", "d-1", std::string(300, 'n') + ":*?"},
       }) {
    const std::string n = nome_temporario_da_copia(trabalho, origem, destino, rel);
    for (char c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') << n;
    EXPECT_LE(n.size(), 64u) << n;
    for (auto& antes : nomes) EXPECT_NE(minusculas(antes), minusculas(n)) << antes;
    nomes.push_back(n);
  }
}

TEST(MotorCopiaFinalizacao, CaminhoTemporario) {
  EXPECT_EQ(caminho_temporario("/d/P/Cartao/DCIM/a.jpg"), "/d/P/Cartao/DCIM/.a.jpg.raruziv-part");
  EXPECT_EQ(caminho_temporario("a"), ".a.raruziv-part");
  EXPECT_EQ(caminho_temporario("/d/"), "/d/..raruziv-part");
  // Up to 241 bytes the name is kept whole (255 with the dot and the suffix); longer ones are cut and
  // marked with their hash, always within 255 bytes, distinct, the same every time, and never cut
  // inside a character.
  const std::string n241(241, 'x');
  EXPECT_EQ(caminho_temporario("/d/" + n241), "/d/." + n241 + ".raruziv-part");
  std::string cedilhas;
  for (int i = 0; i < 125; ++i) cedilhas += "\xc3\xa7";  // 250 bytes
  for (std::string nome : {std::string(242, 'x'), std::string(250, 'x') + ".JPG", std::string(255, 'y'), cedilhas}) {
    std::string tmp = caminho_temporario("/d/" + nome);
    std::string so_nome = tmp.substr(3);
    EXPECT_LE(so_nome.size(), 255u) << nome.size();
    EXPECT_TRUE(so_nome.starts_with(".") && so_nome.ends_with(".raruziv-part")) << so_nome;
    EXPECT_EQ(tmp, caminho_temporario("/d/" + nome));
    EXPECT_EQ(texto_exibivel(so_nome), so_nome) << "corte no meio de um caractere";
  }
  EXPECT_NE(caminho_temporario("/d/" + std::string(250, 'x') + "1"), caminho_temporario("/d/" + std::string(250, 'x') + "2"));
}

TEST(MotorCopiaFinalizacao, FinalizaMoveDefineMtimeEConfere) {
  PastaTemp p;
  for (std::string conteudo : {std::string(), std::string("conteúdo da foto")}) {
    std::string final = (p / ("f" + std::to_string(conteudo.size()))).string();
    TarefaDeCopia t = tarefa(final, p.str());
    int fd = temporario_escrito(final, conteudo);
    auto r = finalizar_copia(sistema(), t, fd, sha(conteudo), static_cast<std::int64_t>(conteudo.size()), kMtime);
    ASSERT_TRUE(r) << r.erro().texto();
    EXPECT_EQ(ler_arquivo(final), conteudo);
    EXPECT_FALSE(std::filesystem::exists(caminho_temporario(final)));
    struct stat st;
    ASSERT_EQ(::stat(final.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kMtime.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kMtime.tv_nsec);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "o descritor fica fechado";
    EXPECT_TRUE(reler_copia(sistema(), final, sha(conteudo), static_cast<std::int64_t>(conteudo.size()), p.str()));
  }
  // The empty copy matches the SHA-256 of empty input.
  EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MotorCopiaFinalizacao, NomeOcupado) {
  // What stands under the final name, what the journal proves about it, and the outcome: only the
  // very file this job put there, unchanged, is replaced.
  enum class Prova { nenhuma, deste_arquivo, arquivo_mudou, outro_arquivo, conteudo_lido, conteudo_lido_mudou };
  struct Caso {
    const char* nome;
    std::string existente;
    Prova prova;
    bool ok;
    std::string fica;
  } casos[] = {
      {"identico", "nova", Prova::nenhuma, true, "nova"},
      {"diferente sem prova", "ALHEIO", Prova::nenhuma, false, "ALHEIO"},
      {"a cópia deste trabalho", "antiga", Prova::deste_arquivo, true, "nova"},
      {"a cópia deste trabalho, alterada depois", "antiga", Prova::arquivo_mudou, false, "editada"},
      {"outro arquivo no lugar da cópia", "antiga", Prova::outro_arquivo, false, "ALHEIO"},
      // Where inode numbers do not last (FAT, exFAT): what a re-read of this job found there.
      {"o conteúdo que este trabalho releu ali", "antiga", Prova::conteudo_lido, true, "nova"},
      {"o conteúdo relido, alterado depois", "antiga", Prova::conteudo_lido_mudou, false, "editada"},
  };
  for (auto& c : casos) {
    PastaTemp p;
    std::string final = (p / "a.jpg").string();
    escrever_arquivo(final, c.existente);
    struct stat st;
    ASSERT_EQ(::lstat(final.c_str(), &st), 0);
    TarefaDeCopia t = tarefa(final, p.str());
    if (c.prova == Prova::deste_arquivo || c.prova == Prova::arquivo_mudou || c.prova == Prova::outro_arquivo)
      t.colocada = identidade_de(st);
    if (c.prova == Prova::conteudo_lido || c.prova == Prova::conteudo_lido_mudou) t.sha_lido = sha(c.existente);
    if (c.prova == Prova::conteudo_lido_mudou) escrever_arquivo(final, "editada");
    if (c.prova == Prova::arquivo_mudou) {
      escrever_arquivo(final, "editada");
      timespec ts[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 60, 0}};
      ::utimensat(AT_FDCWD, final.c_str(), ts, 0);
    }
    if (c.prova == Prova::outro_arquivo) {
      escrever_arquivo(p / "alheio", "ALHEIO");
      std::filesystem::rename(p / "alheio", final);
    }
    int fd = temporario_escrito(final, "nova");
    auto r = finalizar_copia(sistema(), t, fd, sha("nova"), 4, kMtime);
    EXPECT_EQ(r.ok(), c.ok) << c.nome;
    if (!r) {
      EXPECT_EQ(r.erro().tipo, TipoFalha::JaExiste) << c.nome;
    }
    EXPECT_EQ(ler_arquivo(final), c.fica) << c.nome;
    EXPECT_FALSE(std::filesystem::exists(caminho_temporario(final))) << c.nome;
    if (r) {
      // Which file this call put in place: none when the identical one was taken as the copy.
      ASSERT_EQ(::lstat(final.c_str(), &st), 0);
      if (c.prova == Prova::nenhuma) {
        EXPECT_FALSE(r->identidade) << c.nome;
      } else {
        EXPECT_EQ(r->identidade, identidade_de(st)) << c.nome;
      }
    }
  }
  // A copy moved into a free name: the identity is the file's, as it stands there.
  PastaTemp p;
  std::string final = (p / "b.jpg").string();
  int fd = temporario_escrito(final, "bb");
  auto r = finalizar_copia(sistema(), tarefa(final, p.str()), fd, sha("bb"), 2, kMtime);
  ASSERT_TRUE(r);
  struct stat st;
  ASSERT_EQ(::lstat(final.c_str(), &st), 0);
  ASSERT_TRUE(r->identidade);
  EXPECT_EQ(*r->identidade, identidade_de(st));
  EXPECT_EQ(r->identidade->mtime_ns, kMtime.tv_sec * 1'000'000'000LL + kMtime.tv_nsec);
}

TEST(MotorCopiaFinalizacao, FalhasDoDestinoNaFinalizacao) {
  struct Caso {
    const char* nome;
    OpEs op;
    int numero;
    TipoFalha tipo;
    bool temporario_fica;
  } casos[] = {
      {"flush sem espaço", OpEs::sincronizar, ENOSPC, TipoFalha::SemEspaco, true},
      {"flush cota", OpEs::sincronizar, EDQUOT, TipoFalha::SemEspaco, true},
      {"flush erro de E/S", OpEs::sincronizar, EIO, TipoFalha::FalhaDoDisco, true},
      {"flush arquivo grande demais", OpEs::sincronizar, EFBIG, TipoFalha::Gravacao, true},
      {"move sem dispositivo", OpEs::mover, ENODEV, TipoFalha::Desconectado, false},
      {"move ENXIO", OpEs::mover, ENXIO, TipoFalha::Desconectado, false},
      {"move somente leitura", OpEs::mover, EROFS, TipoFalha::SomenteLeitura, false},
      {"move driver FUSE morto", OpEs::mover, ENOTCONN, TipoFalha::Desconectado, false},
      {"move sem permissão", OpEs::mover, EACCES, TipoFalha::Gravacao, false},
  };
  for (auto& c : casos) {
    PastaTemp p;
    ComFalhas f;
    f.es->falhar({c.op, "", 1, c.numero, false, {}});
    std::string final = (p / "a.jpg").string();
    int fd = temporario_escrito(final, "x");
    auto r = finalizar_copia(*f.es, tarefa(final, p.str()), fd, sha("x"), 1, kMtime);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_EQ(r.erro().tipo, c.tipo) << c.nome;
    if (c.tipo == TipoFalha::Gravacao) {
      EXPECT_NE(r.erro().detalhe.find("(os error"), std::string::npos) << c.nome;
    }
    EXPECT_EQ(std::filesystem::exists(caminho_temporario(final)), c.temporario_fica) << c.nome;
    EXPECT_FALSE(std::filesystem::exists(final)) << c.nome;
  }
}

TEST(MotorCopiaFinalizacao, DestinoRemovidoAntesDoMovimentoEDesconectado) {
  PastaTemp p;
  std::filesystem::create_directories(p / "disco");
  std::string raiz = (p / "disco").string();
  std::string final = raiz + "/a.jpg";
  int fd = temporario_escrito(final, "x");
  ComFalhas f;
  // The drive goes away just before the move: its path stops answering.
  f.es->falhar({OpEs::mover, "", 1, EIO, false, [&] { std::filesystem::rename(raiz, p / "fora"); }});
  auto r = finalizar_copia(*f.es, tarefa(final, raiz), fd, sha("x"), 1, kMtime);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro().tipo, TipoFalha::Desconectado);
  // With no drive path at all the classification is the same.
  EXPECT_EQ(classificar_erro_de_destino(*f.es, erro_do_sistema(EACCES), "").tipo, TipoFalha::Desconectado);
  // A device that fails while still mounted is a failing disk, not a disconnected one; other errors on
  // a drive that answers are ordinary write failures.
  EXPECT_EQ(classificar_erro_de_destino(*f.es, erro_do_sistema(EIO), p.str()).tipo, TipoFalha::FalhaDoDisco);
  EXPECT_EQ(classificar_erro_de_destino(*f.es, erro_do_sistema(EROFS), p.str()).tipo, TipoFalha::SomenteLeitura);
  EXPECT_EQ(classificar_erro_de_destino(*f.es, erro_do_sistema(EACCES), p.str()).tipo, TipoFalha::Gravacao);
  for (auto t : {TipoFalha::SemEspaco, TipoFalha::Desconectado, TipoFalha::FalhaDoDisco, TipoFalha::SomenteLeitura})
    EXPECT_TRUE(tira_o_destino(t));
  for (auto t : {TipoFalha::Gravacao, TipoFalha::Divergente, TipoFalha::NomeRecusado, TipoFalha::NomeRepetido})
    EXPECT_FALSE(tira_o_destino(t));
}

// A drive whose mount point no longer holds the file system pinned at the start: nothing is moved
// or removed there, and any error counts as the drive gone, even a full disk (it is some other disk).
TEST(MotorCopiaFinalizacao, DriveForaDoLugarFixado) {
  PastaTemp p;
  std::filesystem::create_directories(p / "disco" / "Backups");
  std::string raiz = (p / "disco").string();
  auto fixacao = fixar(sistema(), raiz, raiz + "/Backups");
  ASSERT_TRUE(fixacao);
  EXPECT_TRUE(fixacao_vale(sistema(), *fixacao));
  auto outra = *fixacao;
  outra.dispositivo += 1;  // as if another file system were mounted there now
  EXPECT_FALSE(fixacao_vale(sistema(), outra));
  EXPECT_EQ(classificar_erro_de_destino(sistema(), erro_do_sistema(ENOSPC), raiz, &outra).tipo, TipoFalha::Desconectado);
  EXPECT_EQ(classificar_erro_de_destino(sistema(), erro_do_sistema(ENOSPC), raiz, &*fixacao).tipo, TipoFalha::SemEspaco);

  std::string final = raiz + "/Backups/a.jpg";
  TarefaDeCopia t{"d-1", final, raiz, std::nullopt, std::make_shared<const Fixacao>(outra), std::nullopt, ""};
  int fd = temporario_escrito(final, "x");
  auto r = finalizar_copia(sistema(), t, fd, sha("x"), 1, kMtime);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro().tipo, TipoFalha::Desconectado);
  EXPECT_FALSE(std::filesystem::exists(final));
  EXPECT_TRUE(std::filesystem::exists(caminho_temporario(final))) << "nada é removido fora do disco";
  // The folder itself gone also breaks the pin.
  std::filesystem::rename(p / "disco" / "Backups", p / "disco" / "Outra");
  EXPECT_FALSE(fixacao_vale(sistema(), *fixacao));
  EXPECT_FALSE(fixar(sistema(), raiz, raiz + "/Backups"));
}

TEST(MotorCopiaFinalizacao, ReleituraPegaByteTrocadoETamanhoErrado) {
  PastaTemp p;
  std::string conteudo(100000, 'a');
  std::string final = (p / "v.mov").string();
  ComFalhas f;
  f.es->corromper_apos_mover("v.mov", 5000);
  int fd = temporario_escrito(final, conteudo);
  ASSERT_TRUE(finalizar_copia(*f.es, tarefa(final, p.str()), fd, sha(conteudo), 100000, kMtime));
  auto r = reler_copia(*f.es, final, sha(conteudo), 100000, p.str());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro().tipo, TipoFalha::Divergente);
  // Shorter or longer than expected fails the same way, even with the right hash of its own bytes.
  escrever_arquivo(p / "curto", "abc");
  auto c = reler_copia(*f.es, (p / "curto").string(), sha("abc"), 4, p.str());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.erro().tipo, TipoFalha::Divergente);
  // A copy that is gone reads as an ordinary failure while its drive answers.
  auto g = reler_copia(*f.es, (p / "sumiu").string(), sha("abc"), 3, p.str());
  ASSERT_FALSE(g);
  EXPECT_EQ(g.erro().tipo, TipoFalha::Gravacao);
}

TEST(MotorCopiaFinalizacao, CadaCopiaRelidaUmaVezDoDispositivo) {
  PastaTemp p;
  ComFalhas f;
  for (int i = 0; i < 3; ++i) {
    std::string final = (p / ("c" + std::to_string(i))).string();
    escrever_arquivo(final, i == 1 ? "outro" : "igual");
    auto r = reler_copia(*f.es, final, sha("igual"), 5, p.str());
    EXPECT_EQ(r.ok(), i != 1) << i;
    if (!r) {
      EXPECT_EQ(r.erro().tipo, TipoFalha::Divergente);
    }
  }
  EXPECT_EQ(f.es->chamadas(OpEs::resumo), 3);
}

void checar_fat(const std::string& raiz);

// The exclusive move where the file system refuses the flag and hard links (FAT): a FAT32 image,
// loop-mounted in a private mount namespace (a child of this binary) where the kernel has vfat, or
// mounted through fusefat otherwise.
TEST(MotorCopiaFinalizacao, MovimentoExclusivoEmFat32) {
  if (::geteuid() != 0) GTEST_SKIP() << "precisa de root para montar uma imagem FAT32";
  if (::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.vfat ausente (dosfstools)";
  PastaTemp p;
  std::string img = (p / "cartao.img").string();
  std::string mnt = (p / "mnt").string();
  std::filesystem::create_directories(mnt);
  if (::system(("truncate -s 40M " + img + " && mkfs.vfat -F 32 " + img + " >/dev/null").c_str()) != 0)
    GTEST_SKIP() << "não foi possível criar a imagem FAT32";
  bool vfat = ::system("grep -qw vfat /proc/filesystems") == 0 || ::system("modprobe vfat >/dev/null 2>&1") == 0;
  if (!vfat) {
    if (::system("command -v fusefat >/dev/null 2>&1") != 0 || !std::filesystem::exists("/dev/fuse"))
      GTEST_SKIP() << "este kernel não monta vfat e não há fusefat";
    if (::system(("fusefat -o rw+ " + img + " " + mnt + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "fusefat não montou a imagem";
    checar_fat(mnt);
    ::system(("fusermount -u " + mnt + " 2>/dev/null || umount " + mnt).c_str());
    return;
  }
  std::string prog = "unshare -m sh -c 'mount --make-rprivate / && { mount -o loop " + img + " " + mnt +
                     " 2>/dev/null || exit 77; } && exec \"$0\" --gtest_filter=MotorCopiaFinalizacaoFilho.* "
                     "--gtest_also_run_disabled_tests' /proc/" + std::to_string(::getpid()) + "/exe";
  ::setenv("ZELT_FAT_MONTADO", mnt.c_str(), 1);
  int rc = ::system(prog.c_str());
  ::unsetenv("ZELT_FAT_MONTADO");
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "montagem de loop indisponível (sem dispositivos de loop ou sem unshare -m)";
  EXPECT_EQ(rc, 0);
}

TEST(MotorCopiaFinalizacaoFilho, DISABLED_NoFat) {
  const char* mnt = std::getenv("ZELT_FAT_MONTADO");
  ASSERT_NE(mnt, nullptr);
  checar_fat(mnt);
}

void checar_fat(const std::string& raiz) {
  std::string final = raiz + "/DCIM/a.jpg";
  ASSERT_TRUE(sistema().criar_pastas(raiz + "/DCIM", 0777));
  int fd = temporario_escrito(final, "foto");
  ASSERT_TRUE(finalizar_copia(sistema(), tarefa(final, raiz), fd, sha("foto"), 4, kMtime));
  EXPECT_EQ(ler_arquivo(final), "foto");
  fd = temporario_escrito(final, "outra");
  auto r = finalizar_copia(sistema(), tarefa(final, raiz), fd, sha("outra"), 5, kMtime);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro().tipo, TipoFalha::JaExiste);
  EXPECT_EQ(ler_arquivo(final), "foto");
  EXPECT_TRUE(reler_copia(sistema(), final, sha("foto"), 4, raiz));
  escrever_arquivo(raiz + "/b", "b");
  escrever_arquivo(raiz + "/c", "c");
  auto m = sistema().mover_sem_substituir(raiz + "/b", raiz + "/c");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Movimento::ja_existe);
  EXPECT_EQ(ler_arquivo(raiz + "/c"), "c");
}

}  // namespace
}  // namespace zelt::motor
