// Downloading a selection from the Drive browser: folders expanded over every listing page, Google
// documents counted and left out, names from Drive kept inside the chosen folder, a folder shortcut
// that leads back to its own parent listed once, and the panel closed without a choice.
#include <gtest/gtest.h>

#include "nuvem/baixar.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using teste::valor;
namespace fs = std::filesystem;

constexpr const char* kPasta = "application/vnd.google-apps.folder";

class NuvemBaixar : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    conectar_conta();
    destino = pasta.pasta("baixados");
  }
  std::string arquivo(const std::string& nome, const std::string& pai, const std::string& dados = "conteúdo",
                      const std::string& tipo = "application/octet-stream") {
    teste::ArquivoFalso a;
    a.nome = nome;
    a.pais = {pai};
    a.conteudo = dados;
    a.tipo = tipo;
    return google.adicionar(a);
  }
  static json item(const std::string& id, const std::string& nome, bool e_pasta = false) {
    return {{"id", id}, {"nome", nome}, {"pasta", e_pasta}, {"pode_baixar", !e_pasta}};
  }
  Resposta baixar(const json& itens, bool escolher = true) {
    if (escolher) shell->responder_seletor(std::optional<std::string>(destino));
    return chamar("nuvem_baixar", {{"conta", conta}, {"itens", itens}});
  }
  std::string destino;
};

TEST_F(NuvemBaixar, NomesDoDriveFicamDentroDaPastaEscolhida) {
  const std::string fora = arquivo("../../x", "root", "fora?");
  const std::string ponto_ponto = google.criar_pasta("root", "..");
  arquivo("a/b", ponto_ponto, "barra");
  arquivo("linha\n\x01", ponto_ponto, "controle");
  Resposta r = baixar(json::array({item(fora, "../../x"), item(ponto_ponto, "..", true)}));
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(*r.json_escrito, "{\"itens\":3,\"nativos\":0,\"pasta\":" + json(destino).dump() + "}");
  EXPECT_EQ(linhas("rel"), (std::vector<std::string>{"__/linha__", "__/a_b", ".._.._x"}));
  EXPECT_EQ(linhas("nome"), (std::vector<std::string>{"linha__", "a_b", ".._.._x"}));
  ASSERT_TRUE(esperar_fim_das_transferencias());
  EXPECT_EQ(linhas("estado || verificacao"), std::vector<std::string>(3, "concluidaverificado"));
  EXPECT_EQ(teste::ler(fs::path(destino) / ".._.._x"), "fora?");
  EXPECT_EQ(teste::ler(fs::path(destino) / "__" / "a_b"), "barra");
  EXPECT_EQ(teste::ler(fs::path(destino) / "__" / "linha__"), "controle");
  // Nothing was written beside or above the chosen folder.
  std::set<std::string> acima;
  for (auto& e : fs::directory_iterator(fs::path(destino).parent_path())) acima.insert(e.path().filename());
  EXPECT_EQ(acima.count("x"), 0u);
  EXPECT_EQ(nome_local_do_drive(""), "_");
  EXPECT_EQ(nome_local_do_drive("."), "_");
  EXPECT_EQ(nome_local_do_drive("..."), "...");
}

TEST_F(NuvemBaixar, AtalhoParaAPropriaPastaMaeBaixadoUmaVez) {
  const std::string a = google.criar_pasta("root", "Ana");
  arquivo("foto.jpg", a, "foto");
  teste::ArquivoFalso atalho;
  atalho.nome = "de volta";
  atalho.pais = {a};
  atalho.tipo = "application/vnd.google-apps.shortcut";
  atalho.extra = {{"shortcutDetails", {{"targetId", a}, {"targetMimeType", kPasta}}}};
  google.adicionar(atalho);
  Resposta r = baixar(json::array({item(a, "Ana", true)}));
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(valor(r)["itens"], 1);
  EXPECT_EQ(linhas("rel"), (std::vector<std::string>{"Ana/foto.jpg"}));
  ASSERT_TRUE(esperar_fim_das_transferencias());
  EXPECT_EQ(teste::ler(fs::path(destino) / "Ana" / "foto.jpg"), "foto");
}

TEST_F(NuvemBaixar, PastasEmVariasPaginasDocumentosEGrupo) {
  const std::string a = google.criar_pasta("root", "Casamento");
  for (int i = 0; i < 105; ++i) arquivo("f" + std::to_string(1000 + i), a, "x");  // more than one listing page
  const std::string sub = google.criar_pasta(a, "Sub");
  arquivo("dentro.txt", sub, "y");
  arquivo("Contrato", a, "", "application/vnd.google-apps.document");
  const std::string doc = arquivo("Planilha", "root", "", "application/vnd.google-apps.spreadsheet");
  const std::string pdf = arquivo("a.pdf", "root", "pdf");
  json proibido = item(pdf, "a.pdf");
  proibido["pode_baixar"] = false;
  json nativo = item(doc, "Planilha");
  nativo["nativo"] = true;
  Resposta r = baixar(json::array({item(a, "Casamento", true), nativo, proibido, item(pdf, "a.pdf")}));
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(valor(r)["itens"], 107);
  EXPECT_EQ(valor(r)["nativos"], 3);  // the document inside, the spreadsheet, the refused PDF
  auto rels = linhas("rel");
  ASSERT_EQ(rels.size(), 107u);
  EXPECT_EQ(rels.front(), "a.pdf");  // the last selected first
  EXPECT_EQ(std::count_if(rels.begin(), rels.end(), [](auto& s) { return s.starts_with("Casamento/f1"); }), 105);
  EXPECT_EQ(std::count(rels.begin(), rels.end(), "Casamento/Sub/dentro.txt"), 1);
  EXPECT_EQ(linhas("DISTINCT local"), (std::vector<std::string>{destino}));
  // Google's checksum travels with the item: as listed inside a folder, as the page sent it otherwise.
  EXPECT_EQ(linhas("sha_remoto", "rel='Casamento/Sub/dentro.txt'").at(0), hex_minusculo(sha256(std::string("y"))));
  // (Only the checksum: the size is the file's once the queue, already running, has fetched it.)
  EXPECT_EQ(linhas("sha_remoto", "rel='a.pdf'").at(0), "");
  json f = valor(chamar("nuvem_fila"));
  EXPECT_EQ(f["grupos"][0]["titulo"], "Baixar 4 itens");
  EXPECT_EQ(f["grupos"][0]["tipo"], "download");
}

TEST_F(NuvemBaixar, PainelFechadoSoDocumentosEIdsInvalidos) {
  const std::string doc = arquivo("Doc", "root", "", "application/vnd.google-apps.document");
  Resposta fechado = baixar(json::array({item(doc, "Doc")}), false);
  ASSERT_TRUE(fechado.ok);
  EXPECT_EQ(*fechado.json_escrito, "{\"itens\":0}");
  ASSERT_EQ(shell->seletores_abertos().size(), 1u);
  EXPECT_EQ(shell->seletores_abertos()[0].first, "Escolha onde salvar os arquivos do Google Drive");
  EXPECT_EQ(shell->seletores_abertos()[0].second, "");

  json nativo = item(doc, "Doc");
  nativo["nativo"] = true;
  Resposta so_doc = baixar(json::array({nativo}));
  ASSERT_TRUE(so_doc.ok);
  EXPECT_EQ(valor(so_doc)["itens"], 0);
  EXPECT_EQ(valor(so_doc)["nativos"], 1);
  Resposta vazio = baixar(json::array());
  EXPECT_EQ(valor(vazio)["pasta"], destino);
  EXPECT_TRUE(linhas("id").empty());
  EXPECT_TRUE(valor(chamar("nuvem_fila"))["grupos"].empty());

  Resposta invalido = chamar("nuvem_baixar", {{"conta", conta}, {"itens", json::array({item("../x", "x")})}});
  EXPECT_EQ(invalido.valor, "Item inválido do Google Drive.");
  Resposta tipo = chamar("nuvem_baixar", {{"conta", conta}, {"itens", json::array({{{"pasta", "sim"}}})}});
  EXPECT_EQ(tipo.valor,
            "invalid args `itens` for command `nuvem_baixar`: invalid type: string \"sim\", expected a boolean");
  EXPECT_EQ(shell->seletores_abertos().size(), 3u);  // refused before any panel
}

// A Drive file reached twice in one call (selected, inside a selected folder, through a shortcut) is
// queued once; a folder listing whose page tokens come round again ends the call with a clear text.
TEST_F(NuvemBaixar, CadaArquivoUmaVezEListagensQueTerminam) {
  const std::string a = google.criar_pasta("root", "Ana");
  const std::string f = arquivo("foto.jpg", a, "foto");
  teste::ArquivoFalso atalho;
  atalho.nome = "atalho.jpg";
  atalho.tipo = "application/vnd.google-apps.shortcut";
  atalho.extra = {{"shortcutDetails", {{"targetId", f}, {"targetMimeType", "image/jpeg"}}}};
  google.adicionar(atalho);
  json via_atalho = item(f, "atalho.jpg");
  Resposta r = baixar(json::array({item(a, "Ana", true), item(f, "foto.jpg"), via_atalho}));
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(valor(r)["itens"], 1);
  EXPECT_EQ(linhas("remoto_id"), (std::vector<std::string>{f}));

  auto pagina = [&](const std::string& nome, const std::string& proxima) {
    json arquivos = json::array({{{"id", "x" + nome}, {"name", nome}, {"mimeType", "image/jpeg"}, {"size", "1"}}});
    return teste::resposta_falsa(200, json_texto(json{{"files", arquivos}, {"nextPageToken", proxima}}));
  };
  struct Caso {
    const char* nome;
    std::vector<std::string> proximas;  // the token each page names
  } casos[] = {
      {"volta a uma página anterior", {"t1", "t2", "t1"}},
      {"página que se nomeia", {"t1", "t1"}},
  };
  for (const Caso& c : casos) {
    const std::string pasta = google.criar_pasta("root", c.nome);
    for (std::size_t i = 0; i < c.proximas.size(); ++i)
      google.programar("/drive/v3/files?", pagina("p" + std::to_string(i), c.proximas[i]), 1, "GET");
    Resposta sem_fim = baixar(json::array({item(pasta, c.nome, true)}));
    EXPECT_FALSE(sem_fim.ok) << c.nome;
    EXPECT_EQ(sem_fim.valor, "O Google Drive devolveu uma listagem que não termina.") << c.nome;
    EXPECT_EQ(linhas("id").size(), 1u) << c.nome;  // nothing more was queued
  }
}

// Every call has a ceiling on the pages it asks for and the entries it looks at.
TEST_F(NuvemBaixar, TetoDePaginasEItensPorChamada) {
  const std::string a = google.criar_pasta("root", "Grande");
  for (int i = 0; i < 105; ++i) arquivo("f" + std::to_string(1000 + i), a, "x");  // two listing pages
  auto provedor = abrir_provedor(acesso(), base.str(), conta);
  ASSERT_TRUE(provedor) << provedor.erro().texto;
  Item grande;
  grande.id = a;
  grande.nome = "Grande";
  grande.pasta = true;
  struct Caso {
    LimitesDaExpansao limites;
    bool cabe;
  } casos[] = {{{1, 1000}, false}, {{10, 50}, false}, {{2, 106}, true}};
  for (const Caso& c : casos) {
    auto d = expandir_para_baixar(**provedor, {grande}, destino, c.limites);
    SCOPED_TRACE(std::to_string(c.limites.paginas) + " páginas, " + std::to_string(c.limites.itens) + " itens");
    if (c.cabe) {
      ASSERT_TRUE(d) << d.erro().texto;
      EXPECT_EQ(d->itens.size(), 105u);
    } else {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.erro().texto, kTextoSelecaoGrandeDemais);
    }
  }
}

}  // namespace
}  // namespace zelt
