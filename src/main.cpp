// Process entry: builds the application context on a thread with an 8 MiB stack, takes the data
// folder's instance lock, builds the shell, the dispatcher with the command table, the bridge with
// this run's invoke key and the asset route, builds the process's environment (file seam, clock,
// keyring, notifier, mount source, HTTP layer) and hands it with the drive watcher and Google's access to the
// dispatcher and the setup step, and runs the loop.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/abertura.hpp"
#include "app/comando.hpp"
#include "app/contexto.hpp"
#include "app/paginas.hpp"
#include "app/ponte.hpp"
#include "app/preparar.hpp"
#include "app/rota_recursos.hpp"
#include "atualizacao/inicio.hpp"
#include "comandos/atualizacao.hpp"
#include "comandos/eventos.hpp"
#include "comandos/importacao.hpp"
#include "comandos/tabela.hpp"
#include "comum/executores.hpp"
#include "conta/config_backend.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "conta/conta.hpp"
#include "nuvem/acesso_google.hpp"
#include "plataforma/chaveiro.hpp"
#include "plataforma/notificacoes.hpp"
#include "plataforma/relogio.hpp"
#include "plataforma/gtk/shell_gtk.hpp"
#include "plataforma/http.hpp"
#include "plataforma/instancia.hpp"
#include "plataforma/sistema_de_arquivos.hpp"
#include "unidades/listagem.hpp"

namespace {

[[noreturn]] void sair(int codigo) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads are not waited for.
  std::_Exit(codigo);
}

// gerar_contexto on its own thread with an 8 MiB stack, joined before anything else happens.
zelt::ContextoApp contexto_em_thread() {
  struct Trabalho {
    std::optional<zelt::ContextoApp> contexto;
    std::string erro;
  } t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t th;
  if (pthread_attr_setstacksize(&attr, 8u * 1024 * 1024) != 0 ||
      pthread_create(
          &th, &attr,
          [](void* d) -> void* {
            auto* t = static_cast<Trabalho*>(d);
            try {
              t->contexto = zelt::gerar_contexto(zelt::RecursosEmbutidos::do_programa());
            } catch (const std::exception& e) {
              t->erro = e.what();
            } catch (...) {
              t->erro = "erro desconhecido";
            }
            return nullptr;
          },
          &t) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    sair(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(th, nullptr);
  if (!t.contexto) {
    std::fprintf(stderr, "a criação do contexto gerado falhou: %s\n", t.erro.c_str());
    sair(101);
  }
  return std::move(*t.contexto);
}

}  // namespace

int main(int argc, char** argv) {
  // The program that runs is the one its folder holds: an installation cut part of the way is undone,
  // and when that leaves another program in the folder, that one runs in this one's place.
  const zelt::InicioDoPrograma inicio = zelt::iniciar_pela_pasta_do_programa(*zelt::es_do_sistema(), argv);
  std::vector<std::string> args(argv, argv + argc);
  bool automacao = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automacao = true;

  static zelt::ContextoApp contexto = contexto_em_thread();

  // One program per data folder: a second process brings the first one's window forward and ends
  // before it opens anything. (A data folder that cannot be made is the setup step's failure.)
  std::unique_ptr<zelt::InstanciaUnica> instancia;
  if (auto dados = zelt::pasta_de_dados_do_aplicativo()) {
    std::error_code ec;
    std::filesystem::create_directories(*dados, ec);
    if (!ec) instancia = zelt::InstanciaUnica::tomar(*dados);
  }
  if (instancia && instancia->situacao() == zelt::InstanciaUnica::Situacao::outra_aberta) {
    if (instancia->chamar_dona())
      std::fprintf(stderr, "[app] o zelt.studio já está aberto com esta pasta de dados; a janela aberta foi trazida para a frente\n");
    else
      std::fprintf(stderr, "[app] o zelt.studio já está aberto com esta pasta de dados\n");
    sair(0);
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "erro ao iniciar o zelt.studio: nenhuma tela disponível (defina DISPLAY)\n");
    sair(101);
  }

  std::string chave;
  try {
    chave = zelt::gerar_chave_de_invocacao();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro ao iniciar o zelt.studio: %s\n", e.what());
    sair(101);
  }

  std::string pasta_web;
  if (auto p = zelt::pasta_de_dados_do_aplicativo()) pasta_web = *p + "/webview";
  static zelt::Executores executores;
  auto shell = std::make_unique<zelt::ShellGtk>(args, automacao, pasta_web);
  zelt::ShellGtk* s = shell.get();

  // The process's environment, one for the run and handed down from here: the file seam, the clock,
  // the keyring store, the notifier, the mount source, the HTTP layer, the busy-drive registry, the
  // folder of the computer's folder locks.
  static zelt::RelogioDoSistema relogio;
  static zelt::ChaveiroComCache chaveiro(zelt::chaveiro_do_sistema());
  static zelt::NotificadorDoSistema notificador;
  // Said once per start, on a thread of its own: a session without a notification service never
  // holds the start up.
  if (!inicio.presas.empty())
    std::thread([] {
      (void)notificador.notificar(zelt::titulo_da_instalacao_presa(), zelt::corpo_da_instalacao_presa());
    }).detach();
  static const zelt::CamadaHttp http;
  static zelt::OperacoesEmUnidades operacoes(relogio);
  static const std::shared_ptr<zelt::Es> es = zelt::es_do_sistema();
  static zelt::AmbienteDoProcesso ambiente(es, relogio, chaveiro, notificador, zelt::fonte_do_sistema(es), http,
                                           operacoes, zelt::pasta_de_travas_do_computador());

  // The process's facilities: the environment, the drive watcher (its notices go to window "nova"),
  // Google's access.
  zelt::ServicosDoProcesso servicos(ambiente);
  servicos.vigia = std::make_shared<zelt::VigiaDeUnidades>(
      [] { return zelt::listar_volumes(ambiente.montagens()); }, [s] { zelt::emitir_unidades_mudaram(*s); });
  servicos.google.enderecos = zelt::enderecos_google();
  servicos.google.embutido = zelt::cliente_embutido();
  servicos.google.chaveiro = &chaveiro;
  servicos.google.camada = &ambiente.http();
  servicos.google.relogio = &ambiente.relogio();
  servicos.google.es = &ambiente.es();

  static zelt::Despachante despachante(zelt::tabela_de_comandos(), *s, executores, servicos);
  static zelt::Ponte ponte(chave, despachante, *s);

  // Attachments are served from the data folder of the state the setup step registers.
  static zelt::RecursosComAnexos rota(
      contexto,
      [] {
        auto e = despachante.estado();
        return e && !e->pasta_base.empty() ? std::optional<std::string>(e->pasta_dados) : std::nullopt;
      },
      ambiente.es());
  // Files dropped on the import window or the main interface go to the contract import.
  static zelt::PaginasDaPonte paginas(
      ponte, rota, executores,
      [s](const std::string& rotulo, zelt::Arraste arraste, std::vector<std::string> caminhos) {
        zelt::receber_arraste(*s, despachante.estado(), executores.bloqueantes, rotulo, arraste, std::move(caminhos));
      });
  shell->usar(paginas);

  if (instancia) {
    instancia->ouvir([s] {
      std::fprintf(stderr, "[app] outro processo foi aberto com esta pasta de dados: a janela vem para a frente\n");
      s->trazer_para_frente("nova");
    });
  }

  static zelt::DependenciasPreparo deps(servicos);
  deps.abrir_estudio = [](const std::string& base, const zelt::Ativo& a) {
    return zelt::abrir_estudio_ativo(base, a, zelt::dependencias_de_abertura(ambiente));
  };
  zelt::DependenciasConta conta;
  conta.config = zelt::config_backend();
  conta.chaveiro = &chaveiro;
  deps.conta = std::make_shared<zelt::Conta>(ambiente.http(), std::move(conta), relogio);
  deps.chaveiro = &chaveiro;
  // The update service exists only in "producao"; the setup step starts its periodic check last.
  if (zelt::em_producao())
    deps.atualizacao = zelt::atualizador_do_programa(contexto, ambiente, [] { return despachante.estado(); });
  // An installation the program was ended in the middle of is undone before anything else runs.
  if (deps.atualizacao) deps.atualizacao->encerrar_instalacao_interrompida();
  deps.iniciar_atualizacoes = [s] { zelt::iniciar_aviso_de_atualizacao(deps.atualizacao, *s, ambiente); };
  shell->rodar([s]() {
    return zelt::preparar_app(zelt::FlagsDeBuild{}, *s, deps,
                              [](std::shared_ptr<zelt::EstadoApp> e) { despachante.registrar_estado(std::move(e)); });
  });
  // The last window closed: the studio's database is closed, its log moved into the file.
  if (auto e = despachante.estado(); e && e->banco && !e->banco->fechar_ao_terminar())
    std::fprintf(stderr, "[app] o banco do estúdio continuava em uso ao terminar; fica para a próxima abertura\n");
  sair(0);
}
