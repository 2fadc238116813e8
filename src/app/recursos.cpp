/*
 * Serves the embedded pages from a generated table of Brotli streams sorted by path. A lookup is a
 * binary search, and each read decompresses the stream anew into a fresh buffer. The program's
 * table is built once, on first use, from the generated arrays, and content types come from the
 * file name's ending.
 */
#include "app/recursos.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace zelt {

RecursosEmbutidos::RecursosEmbutidos(std::span<const gerado::Entrada> entradas,
                                     std::span<const char* const> hashes)
    : entradas_(entradas), hashes_(hashes) {}

const RecursosEmbutidos& RecursosEmbutidos::do_programa() {
  // As a function-local static, the table is built on the first call and the same object is
  // returned on every later call.
  static const RecursosEmbutidos r(std::span(gerado::entradas, gerado::n_entradas),
                                   std::span(gerado::hashes_globais, gerado::n_hashes_globais));
  return r;
}

const gerado::Entrada* RecursosEmbutidos::procurar(std::string_view caminho) const {
  // lower_bound needs the table sorted in byte-wise path order. The comparison is exact, so
  // "/Previa/x" never finds "/previa/x".
  auto it = std::lower_bound(entradas_.begin(), entradas_.end(), caminho,
                             [](const gerado::Entrada& e, std::string_view c) { return std::string_view(e.caminho) < c; });
  // lower_bound stops at the first path not below the one asked for, so the equality test is still
  // needed to turn a near miss into nothing.
  if (it == entradas_.end() || std::string_view(it->caminho) != caminho) return nullptr;
  return &*it;
}

bool RecursosEmbutidos::contem(std::string_view caminho) const { return procurar(caminho) != nullptr; }

std::optional<std::vector<std::uint8_t>> descomprimir_brotli(const std::uint8_t* dados, std::size_t n) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return std::nullopt;
  std::vector<std::uint8_t> saida;
  std::uint8_t buf[65536];
  const std::uint8_t* entrada = dados;
  std::size_t disponivel = n;
  BrotliDecoderResult r;
  // Each pass drains up to 64 KiB into the buffer and appends what was written. The loop repeats
  // only while the decoder has more output waiting.
  do {
    std::uint8_t* prox = buf;
    std::size_t livre = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &disponivel, &entrada, &livre, &prox, nullptr);
    saida.insert(saida.end(), buf, prox);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // A truncated stream ends with the decoder wanting more input, and a stream followed by extra
  // bytes leaves input unread. Both give nothing rather than partial bytes.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || disponivel != 0) return std::nullopt;
  return saida;
}

std::optional<std::vector<std::uint8_t>> RecursosEmbutidos::bytes(std::string_view caminho) const {
  const gerado::Entrada* e = procurar(caminho);
  if (e == nullptr) return std::nullopt;
  return descomprimir_brotli(e->dados, e->tamanho);
}

std::vector<std::string> RecursosEmbutidos::caminhos() const {
  std::vector<std::string> r;
  for (auto& e : entradas_) r.emplace_back(e.caminho);
  return r;
}

// The path is ignored, so every page gets the same global hash list.
std::vector<std::string> RecursosEmbutidos::hashes_da_pagina(std::string_view) const {
  return {hashes_.begin(), hashes_.end()};
}

std::string tipo_de_conteudo(std::string_view c) {
  struct Par { std::string_view fim, tipo; };
  static constexpr Par tipos[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".json", "application/json"},
      {".md", "text/markdown; charset=utf-8"}, {".woff2", "font/woff2"},
  };
  // The first ending that matches wins, and matching is case-sensitive, so "logo.PNG" is served as
  // application/octet-stream.
  for (auto& p : tipos)
    if (c.ends_with(p.fim)) return std::string(p.tipo);
  return "application/octet-stream";
}

}  // namespace zelt
