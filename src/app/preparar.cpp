/*
 * Prepares the program's start: picks the per-user data folder, creates it and restricts it, reads
 * the active studio and the stored session, and when both exist has the studio opened through the
 * injected dependencies. The shared state is filled from that outcome and handed to `registrar`
 * before window "nova" is created. The window shows either the main interface or the welcome page,
 * and a failed opening reaches the welcome page as a frozen `falhaEstudio` object in its start
 * script. The navigation guards keep each window to its own folder of pages under the program's
 * origin.
 */
#include "app/preparar.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/abertura.hpp"
#include "app/contexto.hpp"
#include "comum/json.hpp"
#include "conta/config_backend.hpp"
#include "estudio/nome_local.hpp"
#include "conta/sessao.hpp"
#include "copias/copia.hpp"
#include "plataforma/origem.hpp"

namespace zelt {

namespace fs = std::filesystem;

Resultado<std::string> pasta_de_dados_do_aplicativo() {
  std::string raiz;
  // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to the home folder,
  // as an unset one does.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') {
    raiz = x;
  } else {
    const char* home = std::getenv("HOME");
    // An unset or relative HOME is replaced by the user's entry in the password database, and with
    // neither one absolute the setup fails. For HOME=/home/u the result is /home/u/.local/share
    // followed by the identifier.
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = getpwuid(getuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return falha("pasta pessoal desconhecida");
    raiz = std::string(home) + "/.local/share";
  }
  return (fs::path(raiz) / kIdentificador).string();
}

void restringir_pastas(const std::string& pasta) {
  for (const fs::path& p : {fs::path(pasta), fs::path(pasta) / "arquivos", fs::path(pasta) / "copias"}) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link, even one to a folder, is skipped along with
    // missing paths. Only real folders get 0700.
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // A failed chmod is only logged, and the setup goes on with the wider access.
    if (chmod(p.c_str(), 0700) != 0)
      std::fprintf(stderr, "[app] não foi possível restringir %s: %s\n", p.c_str(), std::strerror(errno));
  }
}

namespace {
// Dumping the version as JSON gives a quoted, escaped string that is also a valid script literal.
std::string versao_literal() { return json(std::string(kVersao)).dump(); }
}  // namespace

std::string script_interface_principal() {
  return "window.__PREVIA__ = Object.freeze({ versao: " + versao_literal() +
         ", modo: \"real\", banco: \"zuduvaz\", comercial: true, autoteste: false });";
}

std::string script_boas_vindas(const std::optional<FalhaDoEstudio>& falha) {
  std::string s = "window.__PREVIA__ = Object.freeze({ versao: " + versao_literal() + ", modo: \"comercial\", comercial: true";
  if (falha) {
    json_ordenado copias = json_ordenado::array();
    for (const Ficha& f : falha->copias) copias.push_back(ficha_para_json(f));
    json_ordenado recusadas = json_ordenado::array();
    for (const CopiaRecusada& r : falha->recusadas)
      recusadas.push_back(json_ordenado{{"arquivo", r.copia.arquivo}, {"criado", r.copia.criado}, {"erro", r.erro}});
    // Every text field passes through json_texto, so quotes or line breaks in a studio name or
    // error text stay inside their string literal. Only intacto is written as a bare true or
    // false.
    s += ", falhaEstudio: Object.freeze({ id: " + json_texto(json(falha->id)) + ", nome: " + json_texto(json(falha->nome)) +
         ", erro: " + json_texto(json(falha->erro)) + ", copias: " + json_texto(copias) +
         ", tipo: " + json_texto(json(falha->tipo)) + ", intacto: " + (falha->intacto ? "true" : "false") +
         ", recusadas: " + json_texto(recusadas) + " })";
  }
  // The closing brace and parenthesis end the outer Object.freeze whether or not the failure was
  // appended.
  return s + " });";
}

namespace {
// The program's own pages under one folder; any other address is refused with a line.
bool pagina_sob(std::string_view url, std::string_view pasta, const char* registro) {
  // This is a plain prefix test on the whole URL: origin and folder must both match, so a page
  // from another origin or outside the folder is refused.
  std::string prefixo = std::string(kOrigem) + std::string(pasta);
  if (url.starts_with(prefixo)) return true;
  std::fprintf(stderr, "%s navegação recusada: %.*s\n", registro, static_cast<int>(url.size()), url.data());
  return false;
}
}  // namespace

bool guarda_de_navegacao(std::string_view url) { return pagina_sob(url, "/previa/", "[comercial]"); }

bool guarda_de_navegacao(std::string_view rotulo, std::string_view url) {
  // Only the label "importacao" gets its own folder; every other label, "nova" included, falls
  // back to the "/previa/" guard.
  if (rotulo == "importacao") return pagina_sob(url, "/importacao/", "[importação]");
  return guarda_de_navegacao(url);
}

Status preparar_app(FlagsDeBuild flags, Aplicacao& app, const DependenciasPreparo& deps,
                    const std::function<void(std::shared_ptr<EstadoApp>)>& registrar) {
  auto dados = pasta_de_dados_do_aplicativo();
  if (!dados) return falha(dados.erro());
  std::error_code ec;
  fs::create_directories(*dados, ec);
  if (ec) return falha(ec.message());
  // Outside production every folder lives in a "homologacao" subfolder, which keeps that data
  // apart from production's.
  fs::path base = em_producao() ? fs::path(*dados) : fs::path(*dados) / "homologacao";
  fs::create_directories(base, ec);
  if (ec) return falha(ec.message());
  // The restriction runs after creation on every start, so folders that already existed get 0700
  // again.
  restringir_pastas(base.string());

  std::optional<Ativo> ativo = ler_workspace_ativo(deps.servicos.ambiente().es(), base.string());
  // Only the presence of a stored session matters.
  bool tem_sessao = deps.conta    ? deps.conta->carregar_sessao().has_value()
                    : deps.chaveiro ? carregar_sessao(*deps.chaveiro).has_value()
                                 : false;

  auto estado = std::make_shared<EstadoApp>(deps.servicos);
  estado->pasta_base = base.string();
  estado->pasta_dados = (base / "workspaces").string();
  estado->banco_de_teste = flags.banco_de_teste;
  estado->modo_comercial = flags.modo_comercial;
  estado->conta = deps.conta;
  if (em_producao()) estado->atualizacao = deps.atualizacao;
  std::optional<FalhaDoEstudio> falha;
  // The studio opens only when a session is stored, an active record exists and an opener was
  // supplied. Otherwise the state keeps the "workspaces" folder and no database, and the welcome
  // page opens.
  if (tem_sessao && ativo && deps.abrir_estudio) {
    // The name the studio last gave itself, kept in its folder, over the one the record was written
    // with: the seeding, the failure box and every page that names the studio show it.
    reconciliar_ativo(deps.servicos.ambiente().es(), base.string(), *ativo);
    AberturaEstudio a = deps.abrir_estudio(base.string(), *ativo);
    estado->pasta_dados = a.pasta_dados;
    estado->banco = std::move(a.banco);
    estado->erro_banco = std::move(a.erro_banco);
    if (estado->erro_banco) {
      // The failure takes the studio's id, its reconciled name, and the kind and intactness the
      // opener reported. Its copies start empty and are filled below only when the studio's folder
      // is found.
      falha = FalhaDoEstudio{ativo->id, nome_do_estudio(ativo->nome_zuduvaz), *estado->erro_banco, {}, a.tipo_falha, a.intacto};
      // Read from the copies folder only: the database is what failed. Each copy is checked now as
      // the restore would check it, so the page offers none that would be refused.
      if (auto pasta = pasta_do_estudio(base.string(), ativo->id)) {
        estado->estudio_nao_aberto = fs::path(*pasta).filename().string();
        auto copias = copias_para_recuperar(deps.servicos.ambiente().es(), *pasta);
        falha->copias = std::move(copias.conferidas);
        falha->recusadas = std::move(copias.recusadas);
      }
    }
    // The studio object is taken whether or not the database failed.
    estado->estudio = std::move(a.estudio);
  }
  // The page is chosen by the database alone: with no database the welcome page opens, with or
  // without a failure to show.
  bool aberto = estado->banco != nullptr;
  std::fprintf(stderr, "[comercial] %s\n", aberto ? "estúdio ativo aberto" : "tela de acesso");
  // The state is registered before the window is created.
  registrar(estado);

  DefinicaoJanela j;
  j.rotulo = "nova";
  j.titulo = std::string(kNomeProduto);
  if (aberto) {
    j.pagina = "/previa/app/index.html";
    j.largura = 1440, j.altura = 900, j.largura_minima = 1100, j.altura_minima = 720;
    j.script_inicial = script_interface_principal();
    // Files dropped on the main interface go to the contract import; the welcome page takes none.
    j.recebe_arquivos = true;
  } else {
    j.pagina = "/previa/boas-vindas.html";
    j.largura = 1280, j.altura = 820, j.largura_minima = 900, j.altura_minima = 640;
    j.script_inicial = script_boas_vindas(falha);
  }
  // If the window cannot be created, the setup ends with its error and the update check is never
  // started.
  if (auto r = app.criar_janela(j); !r) return r;
  std::fprintf(stderr, "%s\n", aberto ? "[comercial] interface aberta (estúdio ativo)" : "[comercial] tela de acesso aberta");

  // Updates start last, only in production and only when a starter was supplied.
  if (em_producao() && deps.iniciar_atualizacoes) deps.iniciar_atualizacoes();
  return {};
}

}  // namespace zelt
