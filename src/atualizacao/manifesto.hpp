// The update manifest: the offered version, its notes and date, and, for this computer's platform,
// the package address and its signature. Read strictly: a manifest that does not say all of this
// fails the check instead of being half understood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "atualizacao/versao.hpp"
#include "comum/resultado.hpp"

namespace zelt {

struct Manifesto {
  std::string versao;               // as the manifest writes it
  Versao versao_lida;
  std::string notas;                // "" when the manifest has none
  std::optional<std::string> data;  // the release date written for people (data_de_publicacao)
  std::string assinatura;           // the package's signature, as the manifest gives it
  std::string url;                  // where the package is downloaded
};

// "linux-" and the processor family this program was built for ("x86_64", "aarch64", ...).
std::string plataforma_deste_computador();

// The manifest of `texto` for `plataforma`, or the reason it cannot be used.
Resultado<Manifesto> ler_manifesto(std::string_view texto, const std::string& plataforma);

// An RFC 3339 time in the form the update info carries, the date and the time as written with the
// offset kept: "2025-06-01 14:05:00.0 +00:00:00" (hours without a leading zero, a fraction of at
// least one digit, the offset with seconds). Nothing when the text is no RFC 3339 time.
std::optional<std::string> data_de_publicacao(std::string_view rfc3339);

}  // namespace zelt
