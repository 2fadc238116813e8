#include "banco/texto_conferido.hpp"

#include <simdjson.h>

#include <algorithm>
#include <new>

#include "comum/json.hpp"

namespace zelt {

static_assert(kFolgaJson >= simdjson::SIMDJSON_PADDING);

namespace {

// The vectorised reader's working memory is about 14 times the text it reads. Each thread keeps one
// reader for texts up to this size (a project with a long history is a few tens of KB); a larger
// text gets a reader of its own, whose memory goes with it.
constexpr std::size_t kMaiorTextoDoLeitorGuardado = 256u << 10;

simdjson::dom::parser leitor_vetorizado(std::size_t capacidade_maxima) {
  simdjson::dom::parser p(capacidade_maxima);
  // Refuses exactly what nests deeper than the limit: 512 levels pass, 513 do not.
  if (p.allocate(std::min<std::size_t>(capacidade_maxima, 4096), kProfundidadeMaximaJson) != simdjson::SUCCESS)
    throw std::bad_alloc();
  return p;
}

}  // namespace

bool json_aceitavel_com_folga(std::string_view texto) {
  simdjson::error_code e;
  if (texto.size() <= kMaiorTextoDoLeitorGuardado) {
    thread_local simdjson::dom::parser leitor = leitor_vetorizado(kMaiorTextoDoLeitorGuardado);
    e = leitor.parse(texto.data(), texto.size(), false).error();
  } else {
    simdjson::dom::parser leitor = leitor_vetorizado(texto.size());
    e = leitor.parse(texto.data(), texto.size(), false).error();
  }
  // The vectorised reader accepts nothing the other refuses, but refuses a few texts it accepts.
  return e == simdjson::SUCCESS || json_aceitavel(texto);
}

}  // namespace zelt
