// Versions as the update manifest and the program write them: "maior.menor.correcao", an optional
// pre-release after "-" and optional build metadata after "+", ordered the semantic-version way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt {

struct Versao {
  std::uint64_t maior = 0, menor = 0, correcao = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

// Nothing when the text is not a version: numbers without leading zeros, identifiers of letters,
// digits and hyphens, numeric pre-release identifiers without leading zeros.
std::optional<Versao> ler_versao_semantica(std::string_view texto);

// Negative, zero or positive as a orders before, with or after b. Build metadata never counts; a
// pre-release orders before its release.
int comparar_versoes(const Versao& a, const Versao& b);

}  // namespace zelt
