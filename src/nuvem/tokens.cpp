#include "nuvem/tokens.hpp"

#include <limits>

#include "conta/texto.hpp"

namespace zelt {

namespace {

std::optional<std::string> texto(const json& o, const char* n) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(n);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json como_json(const std::string& corpo) {
  LeituraJson l = ler_json(corpo);
  return l ? std::move(l.valor) : json(nullptr);
}

// A POST of a form, with its time limit.
ResultadoNuvem<RespostaRede> enviar_formulario(ClienteHttp& cliente, const std::string& url, const ParesFormulario& pares,
                                               long limite_ms) {
  std::string corpo = formulario(pares);
  PedidoHttp p;
  p.metodo = "POST";
  p.url = url;
  p.cabecalhos = {"Content-Type: application/x-www-form-urlencoded"};
  p.corpo = corpo;
  p.limite_ms = limite_ms;
  return cliente.enviar(p);
}

}  // namespace

std::optional<Tokens> ler_tokens(const json& r, const std::optional<std::string>& reserva, std::uint64_t agora) {
  auto acesso = texto(r, "access_token");
  if (!acesso) return std::nullopt;
  auto renovacao = texto(r, "refresh_token");
  if (!renovacao) renovacao = reserva;
  if (!renovacao) return std::nullopt;
  std::uint64_t vida = 3600;
  if (auto e = r.find("expires_in"); e != r.end()) {
    if (e->is_number_unsigned()) vida = e->get<std::uint64_t>();
    else if (e->is_number_integer() && e->get<std::int64_t>() >= 0) vida = static_cast<std::uint64_t>(e->get<std::int64_t>());
  }
  constexpr auto kMaximo = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t expira = agora > kMaximo || vida > kMaximo - agora ? kMaximo : agora + vida;
  return Tokens{std::move(*acesso), std::move(*renovacao), static_cast<std::int64_t>(expira), texto(r, "scope").value_or("")};
}

std::string tokens_para_json(const Tokens& t) {
  json_ordenado j;
  j["acesso"] = t.acesso;
  j["renovacao"] = t.renovacao;
  j["expira"] = t.expira;
  j["escopo"] = t.escopo;
  return json_texto(j);
}

std::optional<Tokens> tokens_de_json(std::string_view s) {
  LeituraJson l = ler_json(s);
  if (!l || !l.valor.is_object()) return std::nullopt;
  const json& o = l.valor;
  auto acesso = texto(o, "acesso");
  auto renovacao = texto(o, "renovacao");
  auto expira = o.find("expira");
  if (!acesso || !renovacao || expira == o.end() || !expira->is_number_integer()) return std::nullopt;
  if (expira->is_number_unsigned() && expira->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return Tokens{std::move(*acesso), std::move(*renovacao), expira->get<std::int64_t>(), texto(o, "escopo").value_or("")};
}

std::string formulario(const ParesFormulario& pares) {
  std::string s;
  for (const auto& [nome, valor] : pares) {
    if (!s.empty()) s += '&';
    s += codificar_formulario(nome) + "=" + codificar_formulario(valor);
  }
  return s;
}

ResultadoNuvem<json> pedir_tokens(ClienteHttp& cliente, const std::string& url_token, const ParesFormulario& pares) {
  auto r = enviar_formulario(cliente, url_token, pares, cliente.opcoes().pedido_ms);
  if (!r) return falha(r.erro());
  json valor = como_json(r->corpo);
  if (r->status >= 200 && r->status <= 299) return valor;
  if (r->status == 400 || r->status == 401) {
    std::string erro = texto(valor, "error").value_or("");
    return falha(ErroNuvem::autorizacao(erro == "invalid_grant" ? "a autorização foi revogada ou expirou" : erro));
  }
  return falha(ErroNuvem::temporario("token: HTTP " + std::to_string(r->status) + " " + std::string(frase_do_status(r->status))));
}

void revogar_token(ClienteHttp& cliente, const std::string& url_revogacao, const std::string& token) {
  (void)enviar_formulario(cliente, url_revogacao, {{"token", token}}, cliente.opcoes().curto_ms);
}

std::string_view frase_do_status(long s) {
  switch (s) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace zelt
