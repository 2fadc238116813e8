/*
 * Builds the frame that cloud commands run in. entrar_na_nuvem takes the studio of the window,
 * then the caller's checks, then the engine, whose services servicos_da_nuvem gathers from the
 * process state.
 */
#include "comandos/nuvem_quadro.hpp"

#include "app/janelas.hpp"
#include "comandos/eventos.hpp"

namespace zelt {

ServicosDaNuvem servicos_da_nuvem(const EstadoApp& estado, Aplicacao& app) {
  ServicosDaNuvem s;
  s.google = estado.servicos.google;
  s.pasta_base = estado.pasta_base;
  s.eventos = std::make_shared<EventosDaNuvemNasJanelas>(app);
  s.opcoes = estado.servicos.nuvem;
  return s;
}

Resultado<QuadroNuvem> entrar_na_nuvem(Contexto& c, const std::function<Status()>& verificar) {
  auto estudio = estudio_da_janela_nova(c.estado, c.req.rotulo);
  if (!estudio) return falha(estudio.erro());
  // na_nuvem passes no verificar, so this step is skipped there.
  if (verificar) {
    if (auto v = verificar(); !v) return falha(v.erro());
  }
  auto motor = garantir_motor(**estudio, servicos_da_nuvem(c.estado, c.app));
  if (!motor) return falha(motor.erro());
  return QuadroNuvem{std::move(*estudio), std::move(*motor), c.estado.pasta_base};
}

}  // namespace zelt
