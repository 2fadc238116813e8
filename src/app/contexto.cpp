/*
 * Builds the program's context from build constants and answers two questions from it: the
 * Content-Security-Policy text for a page, and whether a page may call a shell command.
 * gerar_contexto parses the version through ler_versao, so a malformed build version throws there.
 * It keeps only the address of the embedded resources, which must outlive the context.
 * politica_da_pagina later asks those resources for per-page script hashes.
 */
#include "app/contexto.hpp"

#include <charconv>
#include <stdexcept>

#include "comum/sha256.hpp"
#include "config_build.hpp"

namespace zelt {

// Reads exactly three dot-separated unsigned decimals with nothing after them. "1.20.3" gives {1,
// 20, 3}. "1.2", "1.2.3-rc", "1..3" and "01.2.3" throw, and so does a part too large for unsigned,
// which from_chars reports as out of range.
VersaoSemantica ler_versao(std::string_view t) {
  VersaoSemantica v;
  unsigned* partes[] = {&v.maior, &v.menor, &v.correcao};
  const char* p = t.data();
  const char* fim = t.data() + t.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == fim || *p != '.') throw std::invalid_argument("versão inválida: " + std::string(t));
      ++p;
    }
    // No leading zeros except "0" itself.
    if (p != fim && *p == '0' && p + 1 != fim && *(p + 1) >= '0' && *(p + 1) <= '9')
      throw std::invalid_argument("versão inválida: " + std::string(t));
    auto r = std::from_chars(p, fim, *partes[i]);
    if (r.ec != std::errc{}) throw std::invalid_argument("versão inválida: " + std::string(t));
    p = r.ptr;
  }
  if (p != fim) throw std::invalid_argument("versão inválida: " + std::string(t));
  return v;
}

ContextoApp gerar_contexto(const RecursosEmbutidos& recursos) {
  ContextoApp c;
  c.nome_produto = std::string(kNomeProduto);
  c.versao = std::string(kVersao);
  c.versao_pacote = ler_versao(c.versao);
  c.identificador = std::string(kIdentificador);
  // Hashes the inline handler text "this.select()" and quotes it as a CSP source, so that
  // 'unsafe-hashes' in script-src allows that one handler.
  Digest d = sha256("this.select()");
  std::string hash_select = "'sha256-" + base64(d.data(), d.size()) + "'";
  c.csp = {
      {"base-uri", "'self'"},
      {"connect-src", "'self' ipc: http://ipc.localhost"},
      {"default-src", "'self'"},
      {"font-src", "'self' https://fonts.gstatic.com data:"},
      {"form-action", "'none'"},
      {"frame-ancestors", "'none'"},
      {"img-src", "'self' data: blob: https://*.googleusercontent.com"},
      {"object-src", "'none'"},
      {"script-src", "'self' 'unsafe-hashes' " + hash_select},
      {"style-src", "'self' 'unsafe-inline' https://fonts.googleapis.com"},
      {"worker-src", "'self' blob:"},
  };
  c.csp_nao_estender = {"style-src"};
  c.icones = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
              "icons/icon.icns",  "icons/icon.ico",    "icons/icon.png"};
  // An empty build URL leaves the update address list empty.
  if (!build::kAtualizacaoUrl.empty()) c.atualizacao_enderecos = {std::string(build::kAtualizacaoUrl)};
  c.atualizacao_chave_publica = std::string(build::kChaveAtualizacao);
  c.recursos = &recursos;
  return c;
}

std::string ContextoApp::politica_da_pagina(std::string_view caminho) const {
  std::string r;
  // Directives are joined in the vector's order as "name sources; name sources", so the header
  // always begins with "base-uri 'self'".
  for (auto& [diretiva, fontes] : csp) {
    if (!r.empty()) r += "; ";
    r += diretiva;
    r += ' ';
    r += fontes;
    // Only script-src is extended, with the hashes the embedded resources return for this path.
    // Without resources, the base sources stand alone.
    if (diretiva == "script-src" && recursos != nullptr)
      for (auto& h : recursos->hashes_da_pagina(caminho)) r += ' ' + h;
  }
  return r;
}

bool comando_do_shell_permitido(std::string_view rotulo, std::string_view comando, bool pagina_local) {
  // A page that is not local gets nothing, whatever its label.
  if (!pagina_local) return false;
  static constexpr std::string_view eventos[] = {"plugin:event|emit", "plugin:event|emit_to",
                                                 "plugin:event|listen", "plugin:event|unlisten"};
  auto e_evento = [&] {
    for (auto e : eventos)
      if (comando == e) return true;
    return false;
  };
  // The import and new windows get only the four event commands, and a label other than these
  // three gets nothing.
  if (rotulo == "nova" || rotulo == "importacao") return e_evento();
  if (rotulo == "principal") {
    // The shell's default set: whole groups, the four event commands, and window queries.
    static constexpr std::string_view grupos[] = {"plugin:app|",  "plugin:image|",     "plugin:menu|",
                                                  "plugin:path|", "plugin:resources|", "plugin:tray|",
                                                  "plugin:webview|"};
    for (auto g : grupos)
      if (comando.starts_with(g)) return true;
    if (comando.starts_with("plugin:window|")) {
      // 14 is the length of "plugin:window|". So "plugin:window|is_visible" passes as a query,
      // while "plugin:window|set_title" does not.
      std::string_view c = comando.substr(14);
      return c.starts_with("is_") || c.starts_with("inner_") || c.starts_with("outer_") ||
             c == "title" || c == "scale_factor" || c == "theme" || c == "current_monitor" ||
             c == "primary_monitor" || c == "available_monitors" || c == "cursor_position";
    }
    return e_evento();
  }
  return false;
}

}  // namespace zelt
