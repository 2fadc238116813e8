#include "app/rota_recursos.hpp"

namespace zelt {

RespostaHttp RespostaHttp::nao_encontrado() {
  RespostaHttp r;
  r.status = 404;
  r.cabecalhos = {{"Content-Type", "text/plain; charset=utf-8"}};
  return r;
}

RecursosComAnexos::RecursosComAnexos(const ContextoApp& contexto) : contexto_(contexto) {}

RespostaHttp RecursosComAnexos::servir(std::string_view caminho) const {
  if (caminho == "/index.html") return RespostaHttp::nao_encontrado();
  auto bytes = contexto_.recursos->bytes(caminho);
  if (!bytes) return RespostaHttp::nao_encontrado();
  RespostaHttp r;
  r.corpo = std::move(*bytes);
  std::string tipo = tipo_de_conteudo(caminho);
  r.cabecalhos.emplace_back("Content-Type", tipo);
  if (tipo.starts_with("text/html")) r.cabecalhos.emplace_back("Content-Security-Policy", contexto_.politica_da_pagina(caminho));
  return r;
}

}  // namespace zelt
