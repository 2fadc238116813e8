// The asset route the shell serves every page, script, style and image from: the embedded page
// table, plus the attachments of the open studio under "/_blob/<id>", read and verified anew on every
// request. "/index.html" is never served. HTML pages carry the page Content-Security-Policy header;
// attachments carry a type from a short allow-list, "nosniff" and a sandboxing policy, since their
// bytes come from outside (contracts, receipts).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/contexto.hpp"
#include "plataforma/es.hpp"
#include "plataforma/paginas.hpp"

namespace zelt {

inline constexpr std::string_view kPrefixoAnexo = "/_blob/";
inline constexpr std::string_view kPoliticaAnexo = "sandbox; default-src 'none'";

// The media type of an attachment's bytes: PDF, PNG, JPEG, GIF or WebP by their signatures;
// anything else "application/octet-stream".
std::string tipo_de_anexo(const std::vector<std::uint8_t>& bytes);

class RecursosComAnexos {
 public:
  // Where the attachments live (the data folder of the registered state), or nothing yet.
  using PastaAnexos = std::function<std::optional<std::string>()>;

  // No `pasta_anexos`: no attachment is served. Attachments are read through `es`, the process's seam,
  // which outlives the route.
  RecursosComAnexos(const ContextoApp& contexto, PastaAnexos pasta_anexos, Es& es);

  // Safe from any number of threads at once. A "/_blob/" key reads and hashes the whole attachment
  // (up to 200 MB): call it off the window's main thread.
  RespostaHttp servir(std::string_view caminho) const;

 private:
  RespostaHttp servir_anexo(std::string_view id) const;

  const ContextoApp& contexto_;
  PastaAnexos pasta_anexos_;
  Es& es_;
};

}  // namespace zelt
