// A process killed with SIGKILL in the middle of storing an attachment or of making a safety copy
// leaves a temporary file behind; the next start of the studio removes it, and keeps every finished
// file, row and copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/es_falhas.hpp"
#include "apoio/filhos.hpp"
#include "apoio/pasta_temp.hpp"
#include "app/abertura.hpp"
#include "arquivos/cofre.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "copias/copia.hpp"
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

// Child: args = studio folder, point.
[[maybe_unused]] bool filho = teste::registrar_filho("restos-parar", [](const std::vector<std::string>& a) {
  const std::string& pasta = a.at(0);
  const std::string& ponto = a.at(1);
  auto c = abrir_banco(pasta);
  if (!c) return 3;
  // The seam stops the process for good when the chosen temporary file is about to be flushed: the
  // store's own, the copy's ".sqlite.part", its sidecar's ".json.part", or an attachment copy's.
  const char* trecho = ponto == "anexo"             ? ".part"
                       : ponto == "copia"           ? ".sqlite.part"
                       : ponto == "ficha"           ? ".json.part"
                                                    : "/copias/arquivos/";
  EsComFalhas es;
  es.falhar({OpEs::sincronizar, trecho, 1, EIO, false, [] { parar_aqui(); }});
  if (ponto == "anexo") {
    (void)guardar_anexo(es, *c, pasta, "novo.pdf", "application/pdf", bytes(3 << 20, 9));
    return 4;
  }
  BancoZuduvaz banco(std::move(c).valor());
  RelogioDoSistema relogio;
  fazer_copia(es, banco, pasta, MotivoCopia::manual, relogio);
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
      auto a = guardar_anexo(*es_do_sistema(), *c, pasta.string(), "contrato.pdf", "application/pdf", bytes(200000, 1));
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
        abrir_estudio_ativo(base.str(), Ativo{kId, "Estúdio", "Ana", "", "BR", "BRL", ""}, DependenciasAbertura(ambiente_de_teste()));
    ASSERT_TRUE(aberto.banco) << aberto.erro_banco.value_or("");
    EXPECT_EQ(temporarios(pasta), std::vector<std::string>{});
    EXPECT_TRUE(localizar_anexo(*es_do_sistema(), pasta.string(), id_anexo));
    auto g = aberto.banco->travar();
    auto doc = ler_documento(g->conexao(), "projetos", "p1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(**doc, (json{{"n", 1}}));
    if (std::string(ponto) == "anexos-da-copia") {
      // The copy itself was finished before the attachments: it stays, listed.
      EXPECT_EQ(listar_copias(*es_do_sistema(), (pasta / "copias").string()).size(), 1u);
    }
  }
}

}  // namespace
}  // namespace zelt
