/*
 * Talks to the OAuth token endpoint and keeps tokens in a stored form. Forms are encoded and
 * POSTed, replies are parsed leniently (a body that is not JSON becomes null), and ler_tokens
 * turns a successful reply into Tokens. Tokens are saved as a JSON object with Portuguese keys and
 * read back by tokens_de_json, which rejects missing fields or values outside int64. Status 400
 * and 401 become authorization failures and any other non-2xx a temporary one. Revocation ignores
 * its reply.
 */
#include "nuvem/tokens.hpp"

#include <limits>

#include "conta/texto.hpp"

namespace zelt {

namespace {

// A non-object, a missing key or a non-string value all give nullopt, so callers treat a wrong
// type as absent.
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
  // A reply without refresh_token keeps the caller's stored one (reserva); with neither, the reply
  // is rejected.
  if (!renovacao) renovacao = reserva;
  if (!renovacao) return std::nullopt;
  // An absent, non-integer or negative expires_in falls back to one hour.
  std::uint64_t vida = 3600;
  if (auto e = r.find("expires_in"); e != r.end()) {
    if (e->is_number_unsigned()) vida = e->get<std::uint64_t>();
    else if (e->is_number_integer() && e->get<std::int64_t>() >= 0) vida = static_cast<std::uint64_t>(e->get<std::int64_t>());
  }
  constexpr auto kMaximo = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The expiry is clamped to INT64_MAX so the cast below cannot wrap. agora = 1000 and vida = 3600
  // give 4600, but a vida near 2^64 gives INT64_MAX.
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
  // An integer above INT64_MAX is reported as unsigned and would wrap in get<int64_t>, so it is
  // refused.
  if (expira->is_number_unsigned() && expira->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return Tokens{std::move(*acesso), std::move(*renovacao), expira->get<std::int64_t>(), texto(o, "escopo").value_or("")};
}

std::string formulario(const ParesFormulario& pares) {
  std::string s;
  for (const auto& [nome, valor] : pares) {
    // Pairs are joined by '&' in the given order, each name and value passed through
    // codificar_formulario: {{"a","1"},{"b","2"}} gives a=1&b=2.
    if (!s.empty()) s += '&';
    s += codificar_formulario(nome) + "=" + codificar_formulario(valor);
  }
  return s;
}

ResultadoNuvem<json> pedir_tokens(ClienteHttp& cliente, const std::string& url_token, const ParesFormulario& pares) {
  auto r = enviar_formulario(cliente, url_token, pares, cliente.opcoes().pedido_ms);
  if (!r) return falha(r.erro());
  json valor = como_json(r->corpo);
  // A 2xx body is returned even when it did not parse, as null; ler_tokens then finds no
  // access_token and rejects it.
  if (r->status >= 200 && r->status <= 299) return valor;
  if (r->status == 400 || r->status == 401) {
    std::string erro = texto(valor, "error").value_or("");
    // invalid_grant gets its own wording; any other error code is passed to com_texto_do_google
    // along with the refusal text.
    return falha(ErroNuvem::autorizacao(erro == "invalid_grant"
                                            ? "a autorização foi revogada ou expirou"
                                            : com_texto_do_google("o Google recusou a renovação do acesso", erro)));
  }
  return falha(ErroNuvem::temporario("o Google não respondeu ao pedido de acesso (HTTP " + std::to_string(r->status) + ")"));
}

void revogar_token(ClienteHttp& cliente, const std::string& url_revogacao, const std::string& token) {
  (void)enviar_formulario(cliente, url_revogacao, {{"token", token}}, cliente.opcoes().curto_ms);
}

}  // namespace zelt
