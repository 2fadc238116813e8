// The asset route the shell serves pages from: the embedded table, never "/index.html".
// HTML pages carry the Content-Security-Policy header; nothing else does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/contexto.hpp"

namespace zelt {

struct RespostaHttp {
  int status = 200;
  std::vector<std::uint8_t> corpo;
  std::vector<std::pair<std::string, std::string>> cabecalhos;  // Content-Type included

  static RespostaHttp nao_encontrado();
};

class RecursosComAnexos {
 public:
  explicit RecursosComAnexos(const ContextoApp& contexto);

  RespostaHttp servir(std::string_view caminho) const;

 private:
  const ContextoApp& contexto_;
};

}  // namespace zelt
