// The setup step: chooses and restricts the data folders, reads the active studio and the stored
// session, has the studio opened, registers the managed state and opens window "nova".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/estado_app.hpp"
#include "comum/resultado.hpp"
#include "conta/ativo.hpp"
#include "conta/conta.hpp"
#include "copias/ficha.hpp"
#include "copias/recuperar.hpp"
#include "plataforma/aplicacao.hpp"

namespace zelt {

struct FlagsDeBuild {
  std::uint8_t modo_comercial = 1;
  std::uint8_t banco_de_teste = 0;
};

// What opening the active studio gave: its folder, and the database with the studio object, or the
// failure text, its kind ("semArquivo": dados.sqlite missing or empty in a folder that was used;
// "discoCheio", "somenteLeitura", "permissao": what the system refused, see tipo_da_falha;
// "pastaAusente", "pastaIncerta": the folder of a studio opened here, or that may have been, missing
// or unused; "outroEstudio"; empty otherwise) and whether the database's files were found as they were before the try.
struct AberturaEstudio {
  std::string pasta_dados;
  std::shared_ptr<BancoZuduvaz> banco;
  std::optional<std::string> erro_banco;
  std::shared_ptr<Estudio> estudio;
  std::string tipo_falha = {};
  bool intacto = true;
};

struct DependenciasPreparo {
  explicit DependenciasPreparo(ServicosDoProcesso s) : servicos(std::move(s)) {}

  // Opens the active studio; absent until the studio database exists (then no studio opens).
  std::function<AberturaEstudio(const std::string& pasta_base, const Ativo& ativo)> abrir_estudio;
  // Starts the periodic update check (production only).
  std::function<void()> iniciar_atualizacoes;
  // The account of the process: put into the managed state, and asked for the stored session.
  std::shared_ptr<Conta> conta;
  // The update service, put into the managed state in "producao" only.
  std::shared_ptr<Atualizador> atualizacao;
  // Where the stored session is read from when there is no account.
  Chaveiro* chaveiro = nullptr;
  // The process's facilities, put into the managed state.
  ServicosDoProcesso servicos;
};

// The per-application data folder: $XDG_DATA_HOME (absolute) or ~/.local/share, plus the identifier.
Resultado<std::string> pasta_de_dados_do_aplicativo();

// Owner-only access (0700) for pasta and, where they exist as folders, pasta/arquivos and pasta/copias.
void restringir_pastas(const std::string& pasta);

// The active studio that did not open: its id, its name, why, the kind of failure, whether its files
// are as they were, and its safety copies that pass a restore's checks (newest first) with those that
// do not.
struct FalhaDoEstudio {
  std::string id;
  std::string nome;
  std::string erro;
  std::vector<Ficha> copias;
  std::string tipo = {};
  bool intacto = true;
  std::vector<CopiaRecusada> recusadas = {};
};

// The initialization scripts of window "nova". After a failed opening the welcome script also carries
// `falhaEstudio` {id, nome, erro, copias, tipo, intacto, recusadas: [{arquivo, criado, erro}]}: the page shows it and never opens a studio by itself, so a
// studio that cannot open never sends the program into a loop of restarts; it offers the copies.
std::string script_interface_principal();
std::string script_boas_vindas(const std::optional<FalhaDoEstudio>& falha = std::nullopt);

// Allows only the program's own pages under "/previa/"; writes the refusal line otherwise.
bool guarda_de_navegacao(std::string_view url);
// The guard of the window with this label: the import window's pages under "/importacao/", the
// main window's under "/previa/".
bool guarda_de_navegacao(std::string_view rotulo, std::string_view url);

// Runs the setup step; on success the managed state is registered through `registrar`.
Status preparar_app(FlagsDeBuild flags, Aplicacao& app, const DependenciasPreparo& deps,
                    const std::function<void(std::shared_ptr<EstadoApp>)>& registrar);

}  // namespace zelt
