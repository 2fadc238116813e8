/*
 * Connects the update service to the pages by encoding what a check found, running the check and
 * the install for the nova window, building the service from the build settings, and starting the
 * background announcement. The commands read the service from the shared state. Without a service,
 * checking answers with a fixed inactive info and installing is refused. Installing reports
 * download progress as events to every window, then sends a final pronto event, then restarts the
 * application.
 */
#include "comandos/atualizacao.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>

#include "app/janelas.hpp"
#include "app/preparar.hpp"
#include "atualizacao/aviso.hpp"
#include "estudio/estudio.hpp"

namespace zelt {

json json_da_info(const InfoAtualizacao& info) {
  json j = {{"ativo", info.ativo}, {"atual", info.atual}, {"disponivel", info.disponivel}};
  if (info.disponivel) {
    j["versao"] = info.versao;
    j["notas"] = info.notas;
    // With no data the key is still present, holding null.
    j["data"] = info.data ? json(*info.data) : json(nullptr);
  }
  return j;
}

Resposta cmd_atualizacao_verificar(Contexto& c) {
  if (auto g = exigir_rotulo_nova(c.req.rotulo); !g) return Resposta::falha(g.erro());
  std::shared_ptr<Atualizador> a = c.estado.atualizacao;
  // With no service the check still succeeds, reporting inactive, kVersao as the current version,
  // and nothing available.
  if (!a) return Resposta::sucesso(json_da_info(InfoAtualizacao{false, std::string(kVersao), false, {}, {}, {}}));
  auto r = a->verificar();
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso(json_da_info(*r));
}

Resposta cmd_atualizacao_instalar(Contexto& c) {
  if (auto g = exigir_rotulo_nova(c.req.rotulo); !g) return Resposta::falha(g.erro());
  std::shared_ptr<Atualizador> a = c.estado.atualizacao;
  if (!a) return Resposta::falha(std::string(kNaoSeAtualiza));
  Aplicacao& app = c.app;
  // The callback runs during the download; total is sent as null whenever instalar passes none.
  Status r = a->instalar([&app](std::uint64_t baixado, std::optional<std::uint64_t> total) {
    app.emitir_para_todas("atualizacao-progresso", {{"baixado", baixado}, {"total", total ? json(*total) : json(nullptr)}});
  });
  if (!r) return Resposta::falha(r.erro());
  app.emitir_para_todas("atualizacao-progresso", {{"pronto", true}});
  // The pages show "instalada" for a moment before the windows close and the new version starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // The restart comes only after the pronto event and the pause, so the pages receive pronto
  // before the windows close.
  app.reiniciar();
  return Resposta::sucesso(nullptr);
}

std::shared_ptr<Atualizador> atualizador_do_programa(const ContextoApp& contexto, const AmbienteDoProcesso& ambiente,
                                                     std::function<std::shared_ptr<EstadoApp>()> estado) {
  // An empty address list, an empty first address or an empty key gives no service; only the first
  // address is ever used.
  if (contexto.atualizacao_enderecos.empty() || contexto.atualizacao_enderecos.front().empty() ||
      contexto.atualizacao_chave_publica.empty())
    return nullptr;
  ConfigAtualizacao cfg;
  cfg.endereco = contexto.atualizacao_enderecos.front();
  cfg.chave_publica = contexto.atualizacao_chave_publica;
  cfg.versao_atual = contexto.versao;
  cfg.http.agente = contexto.nome_produto + "/" + contexto.versao;
  cfg.es = ambiente.es_compartilhado();
  std::error_code ec;
  // If /proc/self/exe cannot be read, ec is set, the path is empty, and so is its parent.
  cfg.pasta_instalacao = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  // Packages are downloaded in the data folder, which only this user writes, never in the shared
  // temporary folder.
  if (auto dados = pasta_de_dados_do_aplicativo()) cfg.pasta_downloads = *dados + "/atualizacoes";
  VigiasAtualizacao vigias;
  // The studio is looked up each time a question is asked, not when the service is built; a
  // missing function, state or studio counts as no studio.
  auto estudio = [estado]() -> std::shared_ptr<Estudio> {
    std::shared_ptr<EstadoApp> e = estado ? estado() : nullptr;
    return e ? e->estudio : nullptr;
  };
  // Gives nothing when no studio is open, otherwise whatever id_trabalho reports for the running
  // job.
  vigias.backup_em_andamento = [estudio]() -> std::optional<std::string> {
    auto e = estudio();
    return e ? e->andamento().id_trabalho() : std::nullopt;
  };
  // True only with an open studio that counts at least one transfer.
  vigias.transferencias_em_andamento = [estudio] {
    auto e = estudio();
    return e && e->transferencias().contar() > 0;
  };
  return std::make_shared<Atualizador>(ambiente.http(), std::move(cfg), std::move(vigias));
}

void iniciar_aviso_de_atualizacao(std::shared_ptr<Atualizador> atualizador, Aplicacao& app,
                                  const AmbienteDoProcesso& ambiente) {
  if (!atualizador) {
    std::fprintf(stderr,
                 "[atualizacao] esta compilação não define o endereço das atualizações e a chave que as assina: "
                 "o zelt.studio não procura versões novas\n");
    return;
  }
  // The thread is detached and captures app and ambiente by reference, so both must live as long
  // as the process; the service is held by shared copy.
  std::thread([atualizador, &app, &ambiente] {
    DependenciasAviso deps;
    deps.verificar = [atualizador] { return atualizador->verificar(); };
    deps.anunciar = [&app](const InfoAtualizacao& info) { app.emitir_para_todas("atualizacao-disponivel", json_da_info(info)); };
    deps.notificar = [&ambiente](const std::string& titulo, const std::string& corpo) {
      return ambiente.notificador().notificar(titulo, corpo);
    };
    avisar_atualizacao(deps, ambiente.relogio());
  }).detach();
}

}  // namespace zelt
