/*
 * Builds the shared test environment on first call and never frees it.
 */
#include "apoio/ambiente_de_teste.hpp"

namespace zelt {

AmbienteDoProcesso& ambiente_de_teste() {
  static auto* a = new AmbienteDeTeste();
  return a->ambiente;
}

}  // namespace zelt
