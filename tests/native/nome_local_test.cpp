// The studio's own name wherever it is shown without its database, and what a damaged document still
// shows of itself: each road by which a studio is renamed, checked in every place that names it; hostile
// stored bytes and hostile name files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "apoio/chaveiro_memoria.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "app/abertura.hpp"
#include "app/preparar.hpp"
#include "banco/documentos.hpp"
#include "banco/texto_danificado.hpp"
#include "comandos/tabela.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "estudio/nome_local.hpp"
#include "conta/sessao.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::CapturaStderr;
using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

const std::string kId = "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B";
const std::string kPastaId = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";
const std::string kNomeDaConta = "Estúdio da Conta";

TEST(TextoDanificado, MostraDoQueOTextoGuardadoAindaDiz) {
  const std::string longo(300, 'a');
  struct Caso { const char* nome; const char* colecao; std::string texto; std::string mostra; } casos[] = {
      {"projeto cortado", "casais", R"({"data":"2027-01-02","nomes":"Ana & Leo","tipo")", "Ana & Leo"},
      {"nome cortado no meio", "casais", R"({"nomes":"Ana & Le)", "Ana & Le"},
      {"escapes", "casais", R"({"nomes":"Ana \"Nina\" \u00c9rica \/ Leo","x":)", "Ana \"Nina\" Érica / Leo"},
      {"par de substitutos", "casais", R"({"nomes":"Bia \ud83d\ude00 Caio"})", "Bia \xF0\x9F\x98\x80 Caio"},
      {"substituto sozinho", "casais", R"({"nomes":"Bia \ud83d Caio"})", "Bia Caio"},
      {"byte inválido", "casais", "{\"nomes\":\"Bia \x80\xFF Caio\"", "Bia Caio"},
      {"UTF-8 longo demais", "casais", "{\"nomes\":\"A\xC0\xAF" "B\"", "AB"},
      {"controles e quebras", "casais", "{\"nomes\":\"Ana\\n\\t\x01\x1B[31m Leo\x7F\"", "Ana [31m Leo"},
      {"direção invertida", "casais", "{\"nomes\":\"Ana \xE2\x80\xAE" "oeL\"", "Ana oeL"},
      {"longo demais", "casais", R"({"nomes":")" + longo + "\"}", std::string(kMostraMaxima, 'a') + "…"},
      {"só espaços", "casais", R"({"nomes":"   \n  "})", ""},
      {"nomes que não é texto", "casais", R"({"nomes":["Ana"]})", ""},
      {"chave dentro de outro texto", "casais", R"({"obs":"x \"nomes\":\"Falso\"","y)", ""},
      {"sem o campo", "casais", R"({"data":)", ""},
      {"nota: a primeira linha", "notas", R"({"em":"2027","texto":"Ligar para a Bia\nlevar o álbum"})", "Ligar para a Bia"},
      {"nota: quebra crua", "notas", "{\"texto\":\"Ligar\r\noutra\"", "Ligar"},
      {"nota: quebra em \\u", "notas", R"({"texto":"Ligar\u000aoutra"})", "Ligar"},
      {"outra coleção", "midias", R"({"nomes":"Ana"})", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(mostra_do_danificado(c.colecao, c.texto), c.mostra) << c.nome;
}

// nome-do-estudio.json is outside input: only a record of this studio with a name gives one, made fit to show.
TEST(NomeLocal, ArquivoHostil) {
  struct Caso { const char* nome; std::string conteudo; std::optional<std::string> lido; } casos[] = {
      {"deste estúdio", R"({"id":")" + kPastaId + R"(","nome":"Lua Filmes"})", "Lua Filmes"},
      {"id em maiúsculas", R"({"id":")" + kId + R"(","nome":"Lua"})", "Lua"},
      {"de outro estúdio", R"({"id":"1f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b","nome":"Lua"})", std::nullopt},
      {"sem id", R"({"nome":"Lua"})", std::nullopt},
      {"nome não texto", R"({"id":")" + kPastaId + R"(","nome":5})", std::nullopt},
      {"nome vazio", R"({"id":")" + kPastaId + R"(","nome":" \u0007 "})", std::nullopt},
      {"controles", R"({"id":")" + kPastaId + R"(","nome":"Lua\u001b[2J\nFilmes\u202e"})", "Lua [2J Filmes"},
      {"longo", R"({"id":")" + kPastaId + R"(","nome":")" + std::string(500, 'x') + "\"}", std::string(500, 'x')},
      {"longo demais", R"({"id":")" + kPastaId + R"(","nome":")" + std::string(kNomeMaximo + 1, 'x') + "\"}",
       std::string(kNomeMaximo, 'x') + "…"},
      {"não JSON", "{\"id\":", std::nullopt},
      {"fundo demais", std::string(5000, '[') , std::nullopt},
      {"grande demais", R"({"id":")" + kPastaId + R"(","nome":"Lua","x":")" + std::string(70000, 'x') + "\"}", std::nullopt},
  };
  for (const auto& c : casos) {
    PastaTemp p;
    escrever_arquivo(p / ARQUIVO_NOME_LOCAL, c.conteudo);
    EXPECT_EQ(ler_nome_local(*es_do_sistema(), p.str(), kPastaId), c.lido) << c.nome;
  }
  PastaTemp vazia;
  EXPECT_EQ(ler_nome_local(*es_do_sistema(), vazia.str(), kPastaId), std::nullopt);
}

// The program started and restarted over one data folder, a stored session and an active studio
// recorded with the account's name; `comandos` drives the open studio as window "nova" does.
struct Programa {
  PastaTemp xdg;
  ChaveiroMemoria mem;
  ChaveiroComCache chaveiro{mem};
  fs::path base;
  std::unique_ptr<ShellSemTela> shell;
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> comandos;

  Programa() {
    setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
    base = xdg / "com.dideravarove.zuduvaz" / "homologacao";
    fs::create_directories(base);
    Guardado g{"r", {"u", "a@b", std::nullopt, true}, 1};
    EXPECT_TRUE(chaveiro.gravar(servico_da_conta(), "sessao", texto_do_guardado(g)));
    EXPECT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.string(),
                                       Ativo{kId, kNomeDaConta, "Ana", "casamentos", "BR", "BRL", "America/Sao_Paulo"}));
  }
  fs::path pasta() const { return base / "workspaces" / kPastaId; }
  // Starts (again): the earlier run's database closed first, as at a restart.
  void iniciar() {
    comandos.reset();
    estado.reset();
    shell = std::make_unique<ShellSemTela>(std::vector<EntradaComando>{});
    DependenciasPreparo deps(servicos_de_teste());
    deps.chaveiro = &chaveiro;
    deps.abrir_estudio = [](const std::string& b, const Ativo& a) {
      return abrir_estudio_ativo(b, a, DependenciasAbertura(ambiente_de_teste()));
    };
    CapturaStderr cap;
    ASSERT_TRUE(preparar_app(FlagsDeBuild{}, *shell, deps, [this](std::shared_ptr<EstadoApp> e) { estado = e; }));
    cap.terminar();
    comandos = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }
  Resposta chamar(const std::string& nome, json args) { return comandos->chamar("nova", nome, std::move(args)); }
  // Written as the pages write: over the version the listing gives (0 when absent).
  void gravar(const char* id, json dados) {
    Resposta l = chamar("colecao_listar", {{"colecao", "sistema"}});
    ASSERT_TRUE(l.ok && l.json_escrito);
    std::int64_t versao = 0;
    for (const json& e : json::parse(*l.json_escrito))
      if (e["id"] == id) versao = e["versao"].get<std::int64_t>();
    Resposta r = chamar("doc_gravar", {{"colecao", "sistema"}, {"id", id}, {"dados", std::move(dados)}, {"versao", versao}});
    ASSERT_TRUE(r.ok) << r.valor;
    ASSERT_TRUE(r.valor["gravado"].get<bool>()) << r.valor;
  }
  json documento(const char* id) {
    auto g = estado->banco->travar();
    auto d = ler_documento(g->conexao(), "sistema", id);
    return d && d->has_value() ? **d : json();
  }
  // The profile's stored text no longer reads.
  void danificar_perfil() {
    auto g = estado->banco->travar();
    ASSERT_TRUE(g->conexao().executar("PRAGMA ignore_check_constraints = ON"));
    ASSERT_TRUE(g->conexao().executar("UPDATE documentos SET dados = '{\"nome\":' WHERE colecao = 'sistema' AND id = 'workspace'"));
  }
};

// Each road by which a studio gets a new name, then every place that names it without its database:
// the active-studio record, the name file, the welcome page's list, the record the pages are told,
// the profile seeded again after a removal, and the failure box of a studio whose database is damaged.
TEST(NomeLocal, CadaCaminhoDeRenomearChegaAOndeOEstudioENomeado) {
  const json onboarding = {{"concluido", true}, {"em", "2027-01-01T10:00:00.000Z"}, {"pulado", false}};
  struct Caso { const char* nome; std::string novo; std::function<void(Programa&, const std::string&)> renomear; } casos[] = {
      {"configurações", "Lua Filmes", [](Programa& p, const std::string& n) {
         json perfil = p.documento("workspace");
         perfil["nome"] = n;
         p.gravar("workspace", perfil);
         p.gravar("ajustes", {{"zuduvaz", n}, {"prazo", 60}});
       }},
      {"guia concluído", "Mar Filmes", [&](Programa& p, const std::string& n) {
         json perfil = p.documento("workspace");
         perfil["nome"] = n;
         perfil["onboarding"] = onboarding;
         p.gravar("workspace", perfil);
         p.gravar("ajustes", {{"zuduvaz", n}, {"prazo", 45}});
       }},
      {"guia pulado com um nome novo", "Sol Nascente", [&](Programa& p, const std::string& n) {
         json perfil = p.documento("workspace");
         perfil["nome"] = n;
         perfil["onboarding"] = onboarding;
         p.gravar("workspace", perfil);
       }},
      {"perfil danificado, ajustes renomeados, perfil removido", "Rio Claro", [](Programa& p, const std::string& n) {
         p.danificar_perfil();
         p.gravar("ajustes", {{"zuduvaz", n}});
         ASSERT_TRUE(p.chamar("doc_apagar", {{"colecao", "sistema"}, {"id", "workspace"}}).ok);
       }},
      // 215 characters: longer than any bound a place once had of its own.
      {"nome de 215 caracteres", "Estúdio " + std::string(207, 'a'), [](Programa& p, const std::string& n) {
         json perfil = p.documento("workspace");
         perfil["nome"] = n;
         p.gravar("workspace", perfil);
         p.gravar("ajustes", {{"zuduvaz", n}});
       }},
      {"\"Meu estúdio\"", "Meu estúdio", [](Programa& p, const std::string& n) {
         json perfil = p.documento("workspace");
         perfil["nome"] = n;
         p.gravar("workspace", perfil);
         p.gravar("ajustes", {{"zuduvaz", n}});
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Programa p;
    p.iniciar();
    ASSERT_TRUE(p.estado->banco);
    EXPECT_EQ(ler_nome_local(*es_do_sistema(), p.pasta().string(), kId), kNomeDaConta) << "kept from the first opening";
    c.renomear(p, c.novo);

    EXPECT_EQ(ler_workspace_ativo(*es_do_sistema(), p.base.string())->nome_zuduvaz, c.novo);
    EXPECT_EQ(ler_nome_local(*es_do_sistema(), p.pasta().string(), kId), c.novo);
    json lista = json::array({{{"id", kId}, {"nome_zuduvaz", kNomeDaConta}}, {{"id", "1f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b"}}});
    anotar_nomes_locais(*es_do_sistema(), p.base.string(), lista);
    EXPECT_EQ(lista[0].value("nome_local", ""), c.novo) << lista;
    EXPECT_FALSE(lista[1].contains("nome_local"));

    p.iniciar();
    ASSERT_TRUE(p.estado->banco);
    EXPECT_EQ(p.documento("workspace")["nome"], c.novo) << "the profile, seeded again where it was removed";
    Resposta e = p.chamar("estado_app", json::object());
    ASSERT_TRUE(e.ok && e.json_escrito);
    EXPECT_EQ(json::parse(*e.json_escrito)["estudio"], c.novo);

    // The database damaged, and the record written again from the account (the studio chosen again in
    // the welcome page's list): the opening names the studio as it was last named, in the failure box
    // and in the record.
    p.comandos.reset();
    p.estado.reset();
    ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), p.base.string(),
                                       Ativo{kId, kNomeDaConta, "Ana", "casamentos", "BR", "BRL", "America/Sao_Paulo"}));
    std::string bytes = ler_arquivo(p.pasta() / "dados.sqlite");
    bytes.replace(0, 16, "nada de banco...");
    escrever_arquivo(p.pasta() / "dados.sqlite", bytes);
    p.iniciar();
    ASSERT_FALSE(p.estado->banco);
    const std::string script = p.shell->janelas().at(0).script_inicial;
    EXPECT_NE(script.find("nome: " + json(c.novo).dump()), std::string::npos) << script;
    EXPECT_EQ(ler_workspace_ativo(*es_do_sistema(), p.base.string())->nome_zuduvaz, c.novo);
  }
}

}  // namespace
}  // namespace zelt
