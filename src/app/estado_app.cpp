#include "app/estado_app.hpp"

namespace zelt {

Es& es_do_estado(const EstadoApp& estado) {
  if (estado.estudio) return estado.estudio->es();
  return estado.servicos.es ? *estado.servicos.es : *es_do_sistema();
}

AmbienteDoEstudio ambiente_do_estudio(const ServicosDoProcesso& servicos) {
  AmbienteDoEstudio a;
  a.es = servicos.es;
  a.montagens = servicos.montagens;
  return a;
}

}  // namespace zelt
