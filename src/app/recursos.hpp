// The table of embedded pages: path → Brotli stream, with the script hashes the page policy admits.
// Immutable; answers concurrent requests without shared state. Every request decompresses anew.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/recursos_gerados.hpp"

namespace zelt {

class RecursosEmbutidos {
 public:
  RecursosEmbutidos(std::span<const gerado::Entrada> entradas, std::span<const char* const> hashes);
  static const RecursosEmbutidos& do_programa();  // the table generated from ui/

  // The decompressed file; nothing when the path is absent (case counts) or does not decompress.
  std::optional<std::vector<std::uint8_t>> bytes(std::string_view caminho) const;
  bool contem(std::string_view caminho) const;
  std::vector<std::string> caminhos() const;
  // Hash sources for a page's policy: the global script hashes (no page of ours has inline scripts).
  std::vector<std::string> hashes_da_pagina(std::string_view caminho) const;

 private:
  const gerado::Entrada* procurar(std::string_view caminho) const;

  std::span<const gerado::Entrada> entradas_;
  std::span<const char* const> hashes_;
};

std::optional<std::vector<std::uint8_t>> descomprimir_brotli(const std::uint8_t* dados, std::size_t n);

// Content type by file name ending; "application/octet-stream" when unknown.
std::string tipo_de_conteudo(std::string_view caminho);

}  // namespace zelt
