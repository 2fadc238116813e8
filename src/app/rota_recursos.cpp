/*
 * Routes each request either to the verified attachment store or to the embedded page table, and
 * builds the HTTP reply with its headers. An attachment reply gets its type from its first bytes,
 * never from a name, plus "nosniff" and a sandboxing policy. A page reply gets its type from the
 * path's ending and, for HTML only, the page policy.
 */
#include "app/rota_recursos.hpp"

#include <cstring>

#include "arquivos/cofre.hpp"

namespace zelt {

namespace {

bool comeca_com(const std::vector<std::uint8_t>& b, std::size_t pos, const char* assinatura, std::size_t n) {
  // The length test comes first, so a file shorter than the signature is never read past its end.
  return b.size() >= pos + n && std::memcmp(b.data() + pos, assinatura, n) == 0;
}

}  // namespace

std::string tipo_de_anexo(const std::vector<std::uint8_t>& b) {
  if (comeca_com(b, 0, "%PDF-", 5)) return "application/pdf";
  if (comeca_com(b, 0, "\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (comeca_com(b, 0, "\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (comeca_com(b, 0, "GIF87a", 6) || comeca_com(b, 0, "GIF89a", 6)) return "image/gif";
  // WebP is "RIFF" at the start and "WEBP" at offset 8. The four bytes between hold the
  // container's size and are not checked.
  if (comeca_com(b, 0, "RIFF", 4) && comeca_com(b, 8, "WEBP", 4)) return "image/webp";
  return "application/octet-stream";
}

RecursosComAnexos::RecursosComAnexos(const ContextoApp& contexto, PastaAnexos pasta_anexos, Es& es)
    : contexto_(contexto), pasta_anexos_(std::move(pasta_anexos)), es_(es) {}

RespostaHttp RecursosComAnexos::servir_anexo(std::string_view id) const {
  // Every failure (no folder yet, malformed id, no file, altered content, read error) is a plain
  // not-found, written nowhere: the command arquivo_ler is where refused reads are reported.
  auto pasta = pasta_anexos_ ? pasta_anexos_() : std::nullopt;
  // With no folder function, or one that gives nothing yet, the reply is a plain not-found.
  if (!pasta) return RespostaHttp::nao_encontrado();
  auto bytes = localizar_anexo(es_, *pasta, id);
  if (!bytes) return RespostaHttp::nao_encontrado();
  RespostaHttp r;
  r.corpo = std::move(bytes).valor();
  r.cabecalhos = {{"Content-Type", tipo_de_anexo(r.corpo)},
                  {"X-Content-Type-Options", "nosniff"},
                  {"Content-Security-Policy", std::string(kPoliticaAnexo)}};
  return r;
}

RespostaHttp RecursosComAnexos::servir(std::string_view caminho) const {
  // A "/_blob/" key never reaches the page table, whatever its outcome.
  if (caminho.starts_with(kPrefixoAnexo)) return servir_anexo(caminho.substr(kPrefixoAnexo.size()));
  // This path is refused even when the table holds it.
  if (caminho == "/index.html") return RespostaHttp::nao_encontrado();
  auto bytes = contexto_.recursos->bytes(caminho);
  if (!bytes) return RespostaHttp::nao_encontrado();
  RespostaHttp r;
  r.corpo = std::move(*bytes);
  std::string tipo = tipo_de_conteudo(caminho);
  r.cabecalhos.emplace_back("Content-Type", tipo);
  // Only HTML pages carry the policy header; scripts, styles and images go out with their type
  // alone.
  if (tipo.starts_with("text/html")) r.cabecalhos.emplace_back("Content-Security-Policy", contexto_.politica_da_pagina(caminho));
  return r;
}

}  // namespace zelt
