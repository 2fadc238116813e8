// A process killed with SIGKILL in the middle of storing an attachment or of making a safety copy
// leaves a temporary file behind; the next start of the studio removes it, and keeps every finished
// file, row and copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "apoio/filhos.hpp"
#include "apoio/pasta_temp.hpp"
#include "app/abertura.hpp"
#include "arquivos/cofre.hpp"
#include "arquivos/disco.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "copias/copia.hpp"
#include "copias/disco.hpp"
#include "copias/rotina.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";

[[noreturn]] void parar_aqui() {
  std::printf("pronto\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t semente) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + semente);
  return b;
}

// The vault's calls, stopping for good when the temporary file of a store is about to be flushed.
struct CofreQuePara : DiscoAnexos {
  int sincronizar(int) override { parar_aqui(); }
};

// The copies' calls, stopping for good when a file whose name ends in `fim` (under `dentro`) is about
// to be flushed.
struct CopiasQueParam : DiscoCopias {
  std::string dentro, fim;
  std::mutex mu;
  std::map<int, std::string> caminhos;
  int abrir(const char* c, int f, mode_t m) override {
    int fd = DiscoCopias::abrir(c, f, m);
    std::lock_guard lk(mu);
    if (fd >= 0) caminhos[fd] = c;
    return fd;
  }
  int sincronizar(int fd) override {
    std::string c;
    {
      std::lock_guard lk(mu);
      c = caminhos[fd];
    }
    if (c.find(dentro) != std::string::npos && c.ends_with(fim)) parar_aqui();
    return DiscoCopias::sincronizar(fd);
  }
};

// Child: args = studio folder, point.
[[maybe_unused]] bool filho = teste::registrar_filho("restos-parar", [](const std::vector<std::string>& a) {
  const std::string& pasta = a.at(0);
  const std::string& ponto = a.at(1);
  auto c = abrir_banco(pasta);
  if (!c) return 3;
  if (ponto == "anexo") {
    static CofreQuePara cofre;
    usar_disco_anexos(&cofre);
    (void)guardar_anexo(*c, pasta, "novo.pdf", "application/pdf", bytes(3 << 20, 9));
    return 4;
  }
  static CopiasQueParam copias;
  copias.dentro = ponto == "anexos-da-copia" ? "/copias/arquivos/" : "/copias/";
  copias.fim = ponto == "copia" ? ".sqlite.part" : ponto == "ficha" ? ".json.part" : ".part";
  usar_disco_copias(&copias);
  BancoZuduvaz banco(std::move(c).valor());
  fazer_copia(banco, pasta, MotivoCopia::manual, relogio_do_sistema());
  return 5;
});

std::vector<std::string> temporarios(const fs::path& pasta) {
  std::vector<std::string> r;
  for (auto& e : fs::recursive_directory_iterator(pasta)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".part") || n.find(".part-") != std::string::npos) r.push_back(e.path().string());
  }
  return r;
}

TEST(Restos, KillMenos9DuranteGravacaoOuCopiaENadaSobraNaAbertura) {
  for (const char* ponto : {"anexo", "copia", "ficha", "anexos-da-copia"}) {
    SCOPED_TRACE(ponto);
    teste::PastaTemp base;
    const fs::path pasta = base / "workspaces" / kId;
    fs::create_directories(pasta);
    std::string id_anexo;
    {
      auto c = abrir_banco(pasta.string());
      ASSERT_TRUE(c) << c.erro();
      ASSERT_TRUE(gravar_documento(*c, "projetos", "p1", json{{"n", 1}}));
      auto a = guardar_anexo(*c, pasta.string(), "contrato.pdf", "application/pdf", bytes(200000, 1));
      ASSERT_TRUE(a) << a.erro();
      id_anexo = a->id;
    }

    int saida = -1;
    pid_t pid = teste::iniciar_filho("restos-parar", {pasta.string(), ponto}, &saida);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(teste::linha_do_filho(saida), "pronto");
    ASSERT_TRUE(teste::matar_filho(pid, saida));
    ASSERT_FALSE(temporarios(pasta).empty());  // the kill did leave something behind

    AberturaEstudio aberto =
        abrir_estudio_ativo(base.str(), Ativo{kId, "Estúdio", "Ana", "", "BR", "BRL", ""}, DependenciasAbertura{});
    ASSERT_TRUE(aberto.banco) << aberto.erro_banco.value_or("");
    EXPECT_EQ(temporarios(pasta), std::vector<std::string>{});
    EXPECT_TRUE(localizar_anexo(pasta.string(), id_anexo));
    auto g = aberto.banco->travar();
    auto doc = ler_documento(g->conexao(), "projetos", "p1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(**doc, (json{{"n", 1}}));
    if (std::string(ponto) == "anexos-da-copia") {
      // The copy itself was finished before the attachments: it stays, listed.
      EXPECT_EQ(listar_copias((pasta / "copias").string()).size(), 1u);
    }
  }
}

}  // namespace
}  // namespace zelt
