// Giving the program a Google client file from the Cloud Backup view: the status names the data
// folder, the chosen file is checked as google-oauth.json is checked on every use and copied into the
// data folder, after which an account connects without a restart; the data folder opens in the file
// manager.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "nuvem_comandos_apoio.hpp"
#include "plataforma/navegador.hpp"

namespace zelt {
namespace {

using teste::valor;
namespace fs = std::filesystem;

class NuvemClienteArquivo : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    fs::remove(base / "google-oauth.json");
  }
  fs::path cliente() const { return base / "google-oauth.json"; }
};

TEST_F(NuvemClienteArquivo, EscolhidoConferidoECopiadoNaPastaDeDados) {
  json e = valor(chamar("nuvem_estado"));
  EXPECT_EQ(e["cliente_ok"], false);
  EXPECT_EQ(e["pasta_dados"], base.str());

  // The panel closed without a choice: nothing happens.
  Resposta fechado = chamar("nuvem_cliente_instalar");
  ASSERT_TRUE(fechado.ok) << fechado.valor.dump();
  EXPECT_EQ(valor(fechado), false);
  ASSERT_EQ(shell->escolhas_pedidas().size(), 1u);
  const PedidoDeEscolha p = shell->escolhas_pedidas()[0];
  EXPECT_EQ(p.titulo, "Escolha o arquivo google-oauth.json");
  EXPECT_EQ(p.janela, "nova");
  EXPECT_FALSE(p.pastas);
  EXPECT_FALSE(p.varios);
  EXPECT_EQ(p.padroes, (std::vector<std::string>{"*.json", "*.JSON"}));

  // Files that are no client are refused with the texts of the file's own check; nothing is written.
  teste::PastaTemp escolhas;
  teste::escrever_arquivo(escolhas / "quebrado.json", "{");
  teste::escrever_arquivo(escolhas / "web.json", R"({"web":{"client_id":"x.apps.googleusercontent.com"}})");
  const struct {
    std::string caminho, erro;
  } recusas[] = {
      {(escolhas / "quebrado.json").string(), "O arquivo google-oauth.json não é um JSON válido."},
      {(escolhas / "web.json").string(), "google-oauth.json sem client_id (use o tipo \"App para computador\")."},
      {(escolhas / "nao-existe.json").string(), "Não foi possível ler o arquivo escolhido."},
  };
  for (const auto& r : recusas) {
    SCOPED_TRACE(r.caminho);
    shell->responder_escolha(std::vector<std::string>{r.caminho});
    Resposta resp = chamar("nuvem_cliente_instalar");
    EXPECT_FALSE(resp.ok);
    EXPECT_EQ(resp.valor, r.erro);
    EXPECT_FALSE(fs::exists(cliente()));
  }

  // The client file as Google hands it out, under its own name: copied as google-oauth.json, and the
  // status and the connection use it at once.
  const std::string conteudo = google.google_oauth_json(false);
  teste::escrever_arquivo(escolhas / "client_secret_123.apps.googleusercontent.com.json", conteudo);
  shell->responder_escolha(std::vector<std::string>{(escolhas / "client_secret_123.apps.googleusercontent.com.json").string()});
  Resposta ok = chamar("nuvem_cliente_instalar");
  ASSERT_TRUE(ok.ok) << ok.valor.dump();
  EXPECT_EQ(valor(ok), true);
  EXPECT_EQ(teste::ler_arquivo(cliente()), conteudo);
  for (const auto& entrada : fs::directory_iterator(base.str()))
    EXPECT_EQ(entrada.path().filename().string().find(".tmp-"), std::string::npos) << entrada.path();
  json depois = valor(chamar("nuvem_estado"));
  EXPECT_EQ(depois["cliente_ok"], true);
  EXPECT_EQ(depois["credencial"], "arquivo");
  conectar_conta();

  // Another window never reaches the panel.
  const std::size_t pedidos = shell->escolhas_pedidas().size();
  EXPECT_EQ(chamar("nuvem_cliente_instalar", json::object(), "importacao").valor, "Esta janela não tem acesso a dados.");
  EXPECT_EQ(shell->escolhas_pedidas().size(), pedidos);
}

// PATH set for one test, put back when it ends.
class CaminhoDeProgramas {
 public:
  explicit CaminhoDeProgramas(const std::string& primeira) {
    const char* v = std::getenv("PATH");
    if (v != nullptr) antes_ = v;
    ::setenv("PATH", (primeira + ":" + antes_).c_str(), 1);
  }
  ~CaminhoDeProgramas() { ::setenv("PATH", antes_.c_str(), 1); }

 private:
  std::string antes_;
};

TEST_F(NuvemClienteArquivo, AbreAPastaDeDadosNoGerenciadorDeArquivos) {
  teste::PastaTemp bin;
  const fs::path saida = bin / "aberto";
  teste::escrever_arquivo(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + saida.string() + ".tmp'\nmv '" + saida.string() +
                                         ".tmp' '" + saida.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0700);
  CaminhoDeProgramas caminho(bin.str());
  Resposta r = chamar("nuvem_pasta_abrir");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(teste::esperar_ate([&] { return fs::exists(saida); }, std::chrono::seconds(5)));
  EXPECT_EQ(teste::ler_arquivo(saida), base.str() + "\n");
}

}  // namespace
}  // namespace zelt
