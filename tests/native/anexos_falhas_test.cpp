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
#include <fstream>
#include <set>

#include "anexos_apoio.hpp"
#include "apoio/filhos.hpp"
#include "apoio/es_falhas.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::anexos::conteudo_de;
using teste::anexos::Estudio;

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

// A store the disk had no room for (or the user's quota) is named as a full disk, as a document save
// is, with the system's text after; nothing of it is kept.
TEST(AnexosFalhas, SemEspacoENomeadoComoDiscoCheio) {
  auto c = conteudo_de(70000, 2);
  const std::string id = sha256_hex(c);
  for (OpEs op : {OpEs::escrever, OpEs::sincronizar}) {
    for (int erro : {ENOSPC, EDQUOT}) {
      SCOPED_TRACE(std::string(nome_da_op(op)) + " " + std::strerror(erro));
      Estudio e;
      EsComFalhas es;
      es.falhar({op, "", 1, erro, false, {}});
      Resultado<AnexoGuardado> r = e.guardar(es, c);
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.erro().starts_with("O disco está cheio: não houve espaço para gravar no estúdio. Nada foi gravado;")) << r.erro();
      EXPECT_NE(r.erro().find(std::strerror(erro)), std::string::npos) << r.erro();
      conferir_cofre(e, id, c);
      EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "0");
    }
  }
}

TEST(AnexosFalhas, CadaChamadaDoSistemaFalhandoPorVez) {
  auto c = conteudo_de((3 << 20) + 123, 1);
  const std::string id = sha256_hex(c);
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 100);
    Estudio e;
    EsComFalhas es;
    es.falhar({OpEs::qualquer, "", n, EIO, false, {}});
    Resultado<AnexoGuardado> r = e.guardar(es, c);
    auto falhas = es.falhas_injetadas();
    if (falhas.empty()) {
      ASSERT_TRUE(r) << r.erro();
      break;  // the whole store took fewer than n calls
    }
    const std::string falhou = nome_da_op(falhas.front().first);
    SCOPED_TRACE("chamada " + std::to_string(n) + " (" + falhou + ") falhou");
    if (r) {
      // Only flushing the folder may fail unnoticed: the file is in place and flushed.
      EXPECT_EQ(falhou, "sincronizar_pasta");
      EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "1");
    } else {
      EXPECT_TRUE(r.erro().starts_with("Erro de arquivo: ")) << r.erro();
      EXPECT_NE(r.erro().find(std::strerror(EIO)), std::string::npos) << r.erro();
    }
    conferir_cofre(e, id, c, falhou == "remover");
    // Whatever a failure left behind never blocks the next store of the same content.
    auto de_novo = e.guardar(c);
    ASSERT_TRUE(de_novo) << de_novo.erro();
    conferir_cofre(e, id, c, falhou == "remover");
    EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "1");
  }
  // criar_pastas, abrir, the write, fsync, close, the read-back from the device, the exclusive move,
  // fsync of the folder.
  EXPECT_EQ(n - 1, 8);
}

TEST(AnexosFalhas, ReleituraDiferenteRemoveOTemporario) {
  Estudio e;
  auto c = conteudo_de(100000, 2);
  // Flips a byte of the temporary file on the device right before it is read back.
  EsComFalhas es;
  es.falhar({OpEs::resumo, ".part", 1, 0, false, [&] {
               for (auto& nome : teste::anexos::nomes_no_cofre(e.pasta.caminho()))
                 if (nome.ends_with(".part")) {
                   std::fstream f(e.cofre() / nome, std::ios::in | std::ios::out | std::ios::binary);
                   char b = 0;
                   f.get(b);
                   f.seekp(0);
                   f.put(static_cast<char>(b ^ 1));
                 }
             }});
  Resultado<AnexoGuardado> r = e.guardar(es, c);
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
    auto r = guardar_anexo(*es_do_sistema(), *c, a.at(0), "f" + std::to_string(i), "", conteudo_de(512 << 10, i));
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
    auto l = localizar_anexo(*es_do_sistema(), p.str(), id);
    EXPECT_TRUE(l) << id << ": " << (l ? "" : l.erro());
    auto n = c->consultar_inteiro("SELECT count(*) FROM arquivos WHERE id='" + id + "'");
    EXPECT_EQ(n ? *n : -1, 1) << id;
  }
  // Every file under a vault name is whole; every row has its file.
  for (auto& nome : teste::anexos::nomes_no_cofre(p.caminho())) {
    if (nome.ends_with(".part")) continue;
    EXPECT_TRUE(localizar_anexo(*es_do_sistema(), p.str(), nome)) << nome;
  }
  auto conf = conferir_anexos(*es_do_sistema(), *c, p.str());
  ASSERT_TRUE(conf);
  EXPECT_TRUE(conf->ausentes.empty());
  EXPECT_EQ(conf->ok, conf->registrados);
  EXPECT_GE(conf->registrados, 3);
}

}  // namespace
}  // namespace zelt
