/*
 * Implements the account-service client. enviar builds one HTTP request and, for a loopback
 * backend, checks the port owner before the request and again on the connection. It then maps
 * transport outcomes to ErroConta. requisicao_auth and requisicao_rest add the service prefix,
 * parse the body leniently and classify non-2xx replies through erro_da_auth or erro_do_rest.
 * sessao_da_resposta turns a token reply into a SessaoConta with an absolute expiry.
 */
#include "conta/cliente.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "conta/porta_do_backend.hpp"

namespace zelt {

namespace {

// A reply larger than this is no reply of the account service.
constexpr std::size_t kMaximoResposta = 8u << 20;

bool e_digito(char c) { return c >= '0' && c <= '9'; }

// Only ASCII A-Z is lowered, and other bytes pass unchanged.
std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An unsigned decimal number with at most one leading "+", as text.
std::optional<std::uint64_t> natural(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), e_digito)) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value past 64 bits, such as "18446744073709551616", makes from_chars report out of range,
  // which gives nothing.
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

ClienteBackend::ClienteBackend(ConfigBackend c, OpcoesHttp http, std::unique_ptr<CanalHttp> canal)
    : config_(std::move(c)), http_(std::move(http)), canal_(std::move(canal)) {}
ClienteBackend::ClienteBackend(ClienteBackend&&) noexcept = default;
ClienteBackend& ClienteBackend::operator=(ClienteBackend&&) noexcept = default;
ClienteBackend::~ClienteBackend() = default;

ResultadoConta<ClienteBackend> cliente_backend(const CamadaHttp& camada, const ConfigBackend& config,
                                               const OpcoesHttp& http) {
  // An empty URL or a refused address is reported as unconfigured before any HTTP setup.
  if (config.url.empty() || !endereco_aceito(config.url)) return falha(ErroConta::nao_configurado());
  if (auto f = camada.falha_de_inicio()) return falha(ErroConta::rede(*f));
  auto canal = camada.canal();
  if (!canal) return falha(ErroConta::rede("o cliente HTTP não pôde ser criado"));
  return ClienteBackend(config, http, std::move(canal));
}

ResultadoConta<ClienteBackend::Resposta> ClienteBackend::enviar(const std::string& metodo, const std::string& url,
                                                                const std::optional<json>& corpo,
                                                                const std::optional<std::string>& token,
                                                                bool prefer_representacao) {
  // A loopback backend is this user's only when its listening socket is: checked right before each
  // request, and again on the connection made, before anything is written to it.
  const bool local = endereco_de_loopback(url);
  if (local)
    if (auto e = conferir_porta_do_backend(url)) return falha(std::move(*e));
  std::optional<ErroConta> barrada;
  RequisicaoHttp r;
  if (local)
    r.antes_de_enviar = [&barrada](const std::string& ip, int porta) {
      barrada = conferir_ponta_do_backend(ip, porta);
      return !barrada;
    };
  // Any method other than PUT, PATCH or GET goes out as POST.
  r.metodo = metodo == "PUT" || metodo == "PATCH" || metodo == "GET" ? metodo : "POST";
  r.url = url;
  // With the replace handler, invalid UTF-8 in a string is replaced instead of making dump throw.
  std::string texto_corpo = corpo ? corpo->dump(-1, ' ', false, json::error_handler_t::replace) : std::string();
  r.corpo = texto_corpo;
  r.cabecalhos.push_back("apikey: " + config_.chave);
  if (token) r.cabecalhos.push_back("Authorization: Bearer " + *token);
  // Without a body no content type goes out.
  if (corpo) r.cabecalhos.push_back("Content-Type: application/json");
  if (prefer_representacao) r.cabecalhos.push_back("Prefer: return=representation");
  r.agente = http_.agente;
  r.conectar_ms = http_.conectar_ms;
  r.total_ms = http_.total_ms;
  RespostaInteira h = canal_->executar(r, kMaximoResposta);
  // A refused port owner is reported before the transport result it caused.
  if (barrada) return falha(std::move(*barrada));
  if (h.recusada) return falha(ErroConta::nao_configurado());
  if (h.grande_demais) return falha(ErroConta::servidor("resposta grande demais"));
  const std::string detalhe = h.codigo == CURLE_OPERATION_TIMEDOUT ? "tempo esgotado" : "sem conexão";
  // A remote backend's transport failure is plain rede. Only a loopback backend gets the
  // local-service wording below.
  if (h.codigo != CURLE_OK && !local) return falha(ErroConta::rede(detalhe));
  // An account service of this computer that did not serve the request says so in its own words.
  if (h.codigo == CURLE_COULDNT_CONNECT) return falha(servico_local_parado(onde_do_backend(url)));
  if (h.codigo != CURLE_OK) return falha(servico_local_sem_resposta(onde_do_backend(url), detalhe));
  if (local && h.status == 503) return falha(servico_local_ocupado(onde_do_backend(url)));
  Resposta resposta;
  resposta.status = h.status;
  resposta.corpo = std::move(h.corpo);
  // A reply of any status is returned here; its classification is left to the callers.
  resposta.retry_after = cabecalho_de(h.cabecalhos, "retry-after");
  return resposta;
}

namespace {

json como_json(const std::string& corpo) {
  // Parsing without exceptions turns an empty or malformed body into null instead of throwing.
  json j = json::parse(corpo, nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

// The first of the members whose value is a text passing `aceita`; empty when none does.
template <class F>
std::string primeiro_texto(const json& corpo, std::initializer_list<const char*> nomes, F aceita) {
  // A body that is not an object yields no text.
  if (!corpo.is_object()) return {};
  for (const char* n : nomes) {
    auto it = corpo.find(n);
    if (it != corpo.end() && it->is_string() && aceita(it->get_ref<const std::string&>()))
      return it->get<std::string>();
  }
  return {};
}

}  // namespace

// For example "120" gives 120 and "+5" gives 5. " 30", "1.5" and a date all give 60, because
// natural accepts only digits.
std::uint64_t segundos_de_espera(const std::optional<std::string>& v) {
  if (!v) return 60;
  for (char c : *v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return 60;
  return natural(*v).value_or(60);
}

ErroConta erro_da_auth(long status, const json& corpo, const std::optional<std::string>& retry_after) {
  // Numeric texts below 65536 are skipped, so {"code":"400","error":"invalid_grant"} yields
  // "invalid_grant".
  std::string codigo = primeiro_texto(corpo, {"error_code", "code", "error"}, [](const std::string& s) {
    if (s.empty()) return false;
    auto n = natural(s);
    return !(n && *n < 65536);
  });
  // The message is lowered so the substring checks below match any case.
  std::string msg = minusculas(primeiro_texto(corpo, {"msg", "error_description", "message"},
                                              [](const std::string& s) { return !s.empty(); }));
  auto contem = [](const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; };
  // The order decides: a 429 carrying weak_password is still muitas_tentativas. Likewise a 400
  // whose message contains "invalid" but whose code is weak_password is senha_fraca, because the
  // credenciais test comes later.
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
  // Anything unrecognized keeps its status and code for diagnosis; the code may be empty.
  return ErroConta::servidor("HTTP " + std::to_string(status) + " " + codigo);
}

std::optional<ErroConta> erro_do_rest(long status, const std::string& metodo, const json& corpo) {
  bool sucesso = status >= 200 && status <= 299;
  // A 401 is a closed session before any body is read.
  if (status == 401) return ErroConta::sessao_encerrada();
  auto membro = [&](const char* n) -> std::string {
    if (!corpo.is_object()) return {};
    auto it = corpo.find(n);
    return it != corpo.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!sucesso) {
    if (membro("code") == "23505") return ErroConta::cancelado("Esta conta já tem um workspace.");
    std::string d = "HTTP " + std::to_string(status) + " " + membro("code") + " " + membro("message");
    // Trailing blanks are cut, so a 500 with neither code nor message gives "HTTP 500" and not
    // "HTTP 500  ".
    std::size_t i = d.find_last_not_of(" \t\r\n");
    d.erase(i == std::string::npos ? 0 : i + 1);
    return ErroConta::servidor(d);
  }
  // PATCH is sent with "Prefer: return=representation" (see requisicao_rest). An empty array
  // therefore means no row was changed.
  if (metodo == "PATCH" && corpo.is_array() && corpo.empty())
    return ErroConta::servidor("o servidor não alterou nada (sem permissão para esta alteração)");
  return std::nullopt;
}

ResultadoConta<json> requisicao_auth(ClienteBackend& cliente, const std::string& metodo, const std::string& caminho,
                                     const std::optional<json>& corpo, const std::optional<std::string>& token) {
  // PATCH is not a method of this service, so here it goes out as POST.
  std::string m = metodo == "PUT" || metodo == "GET" ? metodo : "POST";
  auto r = cliente.enviar(m, cliente.config().url + "/auth/v1" + caminho, corpo, token, false);
  if (!r) return falha(r.erro());
  json valor = como_json(r->corpo);
  // A success returns the parsed body, which is null when the body was not valid JSON.
  if (r->status >= 200 && r->status <= 299) return valor;
  return falha(erro_da_auth(r->status, valor, r->retry_after));
}

ResultadoConta<json> requisicao_rest(ClienteBackend& cliente, const std::string& metodo, const std::string& caminho,
                                     const std::optional<json>& corpo, const std::string& token) {
  std::string m = metodo == "PATCH" || metodo == "GET" ? metodo : "POST";
  auto r = cliente.enviar(m, cliente.config().url + "/rest/v1" + caminho, corpo, token, m == "PATCH");
  if (!r) {
    // Every failure to reach the REST service is "sem conexão", time-outs included.
    ErroConta e = r.erro();
    // This text replaces that of every rede error, including the local-service wordings from
    // enviar.
    if (e.tipo == ErroConta::Tipo::rede) e.texto = "sem conexão";
    return falha(std::move(e));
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
  // A session needs access_token and refresh_token as strings and a user object with a string id.
  // Any other shape yields nothing.
  auto acesso = texto(r, "access_token");
  if (!acesso) return std::nullopt;
  auto renovacao = texto(r, "refresh_token");
  if (!renovacao) return std::nullopt;
  // expires_in defaults to 3600 when it is absent, negative or not an integer, for example 3600.5.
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
    // The first of these names that is present decides, even when it is not a string: with
    // {"nome":5,"name":"Ana"} the name stays empty.
    for (const char* n : {"nome", "full_name", "name"}) {
      auto it = meta->find(n);
      if (it == meta->end()) continue;
      if (it->is_string()) s.usuario.nome = it->get<std::string>();
      break;
    }
  }
  auto conf = u->find("email_confirmed_at");
  // Any non-null value counts as confirmed, including false or an empty string.
  s.usuario.confirmado = conf != u->end() && !conf->is_null();
  auto pede = r.find("definir_senha");
  s.definir_senha = pede != r.end() && pede->is_boolean() && pede->get<bool>();
  // The sum saturates: when agora plus expires_in would pass 2^64-1, the expiry is 2^64-1.
  s.expira = expira_em > std::numeric_limits<std::uint64_t>::max() - agora ? std::numeric_limits<std::uint64_t>::max()
                                                                          : agora + expira_em;
  return s;
}

}  // namespace zelt
