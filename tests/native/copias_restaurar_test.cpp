// The safety-copy commands through the headless shell as window "nova", and the restore: a
// successful one, names that are not listed copies, a copy altered after it was made, a copy carrying
// a damaged document (restored as it was), a copy whose rows the database refuses (rolled back), and
// two restores in a row. On a real full disk, every copy says so in its own words.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/disco_pequeno.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "comandos/tabela.hpp"
#include "comum/sha256.hpp"
#include "copias/copia.hpp"
#include "apoio/es_falhas.hpp"
#include "copias/recuperar.hpp"
#include "copias/restaurar.hpp"
#include "copias/rotina.hpp"
#include "banco/estado.hpp"
#include "banco/id_do_estudio.hpp"
#include "copias_apoio.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::CapturaStderr;
using teste::escrever_arquivo;
using teste::Estudio;
using teste::ler_arquivo;

struct Interface {
  Estudio e;
  std::shared_ptr<EstadoApp> estado = std::make_shared<EstadoApp>(servicos_de_teste());
  std::unique_ptr<ShellSemTela> shell;

  Interface() {
    estado->pasta_dados = e.dados();
    estado->banco = e.banco;
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }
  // The reply with its value read back from the JSON text the command wrote.
  Resposta chamar(const std::string& nome, json args = json::object(), const std::string& rotulo = "nova") {
    Resposta r = shell->chamar(rotulo, nome, std::move(args));
    if (r.json_escrito) r.valor = json::parse(*r.json_escrito);
    return r;
  }
  // A manual copy through the command; its file name.
  std::string fazer() {
    auto r = chamar("copias_fazer");
    EXPECT_TRUE(r.ok) << r.valor;
    return r.valor.value("arquivo", "");
  }
  std::vector<std::string> ids() {
    std::vector<std::string> v;
    auto g = e.banco->travar();
    auto c = g->conexao().preparar("SELECT id FROM documentos ORDER BY id");
    while (*c->passo()) v.push_back(c->texto(0));
    return v;
  }
  std::pair<Resposta, std::string> restaurar(const std::string& arquivo) {
    CapturaStderr cap;
    Resposta r = chamar("copias_restaurar", {{"arquivo", arquivo}});
    return {r, cap.terminar()};
  }
};

TEST(CopiasComandos, ListarFazerEJanelas) {
  Interface i;
  EXPECT_EQ(i.chamar("copias_listar").valor, json::array());  // no copies folder yet
  i.e.gravar_varios(2);
  auto r = i.chamar("copias_fazer");
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["motivo"], "manual");
  EXPECT_EQ(r.valor["conferida"], true);
  EXPECT_EQ(r.valor["documentos"], 2);
  // Compact, with the members in the sidecar's order.
  EXPECT_EQ(r.json_escrito->find('\n'), std::string::npos);
  std::vector<std::string> membros;
  const json_ordenado escrito = json_ordenado::parse(*r.json_escrito);
  for (auto& [k, v] : escrito.items()) membros.push_back(k);
  EXPECT_EQ(membros, (std::vector<std::string>{"arquivo", "motivo", "criado", "tamanho", "sha256", "contador",
                                               "documentos", "arquivos", "versao_esquema", "conferida", "versao_app"}));
  auto lista = i.chamar("copias_listar");
  ASSERT_EQ(lista.valor.size(), 1u);
  EXPECT_EQ(lista.valor[0], r.valor);

  for (const char* c : {"copias_listar", "copias_situacao", "copias_fazer"}) {
    auto recusa = i.chamar(c, json::object(), "importacao");
    EXPECT_FALSE(recusa.ok);
    EXPECT_EQ(recusa.valor, "Esta janela não tem acesso a dados.");
  }
  auto principal = i.chamar("copias_restaurar", {{"arquivo", r.valor["arquivo"]}}, "principal");
  EXPECT_EQ(principal.valor, "Restaurar pela interface: só na janela nova com o banco de TESTE nesta fase.");
  EXPECT_EQ(i.chamar("copias_restaurar", json::object()).valor, "command copias_restaurar missing required key arquivo");
}

TEST(CopiasRestaurar, TresDocumentosSobreCinco) {
  Interface i;
  i.e.gravar_varios(3);
  const std::string copia = i.fazer();
  i.e.gravar("notas", "a");
  i.e.gravar("notas", "b");
  i.e.gravar("projetos", "p0", json{{"i", "depois"}});
  i.e.gravar("projetos", "p0", json{{"i", "depois"}});  // version 3, the copy's is 1
  ASSERT_EQ(i.ids().size(), 5u);
  const std::int64_t contador_antes = i.e.consultar("SELECT CAST(valor AS INTEGER) FROM estado WHERE chave = 'contador_alteracoes'");

  auto [r, linha] = i.restaurar(copia);
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["motivo"], "antes-restauracao");
  EXPECT_EQ(r.valor["documentos"], 5);
  EXPECT_EQ(linha, "[cópias] restaurar " + copia + ": ok (estado anterior em " + r.valor["arquivo"].get<std::string>() + ")\n");
  EXPECT_EQ(i.ids(), (std::vector<std::string>{"p0", "p1", "p2"}));
  // Restored documents keep the copy's times, and their versions are raised above every version
  // stored before (3): a write over the version a page read before the restore is refused.
  EXPECT_EQ(i.e.consultar_texto("SELECT group_concat(id || ' v' || versao, ', ') FROM documentos"), "p0 v4, p1 v4, p2 v4");
  auto velha = i.chamar("doc_gravar", {{"colecao", "projetos"}, {"id", "p0"}, {"dados", {{"i", "velho"}}}, {"versao", 3}});
  ASSERT_TRUE(velha.ok) << velha.valor;
  EXPECT_EQ(velha.valor["gravado"], false);
  EXPECT_EQ(velha.valor["dados"], json({{"i", 0}}));
  // The counter rose by 5 deletes + 3 inserts.
  EXPECT_EQ(i.e.consultar("SELECT CAST(valor AS INTEGER) FROM estado WHERE chave = 'contador_alteracoes'"),
            contador_antes + 8);
  EXPECT_EQ(i.e.consultar("SELECT count(*) FROM pragma_database_list WHERE name = 'restaurar'"), 0);  // detached
  EXPECT_EQ(i.chamar("copias_listar").valor.size(), 2u);
}

TEST(CopiasRestaurar, NomesQueNaoSaoCopiasListadas) {
  Interface i;
  i.e.gravar_varios(1);
  const std::string copia = i.fazer();
  escrever_arquivo(i.e.copias() / "dados-sem-ficha.sqlite", ler_arquivo(i.e.copias() / copia));
  for (std::string nome : {std::string("../dados.sqlite"), std::string("a/b"), std::string("dados-sem-ficha.sqlite"),
                           std::string(""), "../copias/" + copia}) {
    auto [r, linha] = i.restaurar(nome);
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, "Cópia não encontrada na pasta de cópias.") << nome;
    EXPECT_EQ(linha, "[cópias] restaurar " + nome + ": Cópia não encontrada na pasta de cópias.\n");
  }
  EXPECT_EQ(i.chamar("copias_listar").valor.size(), 1u);
}

TEST(CopiasRestaurar, CopiaAlteradaDepoisDeFeitaERecusadaSemCopiaAntes) {
  Interface i;
  i.e.gravar_varios(2);
  const std::string copia = i.fazer();
  {
    std::string bytes = ler_arquivo(i.e.copias() / copia);
    bytes[bytes.size() - 1] ^= 1;
    escrever_arquivo(i.e.copias() / copia, bytes);
  }
  auto [r, linha] = i.restaurar(copia);
  EXPECT_EQ(r.valor, "A cópia não confere com o SHA-256 registrado. Nada foi restaurado.");
  EXPECT_EQ(i.chamar("copias_listar").valor.size(), 1u);  // no "antes-restauracao" copy
}

// Rewrites a copy with `sql` run on it and fixes its sidecar, as if it had been made that way.
void adulterar_copia(const fs::path& pasta, const std::string& arquivo, const std::string& sql) {
  {
    auto c = sqlite::Conexao::abrir((pasta / arquivo).string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->executar(sql.c_str()));
  }
  auto fichas = listar_copias(*es_do_sistema(), pasta.string());
  auto f = *std::find_if(fichas.begin(), fichas.end(), [&](const Ficha& x) { return x.arquivo == arquivo; });
  const std::string bytes = ler_arquivo(pasta / arquivo);
  f.sha256 = hex_minusculo(sha256(bytes));
  f.tamanho = bytes.size();
  ASSERT_TRUE(gravar_ficha(*es_do_sistema(), pasta.string(), f));
}

// A document whose stored text went bad before the copy was made is carried by the copy and comes
// back from it as it was, byte for byte: the store sets it aside, and the rest of the copy is
// restored with it. The copy and the copy made before restoring are both verified with it inside.
TEST(CopiasRestaurar, DocumentoDanificadoVoltaDaCopiaComoEstava) {
  Interface i;
  i.e.gravar_varios(3);
  const std::string ruim = "{\"t\":\"n\xc3o json";
  {
    auto g = i.e.banco->travar();
    ASSERT_TRUE(g->conexao().executar("PRAGMA ignore_check_constraints = ON"));
    auto q = g->conexao().preparar("UPDATE documentos SET dados = ?1, versao = 7 WHERE id = 'p1'");
    ASSERT_TRUE(q);
    q->ligar(1, ruim);
    ASSERT_TRUE(q->executar());
    ASSERT_TRUE(g->conexao().executar("PRAGMA ignore_check_constraints = OFF"));
  }
  const std::string copia = i.fazer();
  ASSERT_FALSE(copia.empty());
  i.e.gravar("notas", "depois");
  ASSERT_TRUE(i.chamar("doc_apagar", {{"colecao", "projetos"}, {"id", "p1"}}).ok);

  auto [r, linha] = i.restaurar(copia);
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["documentos"], 3);
  EXPECT_EQ(i.ids(), (std::vector<std::string>{"p0", "p1", "p2"}));
  EXPECT_TRUE(i.e.consultar_texto("SELECT dados || ' v' || versao FROM documentos WHERE id = 'p1'") == ruim + " v8");  // 7 raised by the 1 stored before
  auto lista = i.chamar("colecao_listar", {{"colecao", "projetos"}});
  ASSERT_TRUE(lista.ok);
  EXPECT_TRUE(lista.valor[1]["dados"].is_null());
  EXPECT_TRUE(lista.valor[1]["erro"].get<std::string>().starts_with("JSON inválido em projetos/p1: ")) << lista.valor;
  // The connection checks the column again afterwards.
  auto g = i.e.banco->travar();
  EXPECT_FALSE(g->conexao().executar("INSERT INTO documentos VALUES ('x', 'y', '{', 1, 't', 't')"));
}

// A copy whose rows the database refuses when they are inserted (one that passes every check of the
// copy itself): everything is rolled back, and the copy made before restoring stays.
TEST(CopiasRestaurar, LinhaQueOBancoRecusaDesfazTudoEGuardaACopiaAntes) {
  Interface i;
  i.e.gravar_varios(3);
  const std::string copia = i.fazer();
  // The copy's own table takes a missing text; the studio's does not.
  adulterar_copia(i.e.copias(), copia,
                  "ALTER TABLE documentos RENAME TO velha;"
                  "CREATE TABLE documentos (colecao TEXT NOT NULL, id TEXT NOT NULL, dados TEXT, versao INTEGER NOT NULL,"
                  " criado TEXT NOT NULL, atualizado TEXT NOT NULL, PRIMARY KEY (colecao, id)) WITHOUT ROWID;"
                  "INSERT INTO documentos SELECT * FROM velha; DROP TABLE velha;"
                  "UPDATE documentos SET dados = NULL WHERE id = 'p1';");
  i.e.gravar("notas", "depois");
  const auto antes = i.ids();
  const std::string dados_antes = i.e.consultar_texto("SELECT group_concat(dados || versao, ';') FROM documentos");

  auto [r, linha] = i.restaurar(copia);
  ASSERT_FALSE(r.ok);
  const std::string erro = r.valor.get<std::string>();
  EXPECT_TRUE(erro.starts_with("Restauração desfeita: Erro no banco: NOT NULL constraint failed")) << erro;
  EXPECT_EQ(linha, "[cópias] restaurar " + copia + ": " + erro + "\n");
  EXPECT_EQ(i.ids(), antes);
  EXPECT_EQ(i.e.consultar_texto("SELECT group_concat(dados || versao, ';') FROM documentos"), dados_antes);
  auto lista = i.chamar("copias_listar").valor;
  ASSERT_EQ(lista.size(), 2u);
  // Both copies may share one second, so the listing's order between them is the folder's.
  json antes_da_restauracao = lista[0]["motivo"] == "antes-restauracao" ? lista[0] : lista[1];
  EXPECT_EQ(antes_da_restauracao["motivo"], "antes-restauracao");
  EXPECT_EQ(antes_da_restauracao["documentos"], 4);
  EXPECT_EQ(i.e.consultar("SELECT count(*) FROM pragma_database_list WHERE name = 'restaurar'"), 0);
  // The connection is usable afterwards: no transaction was left open.
  i.e.gravar("notas", "ainda");
}

TEST(CopiasRestaurar, OutraVersaoEIntegridadeSaoRecusadasAntesDeTudo) {
  Interface i;
  i.e.gravar_varios(1);
  const std::string copia = i.fazer();
  adulterar_copia(i.e.copias(), copia, "PRAGMA user_version = 2;");
  auto [r, linha] = i.restaurar(copia);
  EXPECT_EQ(r.valor, "A cópia é de outra versão do banco (2 ≠ 1). Nada foi restaurado.");
  EXPECT_EQ(i.chamar("copias_listar").valor.size(), 1u);
}

// The chosen copy vanishes after its checks, while the "antes-restauracao" copy is being made: the
// attach fails, and the reply is the restore's own text, without the copy's address.
TEST(CopiasRestaurar, CopiaQueNaoAbreNoAttachRespondeSemEndereco) {
  Interface i;
  i.e.gravar_varios(2);
  const std::string copia = i.fazer();
  i.e.gravar("notas", "depois");
  // The chosen copy goes when the sidecar of the "antes-restauracao" copy is renamed into place.
  auto es = std::make_shared<EsComFalhas>();
  es->falhar({OpEs::renomear, "", 1, 0, false, [alvo = i.e.copias() / copia] { fs::remove(alvo); }});
  AmbienteDeTeste com_falhas(es);
  const ServicosDoProcesso antes = i.estado->servicos;
  i.estado->servicos = com_falhas.servicos();
  auto [r, linhas] = i.restaurar(copia);
  i.estado->servicos = antes;
  EXPECT_EQ(r.valor, "Não foi possível abrir a cópia para restaurar. Nada foi restaurado.");
  EXPECT_NE(linhas.find("[cópias] restaurar " + copia + ": Não foi possível abrir a cópia para restaurar."),
            std::string::npos)
      << linhas;
  EXPECT_EQ(i.ids(), (std::vector<std::string>{"depois", "p0", "p1"}));
  EXPECT_EQ(i.e.consultar("SELECT count(*) FROM pragma_database_list WHERE name = 'restaurar'"), 0);
}

TEST(CopiasRestaurar, DuasSeguidas) {
  Interface i;
  i.e.gravar_varios(3);
  const std::string tres = i.fazer();
  i.e.gravar_varios(6);
  ASSERT_TRUE(i.restaurar(tres).first.ok);
  auto [segunda, linha] = i.restaurar(tres);
  ASSERT_TRUE(segunda.ok) << segunda.valor;
  // The second "antes-restauracao" copy holds what the first restore left.
  EXPECT_EQ(segunda.valor["documentos"], 3);
  auto c = sqlite::Conexao::abrir((i.e.copias() / segunda.valor["arquivo"].get<std::string>()).string(),
                                  SQLITE_OPEN_READONLY);
  EXPECT_EQ(*c->consultar_texto("SELECT group_concat(id) FROM (SELECT id FROM documentos ORDER BY id)"), "p0,p1,p2");
  EXPECT_EQ(i.ids(), (std::vector<std::string>{"p0", "p1", "p2"}));
  EXPECT_EQ(i.chamar("copias_listar").valor.size(), 3u);
}

// Each copy records its name with its row, in the same transaction: that write changes `estado`, where
// the studio's id is kept. A copy of another studio, put among this studio's copies with its sidecar,
// is refused before anything is done, in the open studio and on the welcome page alike; a copy from
// before ids, which holds none, restores.
TEST(CopiasRestaurar, CopiaDeOutroEstudioERecusada) {
  const std::string este = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";
  const std::string outro = "5a1c9e2b-7d3f-4b6a-8c0d-1e2f3a4b5c6d";
  teste::PastaTemp base;
  const fs::path pasta = base / este;
  fs::create_directories(pasta);
  auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
  estado->pasta_dados = pasta.string();
  estado->banco = teste::banco_do_estudio(pasta.string());
  {
    auto g = estado->banco->travar();
    ASSERT_TRUE(firmar_id_do_estudio(g->conexao(), este));
    for (const char* id : {"p0", "p1"}) ASSERT_TRUE(gravar_documento(g->conexao(), "projetos", id, json{{"i", 1}}));
  }
  ShellSemTela shell(tabela_de_comandos(), estado);
  auto fazer = [&] {
    Resposta r = shell.chamar("nova", "copias_fazer", json::object());
    EXPECT_TRUE(r.ok && r.json_escrito);
    return json::parse(*r.json_escrito)["arquivo"].get<std::string>();
  };
  const std::string propria = fazer();
  {
    auto g = estado->banco->travar();
    EXPECT_EQ(ler_estado(g->conexao(), CHAVE_ULTIMA_COPIA), propria);
    EXPECT_EQ(*g->conexao().consultar_texto("SELECT arquivo FROM copias_banco ORDER BY id DESC LIMIT 1"), propria);
  }
  const std::string alheia = fazer();
  const std::string sem_id = fazer();
  adulterar_copia(pasta / "copias", alheia, "UPDATE estado SET valor = '" + outro + "' WHERE chave = 'id_do_estudio'");
  adulterar_copia(pasta / "copias", sem_id, "DELETE FROM estado WHERE chave = 'id_do_estudio'");
  const std::string outro_estudio(TEXTO_COPIA_DE_OUTRO_ESTUDIO);
  EXPECT_EQ(outro_estudio, "A cópia é de outro estúdio. Nada foi restaurado.");

  auto restaurar = [&](const std::string& arquivo) {
    CapturaStderr cap;
    Resposta r = shell.chamar("nova", "copias_restaurar", {{"arquivo", arquivo}});
    cap.terminar();
    return r;
  };
  auto listadas = [&] { return listar_copias(*es_do_sistema(), (pasta / "copias").string()).size(); };
  Resposta recusa = restaurar(alheia);
  EXPECT_FALSE(recusa.ok);
  EXPECT_EQ(recusa.valor, outro_estudio);
  EXPECT_EQ(listadas(), 3u) << "no copy of the present was made";

  // The welcome page of a studio that did not open: refused there too, and named among the refused.
  auto oferecidas = copias_para_recuperar(*es_do_sistema(), pasta.string());
  ASSERT_EQ(oferecidas.recusadas.size(), 1u);
  EXPECT_EQ(oferecidas.recusadas[0].copia.arquivo, alheia);
  EXPECT_EQ(oferecidas.recusadas[0].erro, outro_estudio);
  EXPECT_EQ(oferecidas.conferidas.size(), 2u);
  auto r = recuperar_estudio(*es_do_sistema(), pasta.string(), alheia, teste::instante("2026-12-15T10:00:00-03:00"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.erro().starts_with(outro_estudio)) << r.erro();

  Resposta aceita = restaurar(sem_id);
  EXPECT_TRUE(aceita.ok) << aceita.valor;
  EXPECT_EQ(listadas(), 4u);
}

// A studio on a disk without a free byte (a small tmpfs filled; root only). The opening's copy fails
// and says the disk is full in a copy's own words, kept for the page's notice (copias_situacao) though
// the database has no room to record it; "Fazer cópia agora" answers the same, never a save's text; a
// restore says nothing was restored; the copies folder keeps only what was there. Once there is room,
// a copy made on request clears the notice.
TEST(CopiasDiscoCheio, CadaCopiaDizQueODiscoEstaCheio) {
  teste::PastaTemp fora;
  teste::DiscoPequeno disco((fora / "disco").string());
  if (!disco.montado()) GTEST_SKIP() << disco.motivo();
  const std::string pasta = disco.ponto() + "/estudio";
  fs::create_directories(pasta);
  auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
  estado->pasta_dados = pasta;
  estado->banco = teste::banco_do_estudio(pasta);
  estado->estudio = std::make_shared<zelt::Estudio>(pasta, estado->banco, ambiente_de_teste());
  {
    auto g = estado->banco->travar();
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(gravar_documento(g->conexao(), "casais", "p" + std::to_string(i), json{{"notas", std::string(2000, 'a')}}));
  }
  ShellSemTela shell(tabela_de_comandos(), estado);
  auto chamar = [&](const std::string& nome, json args = json::object()) {
    CapturaStderr cap;
    Resposta r = shell.chamar("nova", nome, std::move(args));
    cap.terminar();
    if (r.json_escrito) r.valor = json::parse(*r.json_escrito);
    return r;
  };
  auto feita = chamar("copias_fazer");
  ASSERT_TRUE(feita.ok) << feita.valor;
  const std::string antes = feita.valor["arquivo"];
  const auto nomes = [&] {
    std::set<std::string> n;
    for (auto& e : fs::directory_iterator(fs::path(pasta) / PASTA_COPIAS)) n.insert(e.path().filename().string());
    return n;
  };
  const auto copias_antes = nomes();
  EXPECT_EQ(chamar("copias_situacao").valor, (json{{"falha", nullptr}}));

  disco.encher();
  const std::string cheio = std::string(TEXTO_SEM_ESPACO_PARA_COPIA) + " Texto técnico: ";
  CapturaStderr cap;
  fazer_copia(*es_do_sistema(), *estado->banco, pasta, MotivoCopia::abertura, ambiente_de_teste().relogio(),
              &estado->estudio->copias());
  const std::string linhas = cap.terminar();
  EXPECT_TRUE(linhas.starts_with("[cópias] FALHA (abertura): " + cheio)) << linhas;
  auto situacao = chamar("copias_situacao");
  ASSERT_TRUE(situacao.ok) << situacao.valor;
  EXPECT_EQ(situacao.valor["falha"]["motivo"], "abertura");
  EXPECT_TRUE(ler_rfc3339(situacao.valor["falha"]["quando"].get<std::string>())) << situacao.valor;
  EXPECT_TRUE(situacao.valor["falha"]["erro"].get<std::string>().starts_with(cheio)) << situacao.valor;

  auto agora = chamar("copias_fazer");
  ASSERT_FALSE(agora.ok);
  EXPECT_TRUE(agora.valor.get<std::string>().starts_with(cheio)) << agora.valor;
  EXPECT_EQ(agora.valor.get<std::string>().find("digitado"), std::string::npos) << agora.valor;
  auto restaurada = chamar("copias_restaurar", {{"arquivo", antes}});
  ASSERT_FALSE(restaurada.ok);
  EXPECT_TRUE(restaurada.valor.get<std::string>().starts_with(
      "O disco está cheio: a cópia de segurança do estado atual, que o app faz antes de restaurar, não pôde ser feita. "
      "Nada foi restaurado: libere espaço no disco e restaure de novo. Texto técnico: "))
      << restaurada.valor;
  EXPECT_EQ(nomes(), copias_antes) << "a failed copy left a file";
  EXPECT_TRUE(chamar("copias_situacao").valor["falha"].is_object()) << "a failed copy on request changes no notice";

  disco.esvaziar();
  ASSERT_TRUE(chamar("copias_fazer").ok);
  EXPECT_EQ(chamar("copias_situacao").valor, (json{{"falha", nullptr}}));
  auto g = estado->banco->travar();
  EXPECT_EQ(*g->conexao().consultar_inteiro("SELECT count(*) FROM documentos"), 40);
}

}  // namespace
}  // namespace zelt
