/*
 * Decides which OAuth client the program presents: endpoint addresses always come from
 * `AcessoGoogle`, the client id and secret from google-oauth.json in the base folder when it can
 * be read, otherwise from the built-in client. Loading and installing both pass the file's text
 * through `cliente_do_texto`, so a file that installs is one that loads with the same result.
 */
#include "nuvem/config_oauth.hpp"

#include <filesystem>
#include <fcntl.h>

#include "comum/json.hpp"
#include "conta/texto.hpp"

namespace zelt {

namespace {

// Far above any client file; a larger one is not one.
constexpr std::size_t kMaximoArquivo = 1u << 20;

// The whole file when it can be read and is valid UTF-8; nothing otherwise.
std::optional<std::string> ler_texto(Es& es, const std::string& caminho, bool& grande_demais) {
  // O_CLOEXEC keeps the descriptor from being inherited across an exec.
  auto fd = es.abrir(caminho, O_RDONLY | O_CLOEXEC, 0);
  if (!fd) return std::nullopt;
  DescritorEs f(es, *fd);
  std::string s;
  char buf[16384];
  for (;;) {
    auto n = es.ler(f.fd(), buf, sizeof buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    s.append(buf, *n);
    // Reading stops at the first chunk past 1 MiB: with full 16384-byte reads, 64 reads make
    // exactly 1,048,576 bytes, which passes, and the 65th makes 1,064,960, so the partial text
    // returns flagged.
    if (s.size() > kMaximoArquivo) {
      grande_demais = true;
      return s;
    }
  }
  // Invalid UTF-8 is found by comparing the text with its replaced form; an oversized text returns
  // above before this check.
  if (utf8_com_substituicao(s) != s) return std::nullopt;
  return s;
}

ConfigOAuth com_enderecos(const AcessoGoogle& a) {
  ConfigOAuth c;
  c.url_autorizacao = a.enderecos.autorizacao;
  c.url_token = a.enderecos.token;
  c.url_revogacao = a.enderecos.revogacao;
  c.url_api = a.enderecos.api;
  // The per-file scope is the default; only the client file can ask for the full scope.
  c.escopo = std::string(kEscopoArquivos);
  return c;
}

// The client a client file's text describes, laid over `c`.
Resultado<ConfigOAuth> cliente_do_texto(const std::string& texto, bool grande_demais, ConfigOAuth c) {
  // An oversized file is never parsed and gets the same message as one that is not JSON.
  LeituraJson lido = grande_demais ? LeituraJson{nullptr, FalhaJson::sintaxe, {}} : ler_json(texto);
  if (!lido) return falha("O arquivo google-oauth.json não é um JSON válido.");
  const json& raiz = lido.valor;
  const json* cliente = &raiz;
  // Google's downloaded desktop client file nests the client under "installed"; a flat file is
  // read at its top level.
  if (raiz.is_object())
    if (auto it = raiz.find("installed"); it != raiz.end()) cliente = &*it;
  auto id = cliente->is_object() ? cliente->find("client_id") : json::const_iterator{};
  if (!cliente->is_object() || id == cliente->end() || !id->is_string() || id->get_ref<const std::string&>().empty())
    return falha("google-oauth.json sem client_id (use o tipo \"App para computador\").");
  c.client_id = id->get<std::string>();
  // The secret is optional: missing or not a string leaves it empty.
  if (auto s = cliente->find("client_secret"); s != cliente->end() && s->is_string()) c.client_secret = s->get<std::string>();
  // "escopo" is looked up at the top level only, never inside "installed".
  if (auto e = raiz.find("escopo"); e != raiz.end() && e->is_string() && e->get_ref<const std::string&>() == "drive")
    c.escopo = std::string(kEscopoDrive);
  c.fonte = "arquivo";
  return c;
}

}  // namespace

Resultado<ConfigOAuth> carregar_cliente_oauth(const std::string& pasta_base, const AcessoGoogle& acesso) {
  ConfigOAuth c = com_enderecos(acesso);
  bool grande_demais = false;
  auto texto = ler_texto(*acesso.es, (std::filesystem::path(pasta_base) / "google-oauth.json").string(), grande_demais);
  // An unreadable or non-UTF-8 file falls back to the built-in client; an oversized one yields
  // text and so fails as invalid JSON instead.
  if (!texto) {
    if (acesso.embutido.id.empty())
      return falha("Esta versão não tem um cliente do Google embutido: coloque o google-oauth.json na pasta de dados.");
    c.client_id = acesso.embutido.id;
    c.client_secret = acesso.embutido.segredo;
    c.fonte = "embutida";
    return c;
  }
  return cliente_do_texto(*texto, grande_demais, std::move(c));
}

Status instalar_cliente_oauth(const std::string& origem, const std::string& pasta_base, Es& es) {
  bool grande_demais = false;
  auto texto = ler_texto(es, origem, grande_demais);
  if (!texto) return falha("Não foi possível ler o arquivo escolhido.");
  // Only whether the file passes matters here; the settings it yields are discarded, and the
  // endpoints are left empty.
  if (auto c = cliente_do_texto(*texto, grande_demais, ConfigOAuth{}); !c) return falha(c.erro());
  const std::string destino = (std::filesystem::path(pasta_base) / "google-oauth.json").string();
  // The bytes written are the chosen file's text unchanged, not a rewritten form of it.
  if (auto g = gravar_substituindo(es, destino, *texto); !g)
    return falha("Não foi possível gravar o google-oauth.json na pasta de dados (" + texto_da_falha(g.erro()) + ").");
  return {};
}

}  // namespace zelt
