// Browsing a Drive account through the cloud commands: roots, folder pages and searches, the items
// picked for the program (kept, listed newest first, forgotten when gone), Google's picker, and
// creating a folder once.
#include <gtest/gtest.h>

#include "nuvem/navegacao.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using teste::valor;

// Each test starts with an account connected to the fake Google service, so the `conta` passed to
// every command names a signed-in account; helpers add files to the fake and read names out of
// replies.
class NuvemNavegacao : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    conectar_conta();
  }
  // Adds a file holding the three bytes "abc" under `pai` (the Drive root by default) and returns
  // the id the fake gives it; the size 3 and the hashes expected in the folder listing come from
  // this content.
  std::string arquivo(const std::string& nome, const std::string& pai = "root") {
    teste::ArquivoFalso a;
    a.nome = nome;
    a.pais = {pai};
    a.conteudo = "abc";
    return google.adicionar(a);
  }
  // Keeps the items' order, so comparing its result also checks the order in which the command
  // listed them.
  std::vector<std::string> nomes(const json& itens) {
    std::vector<std::string> v;
    for (const json& i : itens) v.push_back(i["nome"]);
    return v;
  }
};

TEST_F(NuvemNavegacao, RaizesPastaEBusca) {
  Resposta r = chamar("nuvem_raizes", {{"conta", conta}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_TRUE(valor(r).is_array());
  ASSERT_FALSE(valor(r).empty());

  const std::string pasta = google.criar_pasta("root", "Ana");
  const std::string id = arquivo("foto ana.jpg", pasta);
  arquivo("outra.jpg");
  // A null "pagina" counts as no page token; the exact reply shows that only the file inside the
  // folder is listed, with every field fixed, and that "proxima" is null when Drive gives no
  // further page.
  Resposta l = chamar("nuvem_listar", {{"conta", conta}, {"pasta", pasta}, {"pagina", nullptr}});
  ASSERT_TRUE(l.ok) << l.valor.dump();
  EXPECT_EQ(*l.json_escrito,
            "{\"itens\":[{\"id\":\"" + id +
                "\",\"nome\":\"foto ana.jpg\",\"pasta\":false,\"tamanho\":3,\"modificado\":\"2024-05-01T12:00:00.000Z\","
                "\"tipo\":\"application/octet-stream\",\"sha256\":\"" +
                hex_minusculo(sha256(std::string("abc"))) + "\",\"md5\":\"900150983cd24fb0d6963f7d28e17f72\","
                "\"unidade\":null,\"pode_adicionar\":false,\"pode_baixar\":true,\"nativo\":false,\"atalho\":false}],"
                "\"proxima\":null}");
  // A search covers the whole account, whatever folder is open; spaces around the word do not count.
  Resposta b = chamar("nuvem_listar", {{"conta", conta}, {"pasta", pasta}, {"busca", "  outra  "}});
  ASSERT_TRUE(b.ok) << b.valor.dump();
  EXPECT_EQ(nomes(valor(b)["itens"]), (std::vector<std::string>{"outra.jpg"}));

  // An account id that does not name a known cloud service is refused with this message.
  Resposta desconhecida = chamar("nuvem_raizes", {{"conta", "dropbox-1"}});
  EXPECT_EQ(desconhecida.valor, "Serviço de nuvem desconhecido.");
}

TEST_F(NuvemNavegacao, EscolhidosListadosEEsquecidosQuandoSomem) {
  const std::string a = arquivo("a.jpg");
  const std::string b = arquivo("b.jpg");
  ASSERT_TRUE(guardar_liberados(motor().fila(), conta, {a}, motor().agora()));
  // `a` is picked again five seconds later, together with `b` and an id the fake Drive does not
  // have.
  ASSERT_TRUE(guardar_liberados(motor().fila(), conta, {b, "1Sumiu", a}, motor().agora() + 5s));
  // Offline: the listing fails and nothing is forgotten.
  teste::RespostaFalsa queda;
  queda.derrubar = true;
  // The next single request under this path has its connection dropped.
  google.programar("/drive/v3/files/", queda, 1);
  Resposta off = chamar("nuvem_listar", {{"conta", conta}, {"pasta", "~liberados"}});
  EXPECT_FALSE(off.ok);
  EXPECT_TRUE(off.valor.get<std::string>().starts_with("Sem conexão: ")) << off.valor.dump();
  // After the failed listing all three kept ids are still there.
  EXPECT_EQ(ids_liberados(motor().fila(), conta)->size(), 3u);
  google.limpar_pedidos();

  // A page token and a search made only of spaces do not stop the picked listing from returning
  // both files with no next page.
  Resposta r = chamar("nuvem_listar", {{"conta", conta}, {"pasta", "~liberados"}, {"pagina", "tok"}, {"busca", "   "}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(nomes(valor(r)["itens"]), (std::vector<std::string>{"b.jpg", "a.jpg"}));  // newest first pick first
  EXPECT_TRUE(valor(r)["proxima"].is_null());
  auto ids = ids_liberados(motor().fila(), conta);
  // "1Sumiu" was not found on Drive during the listing, so it is dropped from the kept ids.
  EXPECT_EQ(*ids, (std::vector<std::string>{b, a}));  // the missing one is forgotten
}

TEST_F(NuvemNavegacao, CriarPastaUmaVez) {
  // The name is trimmed of spaces and the tab, so both calls ask for the same name and the second
  // gets the first folder's id back instead of a new folder.
  Resposta r1 = chamar("nuvem_criar_pasta", {{"conta", conta}, {"pai", "root"}, {"nome", "  Ana e Bruno \t"}});
  Resposta r2 = chamar("nuvem_criar_pasta", {{"conta", conta}, {"pai", "root"}, {"nome", "Ana e Bruno"}});
  ASSERT_TRUE(r1.ok && r2.ok) << r1.valor.dump() << r2.valor.dump();
  EXPECT_EQ(valor(r1)["nome"], "Ana e Bruno");
  EXPECT_EQ(valor(r1)["id"], valor(r2)["id"]);
  int pastas = 0;
  for (auto& a : google.arquivos()) pastas += a.nome == "Ana e Bruno";
  EXPECT_EQ(pastas, 1);
  // A name made only of whitespace trims to nothing and is refused.
  Resposta vazio = chamar("nuvem_criar_pasta", {{"conta", conta}, {"pai", "root"}, {"nome", " \n "}});
  EXPECT_EQ(vazio.valor, "Escreva o nome da pasta.");
}

TEST_F(NuvemNavegacao, SeletorDoGoogle) {
  // Full access: nothing to pick, no browser.
  (void)config(true);
  // Counted before the call so that an equal count afterwards proves no browser window was opened.
  const std::size_t abertos = navegador.abertos().size();
  Resposta completo = chamar("nuvem_escolher", {{"conta", conta}});
  EXPECT_EQ(completo.valor, "Com acesso completo não é preciso escolher: navegue direto no Drive.");
  EXPECT_EQ(navegador.abertos().size(), abertos);

  (void)config(false);
  const std::string a = arquivo("a.jpg");
  teste::GoogleLocal::Consentimento c;
  // The picker returns a comma-separated list: a real file, an unknown Drive-style id and a
  // path-like string; only the real file comes back in the reply, and the path-like one is never
  // kept.
  c.escolhidos = a + ",1NaoExiste,../x";
  google.consentir(c);
  Resposta r = chamar("nuvem_escolher", {{"conta", conta}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(nomes(valor(r)), (std::vector<std::string>{"a.jpg"}));
  auto endereco = navegador.abertos().back();
  // The picker address asks for one pick with many items and folders allowed, and carries the
  // connected account's email as the login hint, with "@" encoded as "%40".
  EXPECT_NE(endereco.find("trigger_onepick=true&allow_multiple=true&allow_folder_selection=true&login_hint=ana.souza%40exemplo.com"),
            std::string::npos)
      << endereco;
  EXPECT_EQ(*ids_liberados(motor().fila(), conta), (std::vector<std::string>{"1NaoExiste", a}));

  // Picked while signed in to another Google account: nothing is kept.
  teste::ContaGoogleFalsa outra;
  outra.permissao = "27182818284590452353";
  outra.email = "outra@exemplo.com";
  outra.foto = std::nullopt;
  google.usar_conta(outra);
  c.escolhidos = arquivo("b.jpg");
  google.consentir(c);
  // Stored tokens are taken before the call so the check after it shows the refused pick left them
  // untouched.
  const auto tokens_antes = tokens_guardados(conta);
  Resposta errada = chamar("nuvem_escolher", {{"conta", conta}});
  EXPECT_EQ(errada.valor,
            "Você escolheu na conta outra@exemplo.com. Escolha na mesma conta conectada (ana.souza@exemplo.com).");
  // Still the two ids from the earlier pick; nothing from the wrong account was added.
  EXPECT_EQ(ids_liberados(motor().fila(), conta)->size(), 2u);
  EXPECT_EQ(tokens_guardados(conta), tokens_antes);
}

// Ids from the page are Drive ids (or the program's own roots where a folder is listed); anything
// else is refused before Google is asked.
TEST_F(NuvemNavegacao, IdsDaPaginaConferidos) {
  const std::string pasta = google.criar_pasta("root", "Ana");
  struct Caso {
    std::string comando;
    json args;
  };
  // Each bad id tries a different shape: a path step, empty text, a space, query text, 257
  // characters, and an unknown "~" root.
  const std::string ruins[] = {"../x", "", "a b", "abc?fields=*", std::string(257, 'a'), "~outra"};
  for (const std::string& ruim : ruins) {
    const Caso casos[] = {
        {"nuvem_listar", {{"conta", conta}, {"pasta", ruim}, {"pagina", nullptr}}},
        {"nuvem_criar_pasta", {{"conta", conta}, {"pai", ruim}, {"nome", "Nova"}}},
        {"nuvem_projeto_destino", {{"projeto", "p1"}, {"conta", conta}, {"pasta", ruim}, {"caminho", "x"}}},
    };
    for (const Caso& c : casos) {
      // Requests are cleared before each call, so the zero count afterwards belongs to that call
      // alone.
      google.limpar_pedidos();
      Resposta r = chamar(c.comando, c.args);
      EXPECT_FALSE(r.ok) << c.comando << " " << ruim;
      EXPECT_EQ(r.valor, "Item inválido do Google Drive.") << c.comando << " " << ruim;
      EXPECT_EQ(google.pedidos().size(), 0u) << c.comando << " " << ruim;
    }
  }
  // None of the refused destination calls left a destination on project p1.
  EXPECT_TRUE(valor(chamar("nuvem_projeto", {{"projeto", "p1"}}))["destinos"].empty());
  // The Drive root, the program's two own roots and a real folder id are all accepted for listing.
  for (const std::string& bom : {std::string("root"), std::string("~compartilhados"), std::string("~liberados"), pasta})
    EXPECT_TRUE(chamar("nuvem_listar", {{"conta", conta}, {"pasta", bom}}).ok) << bom;
  EXPECT_TRUE(chamar("nuvem_criar_pasta", {{"conta", conta}, {"pai", pasta}, {"nome", "Nova"}}).ok);
  EXPECT_TRUE(chamar("nuvem_projeto_destino", {{"projeto", "p1"}, {"conta", conta}, {"pasta", pasta}, {"caminho", "Ana"}}).ok);
}

// A page far larger than asked for, or one that names itself as the next, is refused.
TEST_F(NuvemNavegacao, PaginasQueNaoSeLeem) {
  json muitos = json::array();
  // 1001 entries, more than the page size the listing asks for.
  for (int i = 0; i < 1001; ++i) muitos.push_back({{"id", "x" + std::to_string(i)}, {"name", "f"}});
  google.programar("/drive/v3/files?", teste::resposta_falsa(200, json_texto(json{{"files", muitos}})), 1, "GET");
  Resposta grande = chamar("nuvem_listar", {{"conta", conta}, {"pasta", "root"}});
  EXPECT_EQ(grande.valor, "O Google Drive devolveu uma página grande demais.");
  // The next page's token is the very token asked for, "t9", so following it would repeat this
  // page forever.
  google.programar("/drive/v3/files?",
                   teste::resposta_falsa(200, json_texto(json{{"files", json::array()}, {"nextPageToken", "t9"}})), 1,
                   "GET");
  Resposta sem_fim = chamar("nuvem_listar", {{"conta", conta}, {"pasta", "root"}, {"pagina", "t9"}});
  EXPECT_EQ(sem_fim.valor, "O Google Drive devolveu uma listagem que não termina.");
}

}  // namespace
}  // namespace zelt
