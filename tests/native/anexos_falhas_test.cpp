// The vault under faults: every system call of a store made to fail in turn, a read-back that differs
// from what was sent, and a process killed while storing. After each, no vault file is half-written,
// no row exists without its intact file, and a failed store leaves no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "anexos_apoio.hpp"
#include "apoio/filhos.hpp"
#include "arquivos/disco.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::anexos::conteudo_de;
using teste::anexos::Estudio;

// Fails the Nth call through the seam with EIO; writes at most 1 MiB per call; can corrupt what is
// read back from a temporary file.
struct DiscoComFalha : DiscoAnexos {
  int alvo = 0;  // 0: never fail
  bool corromper_releitura = false;
  std::atomic<int> chamadas{0};
  std::string falhou;  // name of the call that failed
  std::set<int> fds_temporarios;
  std::mutex mu;

  bool cai(const char* nome) {
    if (++chamadas != alvo) return false;
    falhou = nome;
    errno = EIO;
    return true;
  }
  int criar_pastas(const char* p) override { return cai("criar_pastas") ? -1 : DiscoAnexos::criar_pastas(p); }
  int abrir(const char* c, int f, mode_t m) override {
    if (cai("abrir")) return -1;
    int fd = DiscoAnexos::abrir(c, f, m);
    std::lock_guard lk(mu);
    if (fd >= 0 && std::string_view(c).ends_with(".part") && (f & O_ACCMODE) == O_RDONLY) fds_temporarios.insert(fd);
    return fd;
  }
  ssize_t escrever(int fd, const void* d, std::size_t n) override {
    return cai("escrever") ? -1 : DiscoAnexos::escrever(fd, d, std::min<std::size_t>(n, 1u << 20));
  }
  ssize_t ler(int fd, void* d, std::size_t n) override {
    if (cai("ler")) return -1;
    ssize_t r = DiscoAnexos::ler(fd, d, n);
    std::lock_guard lk(mu);
    if (r > 0 && corromper_releitura && fds_temporarios.count(fd)) static_cast<unsigned char*>(d)[0] ^= 1;
    return r;
  }
  int sincronizar(int fd) override { return cai("sincronizar") ? -1 : DiscoAnexos::sincronizar(fd); }
  int fechar(int fd) override {
    bool de_leitura;
    {
      std::lock_guard lk(mu);
      de_leitura = fds_temporarios.erase(fd) > 0;
    }
    // A failed close still releases the descriptor, as on Linux.
    if (cai(de_leitura ? "fechar-leitura" : "fechar")) {
      DiscoAnexos::fechar(fd);
      errno = EIO;
      return -1;
    }
    return DiscoAnexos::fechar(fd);
  }
  int ligar(const char* o, const char* d) override { return cai("ligar") ? -1 : DiscoAnexos::ligar(o, d); }
  int remover(const char* c) override { return cai("remover") ? -1 : DiscoAnexos::remover(c); }
  int sincronizar_pasta(const char* p) override { return cai("sincronizar_pasta") ? -1 : DiscoAnexos::sincronizar_pasta(p); }
  int examinar(const char* c, struct stat* st) override { return cai("examinar") ? -1 : DiscoAnexos::examinar(c, st); }
};

struct UsandoDisco {
  explicit UsandoDisco(DiscoAnexos* d) { usar_disco_anexos(d); }
  ~UsandoDisco() { usar_disco_anexos(nullptr); }
};

// The vault holds at most the intact file; a row exists only with it. A temporary file stays only
// when removing it was the call that failed.
void conferir_cofre(Estudio& e, const std::string& id, const std::vector<std::uint8_t>& conteudo,
                    bool resto_permitido = false) {
  bool presente = fs::exists(e.cofre() / id);
  if (presente) {
    EXPECT_EQ(teste::ler_arquivo(e.cofre() / id), std::string(conteudo.begin(), conteudo.end()));
  }
  std::string linhas = e.consultar("SELECT count(*) FROM arquivos");
  if (!presente) {
    EXPECT_EQ(linhas, "0");
  }
  for (auto& nome : teste::anexos::nomes_no_cofre(e.pasta.caminho()))
    EXPECT_TRUE(nome == id || (resto_permitido && nome.ends_with(".part"))) << nome;
}

TEST(AnexosFalhas, CadaChamadaDoSistemaFalhandoPorVez) {
  auto c = conteudo_de((3 << 20) + 123, 1);
  const std::string id = sha256_hex(c);
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 100);
    Estudio e;
    DiscoComFalha d;
    d.alvo = n;
    Resultado<AnexoGuardado> r = falha(std::string("não rodou"));
    {
      UsandoDisco usando(&d);
      r = e.guardar(c);
    }
    if (d.falhou.empty()) {
      ASSERT_TRUE(r) << r.erro();
      break;  // the whole store took fewer than n calls
    }
    SCOPED_TRACE("chamada " + std::to_string(n) + " (" + d.falhou + ") falhou");
    if (r) {
      // Only closing what was read back, removing the temporary name and flushing the folder may
      // fail unnoticed.
      EXPECT_TRUE(d.falhou == "fechar-leitura" || d.falhou == "remover" || d.falhou == "sincronizar_pasta");
      EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "1");
    } else {
      EXPECT_TRUE(r.erro().starts_with("Erro de arquivo: ")) << r.erro();
      EXPECT_NE(r.erro().find(std::strerror(EIO)), std::string::npos) << r.erro();
    }
    conferir_cofre(e, id, c, d.falhou == "remover");
    // Whatever a failure left behind never blocks the next store of the same content.
    auto de_novo = e.guardar(c);
    ASSERT_TRUE(de_novo) << de_novo.erro();
    conferir_cofre(e, id, c, d.falhou == "remover");
    EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "1");
  }
  // criar_pastas, abrir, 4 writes, fsync, close, abrir, 5 reads, close, link, remove, fsync of the folder.
  EXPECT_EQ(n - 1, 18);
}

TEST(AnexosFalhas, ReleituraDiferenteRemoveOTemporario) {
  Estudio e;
  auto c = conteudo_de(100000, 2);
  DiscoComFalha d;
  d.corromper_releitura = true;
  Resultado<AnexoGuardado> r = falha(std::string());
  {
    UsandoDisco usando(&d);
    r = e.guardar(c);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "O arquivo gravado ficou diferente do enviado.");
  EXPECT_TRUE(teste::anexos::nomes_no_cofre(e.pasta.caminho()).empty());
  EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "0");
}

// Child: stores one attachment after another, printing each id once the store returned.
[[maybe_unused]] bool filho_guardar = teste::registrar_filho("anexos-guardar", [](const std::vector<std::string>& a) {
  auto c = abrir_banco(a.at(0));
  if (!c) return 3;
  for (unsigned i = 0; i < 60; ++i) {
    auto r = guardar_anexo(*c, a.at(0), "f" + std::to_string(i), "", conteudo_de(512 << 10, i));
    if (!r) return 4;
    std::printf("%s\n", r->id.c_str());
    std::fflush(stdout);
  }
  for (;;) pause();
});

TEST(AnexosFalhas, KillMenos9DuranteUmaGravacao) {
  teste::PastaTemp p;
  int saida = -1;
  pid_t pid = teste::iniciar_filho("anexos-guardar", {p.str()}, &saida);
  ASSERT_GT(pid, 0);
  std::vector<std::string> confirmados;
  std::string linha;
  char ch;
  while (confirmados.size() < 3 && ::read(saida, &ch, 1) == 1) {
    if (ch != '\n') {
      linha += ch;
      continue;
    }
    confirmados.push_back(linha);
    linha.clear();
  }
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  close(saida);
  ASSERT_EQ(confirmados.size(), 3u);
  EXPECT_TRUE(WIFSIGNALED(st));

  auto c = abrir_banco(p.str());
  ASSERT_TRUE(c) << c.erro();
  for (auto& id : confirmados) {
    auto l = localizar_anexo(p.str(), id);
    EXPECT_TRUE(l) << id << ": " << (l ? "" : l.erro());
    auto n = c->consultar_inteiro("SELECT count(*) FROM arquivos WHERE id='" + id + "'");
    EXPECT_EQ(n ? *n : -1, 1) << id;
  }
  // Every file under a vault name is whole; every row has its file.
  for (auto& nome : teste::anexos::nomes_no_cofre(p.caminho())) {
    if (nome.ends_with(".part")) continue;
    EXPECT_TRUE(localizar_anexo(p.str(), nome)) << nome;
  }
  auto conf = conferir_anexos(*c, p.str());
  ASSERT_TRUE(conf);
  EXPECT_TRUE(conf->ausentes.empty());
  EXPECT_EQ(conf->ok, conf->registrados);
  EXPECT_GE(conf->registrados, 3);
}

}  // namespace
}  // namespace zelt
