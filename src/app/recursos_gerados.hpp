// Declarations of the table that tools/gerar_recursos.cpp writes at build time.
#pragma once

#include <cstddef>

namespace zelt::gerado {

struct Entrada {
  const char* caminho;         // "/previa/app/app.js"; the table is sorted by it
  const unsigned char* dados;  // Brotli stream
  std::size_t tamanho;
};

extern const Entrada entradas[];
extern const std::size_t n_entradas;
extern const char* const hashes_globais[];  // "'sha256-…'", sorted
extern const std::size_t n_hashes_globais;
extern const char* const ponte_js;  // the page bridge, injected at document start

}  // namespace zelt::gerado
