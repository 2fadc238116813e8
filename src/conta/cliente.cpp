#include "conta/cliente.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace zelt {

namespace {

// A reply larger than this is no reply of the account service.
constexpr std::size_t kMaximoResposta = 8u << 20;

bool e_digito(char c) { return c >= '0' && c <= '9'; }

std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string aparar_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// An unsigned decimal number with at most one leading "+", as text.
std::optional<std::uint64_t> natural(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), e_digito)) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// 127.0.0.0/8 written as four decimal parts.
bool ipv4_de_loopback(std::string_view h) {
  int partes = 0;
  while (true) {
    std::size_t fim = h.find('.');
    std::string_view p = h.substr(0, fim);
    if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), e_digito)) return false;
    int v = 0;
    std::from_chars(p.data(), p.data() + p.size(), v);
    if (v > 255 || (partes == 0 && v != 127)) return false;
    ++partes;
    if (fim == std::string_view::npos) break;
    h.remove_prefix(fim + 1);
  }
  return partes == 4;
}

// The host of an absolute address, nothing when the authority holds user information.
std::optional<std::string> host_de(std::string_view url, std::size_t inicio) {
  std::string_view resto = url.substr(inicio);
  std::string_view autoridade = resto.substr(0, resto.find_first_of("/?#"));
  if (autoridade.find('@') != std::string_view::npos || autoridade.empty()) return std::nullopt;
  if (autoridade.front() == '[') {
    std::size_t f = autoridade.find(']');
    if (f == std::string_view::npos) return std::nullopt;
    return std::string(autoridade.substr(0, f + 1));
  }
  return minusculas(std::string(autoridade.substr(0, autoridade.find(':'))));
}

}  // namespace

bool endereco_aceito(std::string_view url) {
  if (url.starts_with("https://")) return host_de(url, 8).has_value();
  if (!url.starts_with("http://")) return false;
  auto h = host_de(url, 7);
  return h && (*h == "localhost" || *h == "[::1]" || ipv4_de_loopback(*h));
}

struct ClienteBackend::Impl {
  CURL* curl = nullptr;
  OpcoesHttp http;
  bool loopback = false;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

ClienteBackend::ClienteBackend(ConfigBackend c, std::unique_ptr<Impl> impl) : config_(std::move(c)), impl_(std::move(impl)) {}
ClienteBackend::ClienteBackend(ClienteBackend&&) noexcept = default;
ClienteBackend& ClienteBackend::operator=(ClienteBackend&&) noexcept = default;
ClienteBackend::~ClienteBackend() = default;

ResultadoConta<ClienteBackend> cliente_backend(const ConfigBackend& config, const OpcoesHttp& http) {
  if (config.url.empty() || !endereco_aceito(config.url)) return falha(ErroConta::nao_configurado());
  // The library's global set-up, once, before any handle from any thread.
  static const CURLcode iniciado = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (iniciado != CURLE_OK) return falha(ErroConta::rede(curl_easy_strerror(iniciado)));
  auto impl = std::make_unique<ClienteBackend::Impl>();
  impl->curl = curl_easy_init();
  if (impl->curl == nullptr) return falha(ErroConta::rede("o cliente HTTP não pôde ser criado"));
  impl->http = http;
  impl->loopback = config.url.starts_with("http://");
  return ClienteBackend(config, std::move(impl));
}

namespace {

struct Coleta {
  std::string corpo;
  std::optional<std::string> retry_after;
  bool grande_demais = false;
};

std::size_t ao_receber(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* c = static_cast<Coleta*>(d);
  if (c->corpo.size() + tam * n > kMaximoResposta) {
    c->grande_demais = true;
    return 0;
  }
  c->corpo.append(p, tam * n);
  return tam * n;
}

std::size_t ao_receber_cabecalho(char* p, std::size_t tam, std::size_t n, void* d) {
  auto* c = static_cast<Coleta*>(d);
  std::string_view linha(p, tam * n);
  if (linha.starts_with("HTTP/")) c->retry_after.reset();  // a new status line starts a new header block
  std::size_t dois_pontos = linha.find(':');
  if (dois_pontos != std::string_view::npos && minusculas(std::string(linha.substr(0, dois_pontos))) == "retry-after")
    c->retry_after = aparar_ows(linha.substr(dois_pontos + 1));
  return tam * n;
}

}  // namespace

ResultadoConta<ClienteBackend::Resposta> ClienteBackend::enviar(const std::string& metodo, const std::string& url,
                                                                const std::optional<json>& corpo,
                                                                const std::optional<std::string>& token,
                                                                bool prefer_representacao) {
  CURL* h = impl_->curl;
  curl_easy_reset(h);
  Coleta coleta;
  std::string texto_corpo = corpo ? corpo->dump(-1, ' ', false, json::error_handler_t::replace) : std::string();
  curl_slist* cab = nullptr;
  cab = curl_slist_append(cab, ("apikey: " + config_.chave).c_str());
  if (token) cab = curl_slist_append(cab, ("Authorization: Bearer " + *token).c_str());
  // Without a body no content type goes out (libcurl would otherwise name a form for a POST).
  cab = curl_slist_append(cab, corpo ? "Content-Type: application/json" : "Content-Type:");
  if (prefer_representacao) cab = curl_slist_append(cab, "Prefer: return=representation");
  cab = curl_slist_append(cab, "Expect:");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, impl_->http.agente.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, impl_->http.conectar_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, impl_->http.total_ms);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The local service is never reached through a proxy; other hosts follow the proxy variables.
  if (impl_->loopback) curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cab);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &coleta);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ao_receber_cabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &coleta);
  if (metodo == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (metodo == "PUT" || metodo == "PATCH") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo.c_str());
    else curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(texto_corpo.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, texto_corpo.c_str());
  }
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(cab);
  if (coleta.grande_demais) return falha(ErroConta::servidor("resposta grande demais"));
  if (rc == CURLE_OPERATION_TIMEDOUT) return falha(ErroConta::rede("tempo esgotado"));
  if (rc != CURLE_OK) return falha(ErroConta::rede("sem conexão"));
  Resposta r;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  r.corpo = std::move(coleta.corpo);
  r.retry_after = std::move(coleta.retry_after);
  return r;
}

namespace {

json como_json(const std::string& corpo) {
  json j = json::parse(corpo, nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

// The first of the members whose value is a text passing `aceita`; empty when none does.
template <class F>
std::string primeiro_texto(const json& corpo, std::initializer_list<const char*> nomes, F aceita) {
  if (!corpo.is_object()) return {};
  for (const char* n : nomes) {
    auto it = corpo.find(n);
    if (it != corpo.end() && it->is_string() && aceita(it->get_ref<const std::string&>()))
      return it->get<std::string>();
  }
  return {};
}

}  // namespace

std::uint64_t segundos_de_espera(const std::optional<std::string>& v) {
  if (!v) return 60;
  for (char c : *v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return 60;
  return natural(*v).value_or(60);
}

ErroConta erro_da_auth(long status, const json& corpo, const std::optional<std::string>& retry_after) {
  std::string codigo = primeiro_texto(corpo, {"error_code", "code", "error"}, [](const std::string& s) {
    if (s.empty()) return false;
    auto n = natural(s);
    return !(n && *n < 65536);
  });
  std::string msg = minusculas(primeiro_texto(corpo, {"msg", "error_description", "message"},
                                              [](const std::string& s) { return !s.empty(); }));
  auto contem = [](const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; };
  if (status == 429 || contem(codigo, "rate_limit")) return ErroConta::muitas_tentativas(segundos_de_espera(retry_after));
  if (codigo == "email_not_confirmed" || contem(msg, "email not confirmed")) return ErroConta::email_nao_confirmado();
  if (codigo == "weak_password" || contem(msg, "password should"))
    return ErroConta::senha_fraca(
        "A senha não atende aos requisitos de segurança. Use pelo menos 8 caracteres, com letras e números.");
  if (codigo == "session_not_found" || codigo == "session_expired" || codigo == "refresh_token_not_found" ||
      codigo == "refresh_token_already_used")
    return ErroConta::sessao_encerrada();
  if (codigo == "invalid_credentials" || codigo == "invalid_grant" || codigo == "bad_code_verifier" ||
      codigo == "otp_expired" || status == 401 || (status == 400 && contem(msg, "invalid")))
    return ErroConta::credenciais();
  if (codigo == "signup_disabled" || codigo == "email_address_not_authorized")
    return ErroConta::cancelado("O cadastro está fechado nesta fase da beta. Peça um convite.");
  return ErroConta::servidor("HTTP " + std::to_string(status) + " " + codigo);
}

std::optional<ErroConta> erro_do_rest(long status, const std::string& metodo, const json& corpo) {
  bool sucesso = status >= 200 && status <= 299;
  if (status == 401) return ErroConta::sessao_encerrada();
  auto membro = [&](const char* n) -> std::string {
    if (!corpo.is_object()) return {};
    auto it = corpo.find(n);
    return it != corpo.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!sucesso) {
    if (membro("code") == "23505") return ErroConta::cancelado("Esta conta já tem um workspace.");
    std::string d = "HTTP " + std::to_string(status) + " " + membro("code") + " " + membro("message");
    std::size_t i = d.find_last_not_of(" \t\r\n");
    d.erase(i == std::string::npos ? 0 : i + 1);
    return ErroConta::servidor(d);
  }
  if (metodo == "PATCH" && corpo.is_array() && corpo.empty())
    return ErroConta::servidor("o servidor não alterou nada (sem permissão para esta alteração)");
  return std::nullopt;
}

ResultadoConta<json> requisicao_auth(ClienteBackend& cliente, const std::string& metodo, const std::string& caminho,
                                     const std::optional<json>& corpo, const std::optional<std::string>& token) {
  std::string m = metodo == "PUT" || metodo == "GET" ? metodo : "POST";
  auto r = cliente.enviar(m, cliente.config().url + "/auth/v1" + caminho, corpo, token, false);
  if (!r) return falha(r.erro());
  json valor = como_json(r->corpo);
  if (r->status >= 200 && r->status <= 299) return valor;
  return falha(erro_da_auth(r->status, valor, r->retry_after));
}

ResultadoConta<json> requisicao_rest(ClienteBackend& cliente, const std::string& metodo, const std::string& caminho,
                                     const std::optional<json>& corpo, const std::string& token) {
  std::string m = metodo == "PATCH" || metodo == "GET" ? metodo : "POST";
  auto r = cliente.enviar(m, cliente.config().url + "/rest/v1" + caminho, corpo, token, m == "PATCH");
  if (!r) {
    if (r.erro().tipo == ErroConta::Tipo::rede) return falha(ErroConta::rede("sem conexão"));
    return falha(r.erro());
  }
  json valor = como_json(r->corpo);
  if (auto e = erro_do_rest(r->status, m, valor)) return falha(std::move(*e));
  return valor;
}

std::optional<SessaoConta> sessao_da_resposta(const json& r, std::uint64_t agora) {
  if (!r.is_object()) return std::nullopt;
  auto texto = [](const json& o, const char* n) -> std::optional<std::string> {
    auto it = o.find(n);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto acesso = texto(r, "access_token");
  if (!acesso) return std::nullopt;
  auto renovacao = texto(r, "refresh_token");
  if (!renovacao) return std::nullopt;
  std::uint64_t expira_em = 3600;
  if (auto e = r.find("expires_in"); e != r.end()) {
    if (e->is_number_unsigned()) expira_em = e->get<std::uint64_t>();
    else if (e->is_number_integer() && e->get<std::int64_t>() >= 0) expira_em = static_cast<std::uint64_t>(e->get<std::int64_t>());
  }
  auto u = r.find("user");
  if (u == r.end() || !u->is_object()) return std::nullopt;
  auto id = texto(*u, "id");
  if (!id) return std::nullopt;
  SessaoConta s;
  s.acesso = std::move(*acesso);
  s.renovacao = std::move(*renovacao);
  s.usuario.id = std::move(*id);
  s.usuario.email = texto(*u, "email").value_or("");
  if (auto meta = u->find("user_metadata"); meta != u->end() && meta->is_object()) {
    for (const char* n : {"nome", "full_name", "name"}) {
      auto it = meta->find(n);
      if (it == meta->end()) continue;
      if (it->is_string()) s.usuario.nome = it->get<std::string>();
      break;
    }
  }
  auto conf = u->find("email_confirmed_at");
  s.usuario.confirmado = conf != u->end() && !conf->is_null();
  s.expira = expira_em > std::numeric_limits<std::uint64_t>::max() - agora ? std::numeric_limits<std::uint64_t>::max()
                                                                          : agora + expira_em;
  return s;
}

}  // namespace zelt
