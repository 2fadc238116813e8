/*
 * Returns the open studio's file seam, else the process environment's.
 */
#include "app/estado_app.hpp"

namespace zelt {

Es& es_do_estado(const EstadoApp& estado) {
  if (estado.estudio) return estado.estudio->es();
  return estado.servicos.ambiente().es();
}

}  // namespace zelt
