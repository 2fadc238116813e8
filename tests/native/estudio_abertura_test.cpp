// Whose studio a database is, and whether a studio was opened on this computer before: a dados.sqlite,
// or a log beside it, of another studio never opens as this one (nothing written, copied or renamed,
// the failure box says so); a database from before ids takes its folder's id; a studio opened here
// whose folder is gone or empty is never made anew.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "apoio/chaveiro_memoria.hpp"
#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "app/abertura.hpp"
#include "comandos/tabela.hpp"
#include "app/preparar.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "banco/estado.hpp"
#include "banco/id_do_estudio.hpp"
#include "comum/json.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "conta/sessao.hpp"
#include "copias/copia.hpp"
#include "estudio/neste_computador.hpp"
#include "estudio/nome_local.hpp"
#include "plataforma/chaveiro.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::CapturaStderr;
using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemp;

const std::string kEste = "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B";
const std::string kOutro = "5a1c9e2b-7d3f-4b6a-8c0d-1e2f3a4b5c6d";

Ativo ativo(const std::string& id, const std::string& nome) {
  return Ativo{id, nome, "Ana", "casamentos", "BR", "BRL", "America/Sao_Paulo"};
}

std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every file under `pasta` with its bytes.
std::map<std::string, std::string> arquivos(const fs::path& pasta) {
  std::map<std::string, std::string> r;
  if (!fs::exists(pasta)) return r;
  for (auto& e : fs::recursive_directory_iterator(pasta))
    if (e.is_regular_file()) r[fs::relative(e.path(), pasta).string()] = ler_arquivo(e.path());
  return r;
}

// A raw connection to a studio's database that leaves its log as it is when it closes, as a program
// killed mid-work would.
sqlite::Conexao sem_checkpoint_ao_fechar(const fs::path& pasta) {
  auto c = sqlite::Conexao::abrir((pasta / ARQUIVO_BANCO).string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  EXPECT_TRUE(c) << c.erro();
  sqlite3_db_config(c->bruto(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return std::move(c).valor();
}

std::string nome_da_conta() { return "Estúdio Sol"; }

AberturaAqui::Resposta aberto_aqui(const fs::path& base, const std::string& id) {
  return aberto_neste_computador(*es_do_sistema(), base.string(), std::string_view(id)).resposta;
}

// The program's setup step over one base folder with a stored session, the opening wired as the program
// wires it (the copies thread recorded, not started).
struct Programa {
  PastaTemp xdg;
  ChaveiroMemoria mem;
  ChaveiroComCache chaveiro{mem};
  fs::path base;
  std::unique_ptr<ShellSemTela> shell;
  std::shared_ptr<EstadoApp> estado;
  int copias_iniciadas = 0;

  Programa() {
    setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
    base = xdg / "com.dideravarove.zuduvaz" / "homologacao";
    fs::create_directories(base);
    Guardado g{"r", {"u", "a@b", std::nullopt, true}, 1};
    EXPECT_TRUE(chaveiro.gravar(servico_da_conta(), "sessao", texto_do_guardado(g)));
  }
  fs::path pasta(const std::string& id) const { return base / "workspaces" / minusculas(id); }
  // Starts with `id` as the active studio (the earlier run's database closed first). The record is
  // written, as choosing the studio writes it, only when it names another studio or none.
  std::string iniciar(const std::string& id, const std::string& nome) {
    fechar();
    auto atual = ler_workspace_ativo(*es_do_sistema(), base.string());
    if (!atual || minusculas(atual->id) != minusculas(id)) {
      EXPECT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.string(), ativo(id, nome)));
    }
    shell = std::make_unique<ShellSemTela>(std::vector<EntradaComando>{});
    DependenciasPreparo deps(servicos_de_teste());
    deps.chaveiro = &chaveiro;
    deps.abrir_estudio = [this](const std::string& b, const Ativo& a) {
      DependenciasAbertura d(ambiente_de_teste());
      d.iniciar_copias = [this](std::shared_ptr<BancoZuduvaz>, std::string, std::shared_ptr<SituacaoDasCopias>) { ++copias_iniciadas; };
      return abrir_estudio_ativo(b, a, d);
    };
    CapturaStderr cap;
    EXPECT_TRUE(preparar_app(FlagsDeBuild{}, *shell, deps, [this](std::shared_ptr<EstadoApp> e) { estado = e; }));
    return cap.terminar();
  }
  void fechar() { estado.reset(); }
  bool aberto() const { return estado && estado->banco; }
  std::string script() const { return shell->janelas().at(0).script_inicial; }
  std::optional<std::string> id_no_banco() {
    auto g = estado->banco->travar();
    auto id = ler_id_do_estudio(g->conexao());
    return id ? *id : std::nullopt;
  }
};

TEST(EstudioAbertura, OProprioEstudioAbreEGuardaSeuId) {
  Programa p;
  p.iniciar(kEste, nome_da_conta());
  ASSERT_TRUE(p.aberto());
  EXPECT_EQ(p.id_no_banco(), minusculas(kEste));
  EXPECT_EQ(aberto_aqui(p.base, kEste), AberturaAqui::sim);
  EXPECT_TRUE(ler_workspace_ativo(*es_do_sistema(), p.base.string())->aberto_aqui);

  // Its own log, left by a program that did not close, opens with what it holds.
  p.fechar();
  {
    auto c = sem_checkpoint_ao_fechar(p.pasta(kEste));
    ASSERT_TRUE(gravar_documento(c, "casais", "p1", json{{"nomes", "Ana & Leo"}}));
  }
  ASSERT_GT(fs::file_size(p.pasta(kEste) / "dados.sqlite-wal"), 0u);
  p.iniciar(kEste, nome_da_conta());
  ASSERT_TRUE(p.aberto()) << p.estado->erro_banco.value_or("");
  auto g = p.estado->banco->travar();
  auto doc = ler_documento(g->conexao(), "casais", "p1");
  ASSERT_TRUE(doc && doc->has_value());
  EXPECT_EQ((**doc)["nomes"], "Ana & Leo");
}

// A database made before studios kept their id takes its folder's at its first opening, and opens as
// that studio afterwards.
TEST(EstudioAbertura, BancoAntigoRecebeOIdDaSuaPasta) {
  Programa p;
  fs::create_directories(p.pasta(kEste));
  {
    auto c = abrir_banco(p.pasta(kEste).string());
    ASSERT_TRUE(c);
    ASSERT_TRUE(gravar_documento(*c, "casais", "p1", json{{"nomes", "Ana & Leo"}}));
    EXPECT_EQ(*ler_id_do_estudio(*c), std::nullopt);
  }
  p.iniciar(kEste, nome_da_conta());
  ASSERT_TRUE(p.aberto()) << p.estado->erro_banco.value_or("");
  EXPECT_EQ(p.id_no_banco(), minusculas(kEste));
  p.iniciar(kEste, nome_da_conta());
  ASSERT_TRUE(p.aberto()) << p.estado->erro_banco.value_or("");
  EXPECT_EQ(p.id_no_banco(), minusculas(kEste));
}

// Another studio's files put into this studio's folder: its database, or its log beside this
// database (holding its whole life, one document written, or only a safety copy's record). The start
// goes to the welcome page with a box that says so; no copy is made, the name file, the active-studio
// record and every file in the folder stay as they were. Restoring this studio's copy from that box
// keeps the other studio's files under a name that says whose they are, never as damaged ones, and
// the studio opens.
TEST(EstudioAbertura, BancoOuRegistroDeOutroEstudioNaoAbre) {
  struct Caso {
    const char* nome;
    std::string erro;
    // Puts the other studio's files (in its own folder `outro`) into this studio's folder `este`.
    std::function<void(const fs::path& outro, const fs::path& este)> plantar;
  } casos[] = {
      {"o banco de outro estúdio", std::string(TEXTO_BANCO_DE_OUTRO_ESTUDIO),
       [](const fs::path& outro, const fs::path& este) {
         fs::copy_file(outro / "dados.sqlite", este / "dados.sqlite", fs::copy_options::overwrite_existing);
       }},
      {"o registro de toda a vida de outro estúdio", std::string(TEXTO_REGISTRO_DE_OUTRO_ESTUDIO),
       [](const fs::path& outro, const fs::path& este) {
         // A studio created and written to, whose program never closed: all of it is in its log.
         fs::remove(outro / "dados.sqlite");
         {
           auto c = abrir_banco(outro.string());
           ASSERT_TRUE(c);
           sqlite3_db_config(c->bruto(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
           ASSERT_TRUE(firmar_id_do_estudio(*c, kOutro));
           ASSERT_TRUE(gravar_documento(*c, "sistema", "workspace", json{{"nome", "Estúdio Lua"}}));
         }
         fs::copy_file(outro / "dados.sqlite-wal", este / "dados.sqlite-wal");
       }},
      {"o registro de um documento de outro estúdio", std::string(TEXTO_REGISTRO_DE_OUTRO_ESTUDIO),
       [](const fs::path& outro, const fs::path& este) {
         {
           auto c = sem_checkpoint_ao_fechar(outro);
           ASSERT_TRUE(gravar_documento(c, "casais", "p-lua", json{{"nomes", "Bia & Caio"}}));
         }
         fs::copy_file(outro / "dados.sqlite-wal", este / "dados.sqlite-wal");
       }},
      {"o registro de uma cópia de outro estúdio", std::string(TEXTO_REGISTRO_DE_OUTRO_ESTUDIO),
       [](const fs::path& outro, const fs::path& este) {
         {
           auto c = sem_checkpoint_ao_fechar(outro);
           ASSERT_TRUE(criar_copia(*es_do_sistema(), c, outro.string(), MotivoCopia::manual));
         }
         fs::copy_file(outro / "dados.sqlite-wal", este / "dados.sqlite-wal");
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Programa p;
    // The other studio, opened once on this computer under its own name.
    p.iniciar(kOutro, "Estúdio Lua");
    ASSERT_TRUE(p.aberto());
    p.iniciar(kEste, nome_da_conta());
    ASSERT_TRUE(p.aberto());
    p.fechar();
    std::string copia;
    {
      auto este = abrir_banco(p.pasta(kEste).string());
      ASSERT_TRUE(este) << este.erro();
      auto f = criar_copia(*es_do_sistema(), *este, p.pasta(kEste).string(), MotivoCopia::manual);
      ASSERT_TRUE(f) << f.erro();
      copia = f->arquivo;
    }
    c.plantar(p.pasta(kOutro), p.pasta(kEste));
    if (::testing::Test::HasFatalFailure()) return;
    const auto antes = arquivos(p.pasta(kEste));
    const std::string ativo_antes = ler_arquivo(p.base / "workspace-ativo.json");
    p.copias_iniciadas = 0;

    std::string linhas = p.iniciar(kEste, nome_da_conta());
    ASSERT_FALSE(p.aberto());
    EXPECT_NE(linhas.find("[comercial] banco do estúdio: " + c.erro + "\n"), std::string::npos) << linhas;
    EXPECT_EQ(p.estado->erro_banco, c.erro);
    EXPECT_EQ(p.copias_iniciadas, 0);
    EXPECT_EQ(arquivos(p.pasta(kEste)), antes) << "a file of the studio changed, or one was made";
    EXPECT_EQ(ler_arquivo(p.base / "workspace-ativo.json"), ativo_antes);
    EXPECT_EQ(ler_nome_local(*es_do_sistema(), p.pasta(kEste).string(), kEste), nome_da_conta());
    const std::string script = p.script();
    EXPECT_NE(script.find("nome: " + json_texto(json(nome_da_conta())) + ", erro: " + json_texto(json(c.erro))), std::string::npos)
        << script;
    EXPECT_NE(script.find(R"(tipo: "outroEstudio", intacto: true)"), std::string::npos) << script;

    ShellSemTela comandos(tabela_de_comandos(), p.estado);
    Resposta r;
    {
      CapturaStderr cap;
      r = comandos.chamar("nova", "copias_recuperar_estudio", {{"id", kEste}, {"arquivo", copia}});
      EXPECT_NE(cap.terminar().find("; arquivo do outro estúdio guardado como dados.sqlite.outro-estudio-"), std::string::npos);
    }
    ASSERT_TRUE(r.ok) << r.valor;
    int guardados = 0;
    for (const auto& [nome, bytes] : arquivos(p.pasta(kEste))) {
      if (nome.starts_with("dados.sqlite.")) {
        ++guardados;
        EXPECT_TRUE(nome.starts_with("dados.sqlite.outro-estudio-")) << nome;
        // Byte for byte what was in the folder under dados.sqlite and its endings.
        const std::string fim = nome.ends_with("-wal") ? "-wal" : nome.ends_with("-shm") ? "-shm" : "";
        EXPECT_EQ(bytes, antes.at("dados.sqlite" + fim)) << nome;
      }
    }
    EXPECT_GT(guardados, 0);
    p.iniciar(kEste, nome_da_conta());
    EXPECT_TRUE(p.aberto()) << p.estado->erro_banco.value_or("");
  }
}

// A studio opened here before whose folder is missing, or there with nothing of it (an empty
// dados.sqlite included), fails and says where it looked; nothing is created. A studio never opened
// here is created as new.
TEST(EstudioAbertura, EstudioJaAbertoAquiSemSuaPastaNaoNasceDeNovo) {
  struct Caso { const char* nome; std::function<void(const fs::path&)> deixar; bool existe; } casos[] = {
      {"pasta removida", [](const fs::path& p) { fs::remove_all(p); }, false},
      {"pasta vazia", [](const fs::path& p) { fs::remove_all(p); fs::create_directories(p); }, true},
      {"só um dados.sqlite vazio", [](const fs::path& p) {
         fs::remove_all(p);
         fs::create_directories(p);
         escrever_arquivo(p / "dados.sqlite", "");
       }, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Programa p;
    p.iniciar(kEste, nome_da_conta());
    ASSERT_TRUE(p.aberto());
    p.fechar();
    c.deixar(p.pasta(kEste));
    const auto antes = arquivos(p.base);

    std::string linhas = p.iniciar(kEste, nome_da_conta());
    ASSERT_FALSE(p.aberto());
    const std::string erro = texto_da_pasta_ausente(p.pasta(kEste).string(), c.existe);
    EXPECT_NE(erro.find(p.pasta(kEste).string()), std::string::npos) << erro;
    EXPECT_EQ(p.estado->erro_banco, erro);
    EXPECT_NE(linhas.find("[comercial] banco do estúdio: " + erro + "\n"), std::string::npos) << linhas;
    EXPECT_EQ(p.copias_iniciadas, 1) << "only the first opening's";
    EXPECT_EQ(fs::exists(p.pasta(kEste)), c.existe);
    EXPECT_EQ(arquivos(p.base), antes) << "the failed opening created or changed a file";
    EXPECT_NE(p.script().find(R"(tipo: "pastaAusente", intacto: true)"), std::string::npos) << p.script();
  }

  // Never opened here (a new computer, the studio's folder not there yet): a new studio, remembered.
  Programa p;
  p.iniciar(kEste, nome_da_conta());
  ASSERT_TRUE(p.aberto());
  EXPECT_TRUE(fs::exists(p.pasta(kEste) / "dados.sqlite"));
  EXPECT_EQ(aberto_aqui(p.base, kEste), AberturaAqui::sim);
  EXPECT_EQ(aberto_aqui(p.base, kOutro), AberturaAqui::nao);
}

// A studio opened here whose folder is then gone, while the list of studios opened here does not tell:
// garbage over it, valid but over 1 MiB, a folder in its place (the studio chosen again after another,
// so that its record, written anew, carries no mark), or gone (the studio was the last opened: its
// record's mark tells). The start fails with the missing folder's box, makes no folder and no
// database, and leaves every file of the base folder (the list first) as it was. A list whose old
// temporary name is taken is written all the same.
TEST(EstudioAbertura, ListaIlegivelNuncaFazUmEstudioNovo) {
  const fs::path kLista = ARQUIVO_ESTUDIOS_ABERTOS;
  struct Caso {
    const char* nome;
    std::function<void(const fs::path& base)> antes;   // before the studio's first opening
    std::function<void(const fs::path& base)> depois;  // once it was opened and closed
    bool pasta_vazia;                                   // its folder left empty (an unmounted drive's mount point)
    bool por_ultimo;                                    // the studio the last one opened, its record marked
    const char* tipo;
  } casos[] = {
      {"lixo na lista", {}, [&](const fs::path& b) { escrever_arquivo(b / kLista, std::string("\x00\xff{\"estu\x13\x9c", 11)); },
       false, false, "pastaIncerta"},
      {"lixo na lista, a pasta vazia", {}, [&](const fs::path& b) { escrever_arquivo(b / kLista, "\x1f\x8b garbage"); }, true,
       false, "pastaIncerta"},
      {"lista com mais de 1 MiB",
       {},
       [&](const fs::path& b) {
         json j = json::parse(ler_arquivo(b / kLista));
         j["x"] = std::string((1 << 20) + 1, 'x');
         escrever_arquivo(b / kLista, json_texto(j));
       },
       false, false, "pastaIncerta"},
      {"uma pasta no lugar da lista",
       {},
       [&](const fs::path& b) {
         fs::remove(b / kLista);
         fs::create_directories(b / kLista / "dentro");
       },
       false, false, "pastaIncerta"},
      {"o nome temporário da lista tomado",
       [&](const fs::path& b) { fs::create_directories(b / (kLista.string() + ".tmp") / "dentro"); },
       {}, false, false, "pastaAusente"},
      {"a lista apagada", {}, [&](const fs::path& b) { fs::remove(b / kLista); }, false, true, "pastaAusente"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Programa p;
    if (c.antes) c.antes(p.base);
    // Both studios opened here: the list holds two.
    const std::string primeiro = c.por_ultimo ? kOutro : kEste, segundo = c.por_ultimo ? kEste : kOutro;
    p.iniciar(primeiro, primeiro == kEste ? nome_da_conta() : "Estúdio Lua");
    ASSERT_TRUE(p.aberto());
    p.iniciar(segundo, segundo == kEste ? nome_da_conta() : "Estúdio Lua");
    ASSERT_TRUE(p.aberto());
    EXPECT_EQ(aberto_aqui(p.base, kEste), AberturaAqui::sim);
    EXPECT_EQ(aberto_aqui(p.base, kOutro), AberturaAqui::sim);
    p.fechar();
    fs::remove_all(p.pasta(kEste));
    if (c.pasta_vazia) fs::create_directories(p.pasta(kEste));
    if (c.depois) c.depois(p.base);
    // The studio chosen again, as the account's choice writes its record: with no mark.
    if (!c.por_ultimo) {
      ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), p.base.string(), ativo(kEste, nome_da_conta())));
    }
    const auto antes = arquivos(p.base);

    std::string linhas = p.iniciar(kEste, nome_da_conta());
    ASSERT_FALSE(p.aberto());
    EXPECT_NE(p.script().find(std::string("tipo: \"") + c.tipo + "\", intacto: true"), std::string::npos) << p.script();
    const std::string& erro = *p.estado->erro_banco;
    EXPECT_TRUE(erro.starts_with(texto_da_pasta_ausente(p.pasta(kEste).string(), c.pasta_vazia))) << erro;
    if (std::string_view(c.tipo) == "pastaIncerta") {
      EXPECT_NE(erro.find((p.base / kLista).string() + ": "), std::string::npos) << erro;
    }
    EXPECT_NE(linhas.find("[comercial] banco do estúdio: " + erro + "\n"), std::string::npos) << linhas;
    EXPECT_EQ(fs::exists(p.pasta(kEste)), c.pasta_vazia);
    EXPECT_FALSE(fs::exists(p.pasta(kEste) / ARQUIVO_BANCO));
    EXPECT_EQ(arquivos(p.base), antes) << "the failed opening created or changed a file";

    // The other studio, whose folder is there, opens; the list it could not read is still not written.
    p.iniciar(kOutro, "Estúdio Lua");
    ASSERT_TRUE(p.aberto()) << p.estado->erro_banco.value_or("");
    if (std::string_view(c.tipo) == "pastaIncerta") {
      EXPECT_EQ(fs::is_directory(p.base / kLista), std::string_view(c.nome) == "uma pasta no lugar da lista");
      if (fs::is_regular_file(p.base / kLista)) {
        EXPECT_EQ(ler_arquivo(p.base / kLista), antes.at(kLista.string()));
      }
    }
  }
}

// The list of studios opened here is outside input. One that reads names the studios among its
// entries (one that is not an id names none), and remembering another studio keeps all it held; one
// that does not read says nothing of any studio and is never written over. No list names none.
TEST(EstudioAbertura, ListaDosEstudiosAbertosHostil) {
  const std::string um = "1f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";
  struct Caso { const char* nome; std::string conteudo; AberturaAqui::Resposta aberto; } casos[] = {
      {"lista", R"({"estudios":[")" + minusculas(kEste) + R"("]})", AberturaAqui::sim},
      {"id em maiúsculas", R"({"estudios":[")" + kEste + R"("]})", AberturaAqui::sim},
      {"entradas que não são ids", R"({"estudios":[5,null,"../x",")" + um + R"(",{"id":1}],"outro":true})", AberturaAqui::nao},
      {"não é lista", R"({"estudios":")" + minusculas(kEste) + R"("})", AberturaAqui::incerto},
      {"sem a lista", R"({})", AberturaAqui::incerto},
      {"lista solta", R"([")" + minusculas(kEste) + R"("])", AberturaAqui::incerto},
      {"não JSON", "{\"estudios\":[", AberturaAqui::incerto},
      {"vazia", "", AberturaAqui::incerto},
      {"não UTF-8", "{\"estudios\":[\"\xff\"]}", AberturaAqui::incerto},
      {"fundo demais", std::string(5000, '['), AberturaAqui::incerto},
      {"grande demais", R"({"estudios":[")" + minusculas(kEste) + R"("],"x":")" + std::string(1 << 20, 'x') + "\"}", AberturaAqui::incerto},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp base;
    const fs::path lista = base / ARQUIVO_ESTUDIOS_ABERTOS;
    escrever_arquivo(lista, c.conteudo);
    const AberturaAqui a = aberto_neste_computador(*es_do_sistema(), base.str(), kEste);
    EXPECT_EQ(a.resposta, c.aberto);
    auto lembrado = lembrar_aberto_neste_computador(*es_do_sistema(), base.str(), kOutro);
    if (c.aberto == AberturaAqui::incerto) {
      EXPECT_NE(a.ilegivel.find(lista.string() + ": "), std::string::npos) << a.ilegivel;
      ASSERT_FALSE(lembrado);
      EXPECT_NE(lembrado.erro().find("fica como está"), std::string::npos) << lembrado.erro();
      EXPECT_EQ(ler_arquivo(lista), c.conteudo) << "an unreadable list was written over";
      EXPECT_EQ(aberto_aqui(base.caminho(), kOutro), AberturaAqui::incerto);
    } else {
      ASSERT_TRUE(lembrado) << lembrado.erro();
      json esperado = json::parse(c.conteudo);
      esperado["estudios"].push_back(minusculas(kOutro));
      EXPECT_EQ(json::parse(ler_arquivo(lista)), esperado) << "everything the list held, and the new one";
      EXPECT_EQ(aberto_aqui(base.caminho(), kOutro), AberturaAqui::sim);
    }
  }

  // Something there that is not a file: a folder, a link that leads nowhere.
  for (const char* nome : {"pasta", "link"}) {
    SCOPED_TRACE(nome);
    PastaTemp base;
    const fs::path lista = base / ARQUIVO_ESTUDIOS_ABERTOS;
    if (std::string_view(nome) == "pasta") fs::create_directories(lista);
    else fs::create_symlink(base / "nada", lista);
    EXPECT_EQ(aberto_aqui(base.caminho(), kEste), AberturaAqui::incerto);
    EXPECT_FALSE(lembrar_aberto_neste_computador(*es_do_sistema(), base.str(), kOutro));
    EXPECT_EQ(fs::is_directory(lista), std::string_view(nome) == "pasta");
    EXPECT_FALSE(fs::exists(base / "nada"));
  }

  PastaTemp vazia;
  EXPECT_EQ(aberto_aqui(vazia.caminho(), kEste), AberturaAqui::nao);
  EXPECT_FALSE(lembrar_aberto_neste_computador(*es_do_sistema(), vazia.str(), "../x"));
  // What a write killed before its rename left goes with the next write.
  escrever_arquivo(vazia / (std::string(ARQUIVO_ESTUDIOS_ABERTOS) + ".tmp-0a1b2c3d4e5f"), "{\"estudios\":[");
  ASSERT_TRUE(lembrar_aberto_neste_computador(*es_do_sistema(), vazia.str(), kEste));
  EXPECT_EQ(json::parse(ler_arquivo(vazia / ARQUIVO_ESTUDIOS_ABERTOS)), (json{{"estudios", {minusculas(kEste)}}}));
  for (auto& e : fs::directory_iterator(vazia.caminho())) EXPECT_EQ(e.path().filename(), ARQUIVO_ESTUDIOS_ABERTOS) << "a temporary file left";
}

}  // namespace
}  // namespace zelt
