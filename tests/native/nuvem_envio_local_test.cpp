// Sending local files and folders into a Drive folder: the walk of chosen folders (hidden system
// files, the program's temporary files and links left out), the group's title, the panel's request,
// and the files uploaded into the Drive folder.
#include <gtest/gtest.h>

#include "nuvem/envio_local.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using teste::valor;
namespace fs = std::filesystem;

// Fixture over teste::ComNuvem: enviar answers the shell's picker with the given paths, then runs
// nuvem_enviar_local for the account into the Drive folder pasta_drive.
class NuvemEnvioLocal : public teste::ComNuvem {
 protected:
  // Mode "pasta" leads to a picker that offers folders, and "arquivos" to one that does not.
  // caminho is the fixed label stored on the queued group.
  Resposta enviar(const std::vector<std::string>& escolhidos, const std::string& modo = "pasta",
                  const std::string& pasta_drive = "root") {
    // The answer is set before chamar because the command asks the shell for the choice during the
    // call.
    shell->responder_escolha(escolhidos);
    return chamar("nuvem_enviar_local", {{"conta", conta}, {"pasta", pasta_drive}, {"caminho", "Meu Drive / Ana"},
                                         {"modo", modo}});
  }
};

TEST_F(NuvemEnvioLocal, PastasArquivosEOQueFicaDeFora) {
  const fs::path raiz = fs::path(pasta.pasta("local"));
  teste::escrever(raiz / "Ana" / "a.jpg", "a");
  teste::escrever(raiz / "Ana" / ".oculto", "o");
  teste::escrever(raiz / "Ana" / ".DS_Store", "x");
  teste::escrever(raiz / "Ana" / "._a.jpg", "x");
  teste::escrever(raiz / "Ana" / ".b.jpg.7.raruziv-part", "x");
  teste::escrever(raiz / "Ana" / "sub" / "b.jpg", "bb");
  teste::escrever(raiz / "Ana" / ".Trashes" / "c.jpg", "x");
  teste::escrever(raiz / "fora.jpg", "fora");
  // link.jpg points outside Ana and laço points back at raiz, a loop; neither link yields a queued
  // row.
  fs::create_symlink(raiz / "fora.jpg", raiz / "Ana" / "link.jpg");
  fs::create_directory_symlink(raiz, raiz / "Ana" / "laço");
  teste::escrever(raiz / "Bruno" / "d.jpg", "d");
  // Vazia holds only an empty subfolder, so it adds no file.
  fs::create_directories(raiz / "Vazia" / "nada");
  teste::escrever(raiz / "solto.tmp.raruziv-part", "s");

  // Four items are chosen, which is why the title below reads "Enviar 4 itens" while five files
  // are queued.
  Resposta r = enviar({(raiz / "Ana").string(), (raiz / "Bruno").string(), (raiz / "Vazia").string(),
                       (raiz / "solto.tmp.raruziv-part").string()});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  // The count of 5 traced: Ana gives a.jpg, .oculto and sub/b.jpg (.DS_Store, ._a.jpg, the -part
  // file, .Trashes and both links are dropped), Bruno gives 1, Vazia 0, and the chosen -part file
  // 1.
  EXPECT_EQ(valor(r), 5);
  auto rels = linhas("rel");
  ASSERT_EQ(rels.size(), 5u);
  // Ana's three rows may come in any order among themselves, except that the subfolder's file must
  // be third.
  std::set<std::string> de_ana(rels.begin(), rels.begin() + 3);
  EXPECT_EQ(de_ana, (std::set<std::string>{"Ana/a.jpg", "Ana/.oculto", "Ana/sub/b.jpg"}));
  EXPECT_EQ(rels[2], "Ana/sub/b.jpg");  // files of a folder before its subfolders'
  EXPECT_EQ(rels[3], "Bruno/d.jpg");
  EXPECT_EQ(rels[4], "solto.tmp.raruziv-part");  // chosen directly: sent
  EXPECT_EQ(linhas("local", "rel='Ana/sub/b.jpg'").at(0), (raiz / "Ana" / "sub" / "b.jpg").string());
  // The values 2 and 1 come from the two bytes of "bb" and a modification time above zero.
  EXPECT_EQ(linhas("bytes || '|' || (mtime_ms > 0) || '|' || nome || '|' || tipo", "rel='Ana/sub/b.jpg'").at(0),
            "2|1|b.jpg|envio");
  json f = valor(chamar("nuvem_fila"));
  EXPECT_EQ(f["grupos"][0]["titulo"], "Enviar 4 itens");
  EXPECT_EQ(f["grupos"][0]["caminho"], "Meu Drive / Ana");
  auto pedidos = shell->escolhas_pedidas();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].titulo, "Escolha o que enviar para o Google Drive");
  EXPECT_TRUE(pedidos[0].pastas);
  EXPECT_TRUE(pedidos[0].varios);
}

TEST_F(NuvemEnvioLocal, UmArquivoNadaParaEnviarEPainelFechado) {
  const fs::path raiz = fs::path(pasta.pasta("local"));
  teste::escrever(raiz / "foto.jpg", "f");
  teste::escrever(raiz / "Sistema" / ".DS_Store", "x");
  teste::escrever(raiz / "Sistema" / "._foto.jpg", "x");

  // An empty choice stands for a closed panel: ok, with 0 queued.
  Resposta fechado = enviar(std::vector<std::string>{}, "arquivos");
  ASSERT_TRUE(fechado.ok);
  EXPECT_EQ(valor(fechado), 0);
  EXPECT_FALSE(shell->escolhas_pedidas().back().pastas);
  // Sistema holds only skipped system files and sumiu does not exist, so nothing is queued and the
  // reply is a text.
  Resposta nada = enviar({(raiz / "Sistema").string(), (raiz / "sumiu").string()});
  EXPECT_EQ(nada.valor, "Nada para enviar (pastas vazias?).");
  Resposta um = enviar({(raiz / "foto.jpg").string()}, "arquivos");
  ASSERT_TRUE(um.ok) << um.valor.dump();
  // With a single item, the title names the file instead of a count.
  EXPECT_EQ(valor(chamar("nuvem_fila"))["grupos"][0]["titulo"], "Enviar foto.jpg");
  EXPECT_EQ(linhas("rel || '|' || nome"), (std::vector<std::string>{"foto.jpg|foto.jpg"}));
  // A Drive folder id holding a quote is refused with this text.
  Resposta invalida = enviar({(raiz / "foto.jpg").string()}, "arquivos", "a'b");
  EXPECT_EQ(invalida.valor, "Item inválido do Google Drive.");
}

// The files queued from a chosen folder reach the Drive folder, verified, in their subfolders.
TEST_F(NuvemEnvioLocal, EnviadosParaAPastaDoDrive) {
  // Only this test connects the account, so the queued rows are really sent to the local Google.
  conectar_conta();
  const std::string destino = google.criar_pasta("root", "Destino");
  const fs::path raiz = fs::path(pasta.pasta("local"));
  teste::escrever(raiz / "Ana" / "a.jpg", "aaa");
  teste::escrever(raiz / "Ana" / "sub" / "b.jpg", "bbbb");
  Resposta r = enviar({(raiz / "Ana").string()}, "pasta", destino);
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(esperar_fim_das_transferencias());
  // Both rows, with the state and check joined without a separator.
  EXPECT_EQ(linhas("estado || verificacao"), std::vector<std::string>(2, "concluidaverificado"));
  std::map<std::string, std::string> no_drive;
  for (auto& a : google.arquivos()) no_drive[a.nome] = a.conteudo;
  EXPECT_EQ(no_drive["a.jpg"], "aaa");
  EXPECT_EQ(no_drive["b.jpg"], "bbbb");
  // The subfolder sub was created on the Drive for b.jpg.
  EXPECT_TRUE(no_drive.count("sub"));
}

}  // namespace
}  // namespace zelt
