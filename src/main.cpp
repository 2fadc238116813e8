// Process entry: builds the application context on a thread with an 8 MiB stack, takes the data
// folder's instance lock, builds the shell with this run's invoke key, installs the setup step and
// the command table, and runs the loop.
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
#include <vector>

#include "app/abertura.hpp"
#include "app/contexto.hpp"
#include "app/ponte.hpp"
#include "app/preparar.hpp"
#include "arquivos/cofre.hpp"
#include "comandos/atualizacao.hpp"
#include "comandos/tabela.hpp"
#include "conta/config_backend.hpp"
#include "conta/conta.hpp"
#include "plataforma/gtk/shell_gtk.hpp"
#include "plataforma/instancia.hpp"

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

  std::unique_ptr<zelt::ShellGtk> shell;
  try {
    shell = std::make_unique<zelt::ShellGtk>(contexto, zelt::tabela_de_comandos(), chave, args, automacao);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro ao iniciar o zelt.studio: %s\n", e.what());
    sair(101);
  }

  if (instancia) {
    zelt::ShellGtk* s = shell.get();
    instancia->ouvir([s] {
      std::fprintf(stderr, "[app] outro processo foi aberto com esta pasta de dados: a janela vem para a frente\n");
      s->trazer_para_frente("nova");
    });
  }

  zelt::DependenciasPreparo deps;
  deps.abrir_estudio = [](const std::string& base, const zelt::Ativo& a) { return zelt::abrir_estudio_ativo(base, a); };
  deps.fixar_pasta_anexos = zelt::fixar_pasta_anexos;
  zelt::DependenciasConta conta;
  conta.config = zelt::config_backend();
  conta.cofre = &zelt::cofre_do_sistema();
  conta.http.agente = std::string(zelt::kNomeProduto) + "/" + std::string(zelt::kVersao);
  conta.google.enderecos = zelt::enderecos_google();
  conta.google.embutido = zelt::cliente_embutido();
  deps.conta = std::make_shared<zelt::Conta>(std::move(conta));
  zelt::ShellGtk* s = shell.get();
  // The update service exists only in "producao"; the setup step starts its periodic check last.
  if (zelt::em_producao()) deps.atualizacao = zelt::atualizador_do_programa(contexto);
  deps.iniciar_atualizacoes = [s, &deps] { zelt::iniciar_aviso_de_atualizacao(deps.atualizacao, *s); };
  shell->rodar([s, &deps]() {
    return zelt::preparar_app(zelt::FlagsDeBuild{}, *s, deps,
                              [s](std::shared_ptr<zelt::EstadoApp> e) { s->despachante().registrar_estado(std::move(e)); });
  });
  sair(0);
}
