/*
 * Builds the not-found answer: status 404, empty body, plain UTF-8 text.
 */
#include "plataforma/paginas.hpp"

namespace zelt {

RespostaHttp RespostaHttp::nao_encontrado() {
  RespostaHttp r;
  r.status = 404;
  r.cabecalhos = {{"Content-Type", "text/plain; charset=utf-8"}};
  return r;
}

}  // namespace zelt
