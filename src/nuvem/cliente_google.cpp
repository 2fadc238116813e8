/*
 * Talks to Google Drive over HTTP for one account: Drive's JSON items become `Item` values,
 * replies outside 2xx become `ErroNuvem` with any Retry-After wait, and `ClienteGoogle` carries
 * out listing, search, folder creation, account data, resumable uploads, trashing and ranged
 * downloads. Each request passes through `autorizado`, which renews the access token when it is
 * within 60 seconds of expiry or after a 401, checks the URL's origin before attaching the bearer
 * token, and sends at most twice. The tokens are state shared between threads and guarded by
 * `mu_`; a renewal also writes them to the keyring. An upload opens a session with
 * `iniciar_envio`, then sends chunks through `enviar_pedaco` or asks for progress through
 * `consultar_envio`, and `estado_do_envio` reads each reply. A download is reopened up to three
 * times when a partial reply names the wrong part of the file.
 */
#include "nuvem/cliente_google.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "plataforma/chaveiro.hpp"

namespace zelt {

namespace {

// Caps the shared drives that `raizes` adds after its two fixed roots, so that list holds at most
// 102 entries.
constexpr std::size_t kMaximoUnidades = 100;  // shared drives listed among the roots
// In `baixar`, the first and second mismatched Content-Range ask again and the third fails with
// kTextoTrechoErrado.
constexpr int kTentativasDoTrecho = 3;        // requests of one download whose partial reply is another part
// `criados_no_envio` fails with kTextoListagemSemFim when it would read an eleventh page.
constexpr int kPaginasDaMarca = 10;           // pages read of the files an upload's mark names
// The definitive failure for a request URL or upload session that `do_google` rejects, returned
// before any token is attached.
constexpr const char* kForaDoGoogle = "Endereço fora do Google recusado: o acesso à conta só vai para o Google.";

// Null both for a non-object and for a missing key, so callers can probe replies of any shape
// without exceptions.
const json* membro(const json& o, const char* nome) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(nome);
  return it == o.end() ? nullptr : &*it;
}

// Empty for a missing key and for a value of another JSON type; an empty string is still a value.
std::optional<std::string> texto(const json& o, const char* nome) {
  const json* m = membro(o, nome);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// `contains` is checked before `at`, which would throw on a path that is absent.
std::optional<std::string> texto_em(const json& o, const char* ponteiro) {
  json::json_pointer p(ponteiro);
  if (!o.is_object() || !o.contains(p)) return std::nullopt;
  const json& v = o.at(p);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// Same as `texto_em` for booleans; a string "true" gives nothing.
std::optional<bool> booleano_em(const json& o, const char* ponteiro) {
  json::json_pointer p(ponteiro);
  if (!o.is_object() || !o.contains(p)) return std::nullopt;
  const json& v = o.at(p);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// Both overloads let `autorizado` read the status of a buffered reply and of a streamed one alike.
long status_de(const RespostaRede& r) { return r.status; }
long status_de(const std::unique_ptr<RespostaEmFluxo>& r) { return r->status(); }

// Google sends sizes and quotas as decimal texts: digits with an optional leading "+".
std::optional<std::uint64_t> natural_de_texto(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

// A checksum as Google gives it, in lowercase; an empty one is none.
std::optional<std::string> soma_de(const json& r, const char* nome) {
  auto s = texto(r, nome);
  if (!s || s->empty()) return std::nullopt;
  // Only ASCII letters are lowered, so two sums of the same bytes compare equal as strings
  // whatever case each came in.
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Missing or mistyped fields leave empty strings or nullopt rather than failing. A shortcut takes
// its target's id and folder flag, so listing or downloading it acts on the target; its own id is
// used only when targetId is absent.
Item item_de_json(const json& r) {
  Item i;
  i.tipo = texto(r, "mimeType").value_or("");
  if (i.tipo == kTipoAtalho) {
    i.atalho = true;
    i.pasta = texto_em(r, "/shortcutDetails/targetMimeType") == std::optional<std::string>(std::string(kTipoPasta));
    i.id = texto_em(r, "/shortcutDetails/targetId").value_or(texto(r, "id").value_or(""));
  } else {
    i.pasta = i.tipo == kTipoPasta;
    i.id = texto(r, "id").value_or("");
  }
  i.nome = texto(r, "name").value_or("");
  // A size that is not a decimal string leaves `tamanho` empty.
  if (const json* s = membro(r, "size")) i.tamanho = natural_de_texto(*s);
  i.modificado = texto(r, "modifiedTime");
  // An empty modifiedTime counts as none.
  if (i.modificado && i.modificado->empty()) i.modificado.reset();
  // Native means a MIME type under application/vnd.google-apps. on an item that is neither a
  // folder nor a shortcut.
  i.nativo = !i.atalho && !i.pasta && i.tipo.starts_with("application/vnd.google-apps.");
  i.sha256 = soma_de(r, "sha256Checksum");
  i.md5 = soma_de(r, "md5Checksum");
  i.unidade = texto(r, "driveId");
  // When Google gives no capability, only folders are taken to accept children.
  i.pode_adicionar = booleano_em(r, "/capabilities/canAddChildren").value_or(i.pasta);
  // Downloadable unless Google says false; a missing or non-boolean value counts as allowed.
  i.pode_baixar = booleano_em(r, "/capabilities/canDownload") != std::optional<bool>(false);
  // The mark is kept only as a non-empty string under kChaveDaMarca inside appProperties.
  if (const json* p = membro(r, "appProperties"))
    if (auto m = texto(*p, std::string(kChaveDaMarca).c_str()); m && !m->empty()) i.marca = std::move(m);
  return i;
}

// Any 2xx is no error; a body that is not JSON still yields an error, with empty message and
// reason. A 403 is split by the first error's reason: the two rate limits are temporary, anything
// else definitive. 429 and every 5xx are temporary; other statuses such as 400 or 409 are
// definitive and carry Google's message.
std::optional<ErroNuvem> traduzir_erro_google(long status, const std::string& corpo) {
  if (status >= 200 && status <= 299) return std::nullopt;
  LeituraJson lido = ler_json(corpo);
  json j = lido ? std::move(lido.valor) : json(nullptr);
  std::string mensagem = texto_em(j, "/error/message").value_or("");
  std::string motivo = texto_em(j, "/error/errors/0/reason").value_or("");
  std::string n = std::to_string(status);
  if (status == 401) return ErroNuvem::autorizacao(com_texto_do_google("o Google recusou o acesso", mensagem));
  if (status == 403) {
    if (motivo == "fileNotDownloadable")
      return ErroNuvem::definitivo("Documento do Google (Docs, Planilhas…): exportação ainda não suportada.");
    if (motivo == "storageQuotaExceeded") return ErroNuvem::definitivo("O Google Drive está sem espaço.");
    if (motivo == "rateLimitExceeded" || motivo == "userRateLimitExceeded")
      return ErroNuvem::temporario("limite de uso do Google (" + n + ")");
    return ErroNuvem::definitivo("Sem permissão no Google Drive: " + mensagem);
  }
  if (status == 404) return ErroNuvem::definitivo("Não encontrado no Google Drive: " + mensagem);
  if (status == 429) return ErroNuvem::temporario("limite de uso do Google (" + n + ")");
  if (status >= 500) return ErroNuvem::temporario("erro do Google (" + n + ")");
  return ErroNuvem::definitivo("Google Drive (" + n + "): " + mensagem);
}

namespace {

// The failure of a reply outside 2xx, with the wait a 429 or 503 names.
std::optional<ErroNuvem> erro_com_espera(long status, const std::string& corpo,
                                         const std::optional<std::string>& retry_after, std::uint64_t agora) {
  // The wait is set only for 429 and 503 and only when the header parses; a 403 rate limit gets
  // none even with the header.
  auto e = traduzir_erro_google(status, corpo);
  if (e && (status == 429 || status == 503) && retry_after) {
    if (auto s = segundos_de_retry_after(*retry_after, agora)) e->espera_s = *s;
  }
  return e;
}

// A reply that is not the JSON it should be; the reader's own words go to the log.
ErroNuvem ilegivel(const std::string& descricao) {
  std::fprintf(stderr, "[nuvem] resposta ilegível do Google: %s\n", descricao.c_str());
  // Marked temporary, unlike the definitive failures of `traduzir_erro_google`.
  return ErroNuvem::temporario("resposta ilegível do Google Drive");
}

}  // namespace

// Nothing for 2xx; otherwise the translated failure, with any retry-after wait measured against
// `agora`.
std::optional<ErroNuvem> erro_da_resposta(const RespostaRede& r, std::uint64_t agora) {
  return erro_com_espera(r.status, r.corpo, r.cabecalho("retry-after"), agora);
}

// Escapes text for a single-quoted Drive query string. Backslashes are doubled first and quotes
// escaped second; the other order would double the backslash put before each quote. Example: a'b\c
// becomes a\'b\\c.
std::string escapar_consulta(std::string_view t) {
  std::string s;
  for (char c : t) {
    if (c == '\\') s += "\\\\";
    else s += c;
  }
  std::string r;
  for (char c : s) {
    if (c == '\'') r += "\\'";
    else r += c;
  }
  return r;
}

// Percent-encodes each byte outside letters, digits and -._~ with uppercase hex, so an id cannot
// add path segments or a query: "a/b" becomes "a%2Fb", byte 0xC3 becomes "%C3".
std::string codificar_caminho(std::string_view id) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : id) {
    bool livre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (livre) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 0x0f];
    }
  }
  return r;
}

// Accepts 1 to 256 characters from letters, digits, '-' and '_'; '.' and '~', which
// `codificar_caminho` leaves unencoded, are refused here.
bool id_drive_valido(std::string_view id) {
  if (id.empty() || id.size() > 256) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The scope is a whitespace-separated list; true only when a whole token equals kEscopoDrive, so a
// token that merely begins with it does not count.
bool acesso_completo(std::string_view escopo) {
  while (!escopo.empty()) {
    std::size_t i = escopo.find_first_not_of(" \t\r\n\f\v");
    if (i == std::string_view::npos) break;
    escopo.remove_prefix(i);
    std::size_t f = escopo.find_first_of(" \t\r\n\f\v");
    // With no whitespace after it, `substr(0, npos)` takes the rest as the last token.
    if (escopo.substr(0, f) == kEscopoDrive) return true;
    if (f == std::string_view::npos) break;
    escopo.remove_prefix(f);
  }
  return false;
}

ClienteGoogle::ClienteGoogle(ConfigOAuth config, std::string conta_id, ClienteHttp http, Tokens tokens, AcessoGoogle acesso,
                             std::shared_ptr<VinculoDaConta> vinculo)
    : config_(std::move(config)),
      conta_id_(std::move(conta_id)),
      http_(std::move(http)),
      acesso_(std::move(acesso)),
      vinculo_(std::move(vinculo)),
      tokens_(std::move(tokens)) {}

// A copy taken under the lock, so a caller never reads `tokens_` while `renovar_tokens` replaces
// it.
Tokens ClienteGoogle::tokens() const {
  std::lock_guard lk(mu_);
  return tokens_;
}

// The bearer token goes only to URLs this accepts: the same origin as `config_.url_api`, or, with
// both https, port 443 on a host that ends in .googleapis.com and has something before it, so
// ".googleapis.com" alone fails.
bool ClienteGoogle::do_google(const std::string& url) const {
  auto api = origem_de(config_.url_api);
  auto destino = origem_de(url);
  if (!api || !destino) return false;
  if (*destino == *api) return true;
  // Google answers some requests with an address on another of its API hosts.
  const std::string dominio = ".googleapis.com";
  return api->esquema == "https" && destino->esquema == "https" && destino->porta == "443" &&
         destino->host.size() > dominio.size() && destino->host.ends_with(dominio);
}

// The lock is held only to copy the refresh token and to store the result, never across the
// network call.
ResultadoNuvem<std::string> ClienteGoogle::renovar_tokens() {
  std::string renovacao, escopo;
  {
    std::lock_guard lk(mu_);
    renovacao = tokens_.renovacao;
    escopo = tokens_.escopo;
  }
  auto r = pedir_tokens(http_, config_.url_token,
                        {{"client_id", config_.client_id},
                         {"client_secret", config_.client_secret},
                         {"refresh_token", renovacao},
                         {"grant_type", "refresh_token"}});
  if (!r) return falha(r.erro());
  auto novos = ler_tokens(*r, renovacao, acesso_.agora());
  if (!novos) return falha(ErroNuvem::autorizacao("renovação sem token"));
  // A reply that names no scope keeps the previous one, so `acesso_completo` answers as before.
  if (novos->escopo.empty()) novos->escopo = escopo;
  // A later client of this account starts from these tokens; a keyring that refuses them costs
  // only a refresh then.
  if (!conta_id_.empty() && acesso_.chaveiro != nullptr) {
    // The keyring write's result is ignored, so a refusal does not fail the renewal.
    auto gravar = [&] { (void)acesso_.chaveiro->gravar(kServicoNuvem, conta_id_, tokens_para_json(*novos)); };
    // With an account link the write is left to `gravar_se_vigente`; without one it always runs.
    if (vinculo_)
      vinculo_->gravar_se_vigente(gravar);
    else
      gravar();
  }
  // Copied before `*novos` is moved into `tokens_`, which leaves the moved-from string
  // unspecified.
  std::string acesso = novos->acesso;
  std::lock_guard lk(mu_);
  tokens_ = std::move(*novos);
  return acesso;
}

// `montar` runs for each attempt, so every try builds a fresh request with one Authorization
// header. Failures from `enviar` itself pass through without another try.
template <class R, class Enviar>
ResultadoNuvem<R> ClienteGoogle::autorizado(const Montar& montar, Enviar enviar) {
  Tokens atuais = tokens();
  std::string token = atuais.acesso;
  // Renews up front when the token expires within 60 seconds of now.
  if (atuais.expira <= static_cast<std::int64_t>(acesso_.agora()) + 60) {
    auto novo = renovar_tokens();
    if (!novo) return falha(novo.erro());
    token = std::move(*novo);
  }
  auto tentar = [&](const std::string& t) -> ResultadoNuvem<R> {
    PedidoHttp p = montar();
    // The origin is checked before the header is added, so a URL outside Google never receives the
    // token.
    if (!do_google(p.url)) return falha(ErroNuvem::definitivo(kForaDoGoogle));
    p.cabecalhos.push_back("Authorization: Bearer " + t);
    return enviar(p);
  };
  auto primeira = tentar(token);
  // Only a 401 leads to the second try; any other failure or status goes back as it is, and a
  // second 401 becomes an authorization failure.
  if (!primeira || status_de(*primeira) != 401) return primeira;
  auto novo = renovar_tokens();
  if (!novo) return falha(novo.erro());
  auto segunda = tentar(*novo);
  if (segunda && status_de(*segunda) == 401) return falha(ErroNuvem::autorizacao("o Google recusou o acesso"));
  return segunda;
}

// Returns any status; callers decide what a reply outside 2xx means.
ResultadoNuvem<RespostaRede> ClienteGoogle::requisitar(const Montar& montar) {
  return autorizado<RespostaRede>(montar, [this](const PedidoHttp& p) { return http_.enviar(p); });
}

// A status outside 2xx becomes an error first; only then must the body parse as JSON.
ResultadoNuvem<json> ClienteGoogle::requisitar_json(const Montar& montar) {
  auto r = requisitar(montar);
  if (!r) return falha(r.erro());
  if (auto e = erro_da_resposta(*r, acesso_.agora())) return falha(std::move(*e));
  LeituraJson lido = ler_json(r->corpo);
  if (!lido) return falha(ilegivel(lido.mensagem));
  return std::move(lido.valor);
}

// The Drive operations.

namespace {

// A GET with the ordinary per-request time limit from the HTTP options.
PedidoHttp get(std::string url, const OpcoesHttpGoogle& op) {
  PedidoHttp p;
  p.url = std::move(url);
  p.limite_ms = op.pedido_ms;
  return p;
}

// Always appends "?", so it is used only on URLs without a query.
std::string com_consulta(std::string url, const ParesFormulario& pares) {
  return url + "?" + formulario(pares);
}

// A folder entry that comes from no Drive reply; only id, name, folder flag and `pode_adicionar`
// are set.
Item raiz_fixa(std::string id, std::string nome, bool pode_adicionar) {
  Item i;
  i.id = std::move(id);
  i.nome = std::move(nome);
  i.pasta = true;
  i.pode_adicionar = pode_adicionar;
  return i;
}

// Visible ASCII and tabs only.
bool ascii_visivel(std::string_view s) {
  // Checked before a header value is parsed, printed to stderr or taken as a session URL.
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// Digits only, with spaces and tabs around and an optional "+": the number, when it fits.
std::optional<std::uint64_t> numero_da_faixa(std::string_view s) {
  const auto i = s.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  s = s.substr(i, s.find_last_not_of(" \t") + 1 - i);
  return natural_de_texto(json(std::string(s)));
}

// The last byte of the one range "bytes=0-N" of an upload's Range header; nothing for anything else
// (several ranges, a range that starts elsewhere, garbage).
std::optional<std::uint64_t> fim_da_faixa_recebida(std::string_view v) {
  if (!ascii_visivel(v) || v.find(',') != std::string_view::npos) return std::nullopt;
  const auto igual = v.find('=');
  if (igual == std::string_view::npos) return std::nullopt;
  std::string unidade(v.substr(0, igual));
  unidade.erase(0, unidade.find_first_not_of(" \t"));
  unidade.erase(unidade.find_last_not_of(" \t") + 1);
  for (char& c : unidade)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (unidade != "bytes") return std::nullopt;
  const std::string_view faixa = v.substr(igual + 1);
  const auto traco = faixa.find('-');
  if (traco == std::string_view::npos) return std::nullopt;
  auto inicio = numero_da_faixa(faixa.substr(0, traco));
  auto fim = numero_da_faixa(faixa.substr(traco + 1));
  // UINT64_MAX is refused so that N + 1 in `estado_do_envio` cannot wrap to 0.
  if (!inicio || *inicio != 0 || !fim || *fim == UINT64_MAX) return std::nullopt;
  return fim;
}

// A partial reply's Content-Range "bytes A-B/T" names the part asked for: A is `inicio`, B is within
// the file, and T is the file's size (`total`, when known).
bool trecho_confere(const std::optional<std::string>& cabecalho, std::uint64_t inicio,
                    std::optional<std::uint64_t> total) {
  if (!cabecalho || !ascii_visivel(*cabecalho)) return false;
  std::string_view v = *cabecalho;
  const auto i = v.find_first_not_of(" \t");
  // The unit must be exactly lowercase "bytes" followed by one space.
  if (i == std::string_view::npos || v.substr(i, 6) != "bytes ") return false;
  v.remove_prefix(i + 6);
  const auto traco = v.find('-'), barra = v.find('/');
  if (traco == std::string_view::npos || barra == std::string_view::npos || barra < traco) return false;
  auto a = numero_da_faixa(v.substr(0, traco));
  auto b = numero_da_faixa(v.substr(traco + 1, barra - traco - 1));
  auto t = numero_da_faixa(v.substr(barra + 1));
  if (!a || !b || !t || *a != inicio || *b < *a || *b >= *t) return false;
  return !total || *t == *total;
}

// 200 or 201 means the file exists and the body is its item; 308 means more is wanted; 404 or 410
// means the session is gone.
ResultadoNuvem<EstadoEnvio> estado_do_envio(const RespostaRede& r, std::uint64_t agora) {
  if (r.status == 200 || r.status == 201) {
    LeituraJson lido = ler_json(r.corpo);
    if (!lido) return falha(ilegivel(lido.mensagem));
    return EstadoEnvio::concluido(item_de_json(lido.valor));
  }
  if (r.status == 308) {
    // No Range: Google holds nothing yet.
    auto faixa = r.cabecalho("range");
    if (!faixa) return EstadoEnvio::incompleto(0);
    auto n = fim_da_faixa_recebida(*faixa);
    if (!n) {
      std::fprintf(stderr, "[nuvem] faixa inválida na resposta do envio: %.200s\n",
                   ascii_visivel(*faixa) ? faixa->c_str() : "(fora do ASCII)");
      return EstadoEnvio::faixa_invalida();
    }
    // Range bytes=0-N means N + 1 bytes are held, so the next chunk starts at N + 1.
    return EstadoEnvio::incompleto(*n + 1);
  }
  if (r.status == 404 || r.status == 410) return EstadoEnvio::expirada();
  if (auto e = erro_da_resposta(r, agora)) return falha(std::move(*e));
  // Reached only by a 2xx other than 200 and 201, such as 204, which `erro_da_resposta` does not
  // count as a failure.
  return falha(ErroNuvem::temporario("resposta inesperada"));
}

}  // namespace

// Finds the app folder by name in My Drive and creates it when absent; among several of that name,
// the first listed wins.
ResultadoNuvem<Item> ClienteGoogle::pasta_do_app() {
  auto achada = achar_pasta("root", std::string(kPastaDoApp));
  if (!achada) return falha(achada.erro());
  if (*achada) return std::move(**achada);
  return criar_pasta("root", std::string(kPastaDoApp));
}

ResultadoNuvem<std::vector<Item>> ClienteGoogle::raizes() {
  // Without kEscopoDrive among the granted scopes, the roots are the app folder, marked as
  // accepting children, and a fixed "~liberados" entry; shared drives are not asked for.
  if (!acesso_completo(tokens().escopo)) {
    auto pasta = pasta_do_app();
    if (!pasta) return falha(pasta.erro());
    pasta->pode_adicionar = true;
    return std::vector<Item>{std::move(*pasta), raiz_fixa("~liberados", "Escolhidos por você", false)};
  }
  auto r = requisitar_json([&] {
    return get(com_consulta(api("/drive/v3/drives"),
                            {{"pageSize", "100"}, {"fields", "drives(id,name,capabilities(canAddChildren))"}}),
               http_.opcoes());
  });
  if (!r) return falha(r.erro());
  // `listar` turns the "~compartilhados" pseudo-id into a sharedWithMe query.
  std::vector<Item> itens{raiz_fixa("root", "Meu Drive", true), raiz_fixa("~compartilhados", "Compartilhados comigo", false)};
  if (const json* drives = membro(*r, "drives"); drives != nullptr && drives->is_array()) {
    // One page of at most 100, whatever the reply holds.
    for (const json& d : *drives) {
      if (itens.size() >= 2 + kMaximoUnidades) break;
      Item i = raiz_fixa(texto(d, "id").value_or(""), texto(d, "name").value_or(""),
                         booleano_em(d, "/capabilities/canAddChildren").value_or(false));
      // `unidade` names each shared drive by its own id.
      i.tipo = "unidade_compartilhada";
      i.unidade = i.id;
      itens.push_back(std::move(i));
    }
  }
  return itens;
}

// Pages of 100, folders first and then by name, across My Drive and all shared drives. A page
// longer than kMaximoItensDaPagina fails rather than being cut short.
ResultadoNuvem<PaginaNuvem> ClienteGoogle::listar_pagina(const std::string& consulta, const std::optional<std::string>& pagina) {
  ParesFormulario pares = {{"q", consulta},
                           {"fields", "nextPageToken,files(" + std::string(kCamposItem) + ")"},
                           {"pageSize", "100"},
                           {"orderBy", "folder,name"},
                           {"supportsAllDrives", "true"},
                           {"includeItemsFromAllDrives", "true"},
                           {"corpora", "allDrives"}};
  // Without a token, the first page is asked for.
  if (pagina) pares.emplace_back("pageToken", *pagina);
  auto r = requisitar_json([&] { return get(com_consulta(api("/drive/v3/files"), pares), http_.opcoes()); });
  if (!r) return falha(r.erro());
  PaginaNuvem p;
  if (const json* arquivos = membro(*r, "files"); arquivos != nullptr && arquivos->is_array()) {
    if (arquivos->size() > kMaximoItensDaPagina) return falha(ErroNuvem::definitivo(kTextoPaginaGrandeDemais));
    for (const json& a : *arquivos) p.itens.push_back(item_de_json(a));
  }
  p.proxima = texto(*r, "nextPageToken");
  // A page that names itself as the next one would be asked for without end.
  if (p.proxima && pagina && *p.proxima == *pagina) return falha(ErroNuvem::definitivo(kTextoListagemSemFim));
  return p;
}

ResultadoNuvem<PaginaNuvem> ClienteGoogle::listar(const std::string& pasta, const std::optional<std::string>& pagina) {
  // Any value other than "~compartilhados" is taken as a folder id quoted into the query.
  if (pasta == "~compartilhados") return listar_pagina("sharedWithMe and trashed=false", pagina);
  return listar_pagina("'" + escapar_consulta(pasta) + "' in parents and trashed=false", pagina);
}

// Matches names containing `t` anywhere the query reaches, paged like a listing.
ResultadoNuvem<PaginaNuvem> ClienteGoogle::buscar(const std::string& t, const std::optional<std::string>& pagina) {
  return listar_pagina("name contains '" + escapar_consulta(t) + "' and trashed=false", pagina);
}

// The body is built once, outside `montar`, which may run twice when a 401 forces a renewal.
ResultadoNuvem<Item> ClienteGoogle::criar_pasta(const std::string& pai, const std::string& nome) {
  std::string corpo = json_texto(json{{"name", nome}, {"mimeType", kTipoPasta}, {"parents", json::array({pai})}});
  auto r = requisitar_json([&] {
    PedidoHttp p;
    p.metodo = "POST";
    p.url = com_consulta(api("/drive/v3/files"), {{"supportsAllDrives", "true"}, {"fields", std::string(kCamposItem)}});
    p.cabecalhos = {"Content-Type: application/json; charset=UTF-8"};
    p.corpo = corpo;
    p.limite_ms = http_.opcoes().pedido_ms;
    return p;
  });
  if (!r) return falha(r.erro());
  return item_de_json(*r);
}

// Reads only the first page and returns its first item; an empty optional inside a success means
// no such folder, as distinct from a failed listing.
ResultadoNuvem<std::optional<Item>> ClienteGoogle::achar_pasta(const std::string& pai, const std::string& nome) {
  auto p = listar_pagina("'" + escapar_consulta(pai) + "' in parents and name = '" + escapar_consulta(nome) +
                             "' and mimeType = '" + std::string(kTipoPasta) + "' and trashed=false",
                         std::nullopt);
  if (!p) return falha(p.erro());
  if (p->itens.empty()) return std::optional<Item>{};
  return std::optional<Item>{std::move(p->itens.front())};
}

// The id is percent-encoded into the path, so "/" or "?" in it cannot leave the files endpoint.
ResultadoNuvem<Item> ClienteGoogle::consultar_item(const std::string& id) {
  auto r = requisitar_json([&] {
    return get(com_consulta(api("/drive/v3/files/" + codificar_caminho(id)),
                            {{"supportsAllDrives", "true"}, {"fields", std::string(kCamposItem)}}),
               http_.opcoes());
  });
  if (!r) return falha(r.erro());
  return item_de_json(*r);
}

// The account id is "google-" plus permissionId, so a reply without one fails instead of producing
// an id every such reply would share.
ResultadoNuvem<DadosConta> ClienteGoogle::dados_conta() {
  auto r = requisitar_json([&] {
    return get(com_consulta(api("/drive/v3/about"),
                            {{"fields", "user(displayName,emailAddress,permissionId,photoLink),storageQuota(limit,usage)"}}),
               http_.opcoes());
  });
  if (!r) return falha(r.erro());
  auto permissao = texto_em(*r, "/user/permissionId");
  if (!permissao || permissao->empty()) return falha(ErroNuvem::definitivo("O Google não informou a identidade da conta."));
  DadosConta d;
  d.id = "google-" + *permissao;
  d.provedor = "google_drive";
  d.email = texto_em(*r, "/user/emailAddress").value_or("");
  d.nome = texto_em(*r, "/user/displayName").value_or("");
  json::json_pointer limite("/storageQuota/limit"), uso("/storageQuota/usage");
  // Each quota stays empty when absent or not a decimal string.
  if (r->is_object() && r->contains(limite)) d.espaco_total = natural_de_texto(r->at(limite));
  if (r->is_object() && r->contains(uso)) d.espaco_usado = natural_de_texto(r->at(uso));
  // An empty photo link counts as none.
  if (auto f = texto_em(*r, "/user/photoLink"); f && !f->empty()) d.foto_url = std::move(f);
  return d;
}

// Opens a resumable upload: metadata goes in this POST, the byte count in X-Upload-Content-Length,
// and the session URL comes back in Location. A non-empty mark goes into appProperties, where
// `criados_no_envio` searches for it.
ResultadoNuvem<std::string> ClienteGoogle::iniciar_envio(const std::string& pai, const std::string& nome, std::uint64_t tamanho,
                                                         const std::string& marca) {
  json metadados{{"name", nome}, {"parents", json::array({pai})}};
  if (!marca.empty()) metadados["appProperties"] = json{{std::string(kChaveDaMarca), marca}};
  std::string corpo = json_texto(metadados);
  auto r = requisitar([&] {
    PedidoHttp p;
    p.metodo = "POST";
    p.url = com_consulta(api("/upload/drive/v3/files"),
                         {{"uploadType", "resumable"}, {"supportsAllDrives", "true"}, {"fields", std::string(kCamposItem)}});
    p.cabecalhos = {"Content-Type: application/json; charset=UTF-8", "X-Upload-Content-Length: " + std::to_string(tamanho)};
    p.corpo = corpo;
    p.limite_ms = http_.opcoes().pedido_ms;
    return p;
  });
  if (!r) return falha(r.erro());
  if (auto e = erro_da_resposta(*r, acesso_.agora())) return falha(std::move(*e));
  auto sessao = r->cabecalho("location");
  // Each chunk will send the bearer token to this URL, so it must be visible ASCII and pass
  // `do_google` like any request.
  if (!sessao || sessao->empty() || !ascii_visivel(*sessao))
    return falha(ErroNuvem::temporario("o Google não abriu a sessão de envio"));
  if (!do_google(*sessao)) return falha(ErroNuvem::definitivo(kForaDoGoogle));
  return std::move(*sessao);
}

// Files found by the query are kept only when their parsed mark equals `marca`.
ResultadoNuvem<std::vector<Item>> ClienteGoogle::criados_no_envio(const std::string& marca) {
  const std::string consulta = "appProperties has { key='" + escapar_consulta(kChaveDaMarca) + "' and value='" +
                               escapar_consulta(marca) + "' } and trashed=false";
  std::vector<Item> itens;
  std::set<std::string> fichas;
  std::optional<std::string> pagina;
  int paginas = 0;
  do {
    // One upload creates one file: a listing that goes on and on is not what was asked.
    if (++paginas > kPaginasDaMarca) return falha(ErroNuvem::definitivo(kTextoListagemSemFim));
    auto p = listar_pagina(consulta, pagina);
    if (!p) return falha(p.erro());
    for (Item& i : p->itens)
      if (i.marca == marca) itens.push_back(std::move(i));
    // `fichas` holds every next-page token already seen; one that comes round again after other
    // pages fails here.
    if (p->proxima && !fichas.insert(*p->proxima).second) return falha(ErroNuvem::definitivo(kTextoListagemSemFim));
    pagina = std::move(p->proxima);
  } while (pagina);
  return itens;
}

ResultadoNuvem<EstadoEnvio> ClienteGoogle::consultar_envio(const std::string& sessao, std::uint64_t total) {
  return ProvedorNuvem::enviar_pedaco(sessao, 0, std::span<const std::uint8_t>(), total);
}

ResultadoNuvem<EstadoEnvio> ClienteGoogle::enviar_pedaco(const std::string& sessao, std::uint64_t inicio,
                                                         FonteDeCorpo& corpo, std::uint64_t total,
                                                         const Interromper& interromper) {
  // Example: `inicio` 0, 262144 bytes, `total` 1000000 gives "bytes 0-262143/1000000"; the last
  // chunk, from 786432, may be any size.
  const std::uint64_t tamanho = corpo.tamanho();
  std::string faixa;
  if (tamanho == 0) {
    faixa = "bytes */" + std::to_string(total);
  } else {
    std::uint64_t fim = inicio + tamanho;
    // `fim < inicio` catches `inicio + tamanho` wrapping past 2^64.
    if (fim > total || fim < inicio) return falha(ErroNuvem::definitivo("pedaço de envio além do tamanho do arquivo"));
    // Google keeps only whole multiples of 256 KiB of every chunk but the last.
    if (fim < total && tamanho % kMultiploDoPedaco != 0)
      return falha(ErroNuvem::definitivo("pedaço de envio fora do múltiplo de 256 KiB"));
    faixa = "bytes " + std::to_string(inicio) + "-" + std::to_string(fim - 1) + "/" + std::to_string(total);
  }
  auto r = requisitar([&] {
    PedidoHttp p;
    p.metodo = "PUT";
    p.url = sessao;
    p.cabecalhos = {"Content-Range: " + faixa};
    // The source is rewound on every build, so a second send after a 401 starts the chunk from its
    // first byte.
    corpo.recomecar();
    if (tamanho > 0) p.fonte = &corpo;
    // A progress query uses the short request limit; a data chunk uses `pedaco_ms`.
    p.limite_ms = tamanho == 0 ? http_.opcoes().pedido_ms : http_.opcoes().pedaco_ms;
    // A chunk whose bytes stopped moving is given up on, and sent again from what the session holds.
    if (tamanho > 0) p.parado_s = http_.opcoes().lento_s;
    p.interromper = interromper;
    return p;
  });
  if (!r) return falha(r.erro());
  return estado_do_envio(*r, acesso_.agora());
}

// Trashes by PATCH with trashed=true; the item is not deleted. Any status outside 2xx is a
// failure.
StatusNuvem ClienteGoogle::mover_para_lixeira(const std::string& id) {
  const std::string corpo = R"({"trashed":true})";
  auto r = requisitar([&] {
    PedidoHttp p;
    p.metodo = "PATCH";
    p.url = com_consulta(api("/drive/v3/files/" + codificar_caminho(id)), {{"supportsAllDrives", "true"}, {"fields", "id,trashed"}});
    p.cabecalhos = {"Content-Type: application/json; charset=UTF-8"};
    p.corpo = corpo;
    p.limite_ms = http_.opcoes().pedido_ms;
    return p;
  });
  if (!r) return falha(r.erro());
  if (auto e = erro_da_resposta(*r, acesso_.agora())) return falha(std::move(*e));
  return {};
}

// Streams the file's bytes, adding a Range header when `inicio` is above zero. A resumed download
// must answer 206 with a matching Content-Range; a fresh one may be 200, or 206 that passes the
// same check.
ResultadoNuvem<std::unique_ptr<FluxoBytes>> ClienteGoogle::baixar(const std::string& id, std::uint64_t inicio,
                                                                  std::optional<std::uint64_t> total,
                                                                  const Interromper& interromper) {
  for (int tentativa = 1;; ++tentativa) {
    auto r = autorizado<std::unique_ptr<RespostaEmFluxo>>(
        [&] {
          PedidoHttp p;
          p.url = com_consulta(api("/drive/v3/files/" + codificar_caminho(id)), {{"alt", "media"}, {"supportsAllDrives", "true"}});
          if (inicio > 0) p.cabecalhos = {"Range: bytes=" + std::to_string(inicio) + "-"};
          // No time limit: a download lasts as long as bytes keep arriving.
          p.limite_ms = kSemLimite;
          p.interromper = interromper;
          return p;
        },
        [this](const PedidoHttp& p) { return http_.abrir(p); });
    if (!r) return falha(r.erro());
    std::unique_ptr<RespostaEmFluxo> fluxo = std::move(*r);
    long status = fluxo->status();
    // A 416 on a resumed download is logged and returned as kTextoFaixaRecusada.
    if (status == 416 && inicio > 0) {
      std::fprintf(stderr, "[nuvem] o Google Drive recusou o download de %s a partir de %llu (416)\n", id.c_str(),
                   static_cast<unsigned long long>(inicio));
      return falha(ErroNuvem::temporario(kTextoFaixaRecusada));
    }
    if (status < 200 || status > 299) {
      // At most 1 MiB of the error body is read; `value()` cannot throw because a status outside
      // 2xx always yields an error.
      auto corpo = fluxo->ler_tudo(1u << 20);
      return falha(
          erro_com_espera(status, corpo ? *corpo : std::string(), fluxo->cabecalho("retry-after"), acesso_.agora()).value());
    }
    // A 200 after asking from `inicio` would start again at byte 0, and those bytes would land at
    // the wrong offset.
    if (inicio > 0 && status != 206)
      return falha(ErroNuvem::temporario("o servidor não aceitou continuar o download de onde parou"));
    if (status != 206 || trecho_confere(fluxo->cabecalho("content-range"), inicio, total))
      return std::unique_ptr<FluxoBytes>(std::move(fluxo));
    // Bytes from elsewhere in the file (or of another size) would be pieced in at the wrong place:
    // the reply is dropped unread and the same part asked for again.
    auto faixa = fluxo->cabecalho("content-range").value_or("(nenhum)");
    std::fprintf(stderr, "[nuvem] trecho errado no download de %s a partir de %llu: Content-Range %.200s\n",
                 id.c_str(), static_cast<unsigned long long>(inicio), ascii_visivel(faixa) ? faixa.c_str() : "(fora do ASCII)");
    fluxo.reset();
    // Tries 1 and 2 loop to ask again; try 3 fails.
    if (tentativa >= kTentativasDoTrecho) return falha(ErroNuvem::temporario(kTextoTrechoErrado));
    // Checked between tries, so a cancelled download sends no further request.
    if (interromper && interromper()) return falha(ErroNuvem::conexao(kTextoInterrompido));
  }
}

}  // namespace zelt
