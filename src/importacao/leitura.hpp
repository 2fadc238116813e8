// Reading a file of the import session by its id, and nothing else: the id must be registered, the
// path must still lie under the root it was found under, and the file is opened once, without
// following a final link, and checked on the open descriptor (a regular file, at most 200 MiB), so
// that a file swapped for a link or a folder after the scan is refused, not followed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "importacao/sessao.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr std::string_view kForaDaSelecao = "Arquivo não está na seleção desta sessão.";
inline constexpr std::string_view kNaoEArquivoComum = "Não é um arquivo comum.";
inline constexpr std::string_view kCaminhoForaDaSelecao = "Caminho fora da seleção.";

struct ArquivoDaSelecao {
  std::string nome;  // the path's last component (invalid UTF-8 replaced)
  std::vector<std::uint8_t> bytes;
};

Resultado<ArquivoDaSelecao> ler_da_selecao(const SessaoImportacao& sessao, Es& es, std::string_view id);

// The lowercase hexadecimal SHA-256 of the file, read in blocks under the same rules.
Resultado<std::string> sha_da_selecao(const SessaoImportacao& sessao, Es& es, std::string_view id);

// Whether every component of `raiz` begins `caminho` (or the two are equal), compared component by
// component: /a/bc/x.pdf does not lie under /a/b.
bool dentro_da_raiz(std::string_view caminho, std::string_view raiz);

}  // namespace zelt
