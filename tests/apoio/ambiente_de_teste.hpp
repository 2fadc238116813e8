// The process's environment as a test builds it: the seam and the mount source the test gives (the
// system's by default), a clock whose parts the test may set, a memory keyring, a notifier that
// records and its own busy-drive registry. It must outlive every state, studio and thread built on it.
#pragma once

#include <memory>

#include "apoio/chaveiro_memoria.hpp"
#include "apoio/notificador_de_teste.hpp"
#include "apoio/relogio_de_teste.hpp"
#include "app/estado_app.hpp"
#include "estudio/ambiente.hpp"
#include "plataforma/sistema_de_arquivos.hpp"

namespace zelt {

struct AmbienteDeTeste {
  explicit AmbienteDeTeste(std::shared_ptr<Es> es = es_do_sistema(), std::shared_ptr<FonteMontagens> montagens = {})
      : ambiente(es, relogio, chaveiro, notificador, montagens ? std::move(montagens) : fonte_do_sistema(es), http,
                 operacoes, pasta_de_travas_do_computador()) {}
  AmbienteDeTeste(const AmbienteDeTeste&) = delete;
  AmbienteDeTeste& operator=(const AmbienteDeTeste&) = delete;

  RelogioDeTeste relogio;
  ChaveiroMemoria chaveiro;
  NotificadorDeTeste notificador;
  CamadaHttp http;
  OperacoesEmUnidades operacoes{relogio};
  AmbienteDoProcesso ambiente;

  ServicosDoProcesso servicos() { return ServicosDoProcesso(ambiente); }
};

// The environment of the tests that set none (the system's seam, clock and mounts): one for the test
// program, never destroyed.
AmbienteDoProcesso& ambiente_de_teste();
inline ServicosDoProcesso servicos_de_teste() { return ServicosDoProcesso(ambiente_de_teste()); }

}  // namespace zelt
