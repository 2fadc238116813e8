/*
 * Runs Google's authorisation-code flow in the browser. autorizar_no_navegador draws a PKCE
 * verifier and a state from random bytes, opens a loopback port, and builds and opens the
 * authorisation address. It then waits in esperar_retorno_google, which serves requests on the
 * port until the redirect carrying that state arrives or time runs out. The port is closed right
 * after the wait. The returned code is then exchanged for tokens with the verifier and the same
 * redirect address, and the answer must include a refresh token.
 */
#include "nuvem/autorizacao.hpp"

#include <curl/curl.h>

#include <cstdio>

#include "conta/pkce.hpp"
#include "conta/texto.hpp"

namespace zelt {

namespace {

// Nothing for a valid absolute address; otherwise the failure's text (the parser's own words go to
// the log).
std::optional<std::string> endereco_invalido(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::string("sem memória");
  // Only whether the parse succeeds matters; the handle is freed right after, before any return.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(u);
  if (rc == CURLUE_OK) return std::nullopt;
  std::fprintf(stderr, "[nuvem] endereço de autorização inválido: %s\n", curl_url_strerror(rc));
  return std::string("O endereço de autorização do Google é inválido.");
}

// Splits the comma-separated picked ids, trims each and drops empty pieces: " a, ,b " gives
// {"a","b"}, and no text gives an empty list.
std::vector<std::string> ids_escolhidos(const std::optional<std::string>& texto) {
  std::vector<std::string> ids;
  if (!texto) return ids;
  std::string_view s = *texto;
  while (true) {
    std::size_t virgula = s.find(',');
    std::string id = aparar(s.substr(0, virgula));
    if (!id.empty()) ids.push_back(std::move(id));
    // On the last piece find returned npos, and substr(0, npos) has already taken the rest.
    if (virgula == std::string_view::npos) break;
    s.remove_prefix(virgula + 1);
  }
  return ids;
}

}  // namespace

std::string resposta_do_google(bool conectada) {
  std::string pagina =
      "<!doctype html><meta charset=utf-8><title>zelt.studio</title>"
      "<body style=\"font:16px -apple-system,sans-serif;padding:48px\"><p>";
  pagina += conectada ? "Conta conectada. Pode fechar esta janela e voltar ao zelt.studio."
                      : "A autorização não foi concluída. Volte ao zelt.studio e tente de novo.";
  pagina += "</p>";
  return resposta_html(pagina);
}

Resultado<RetornoGoogle> esperar_retorno_google(PortaLogin& ouvinte, const std::string& estado, Relogio& relogio) {
  // The wait is timed on the given clock, with a limit of kEsperaDoGoogle seconds.
  OpcoesRetorno op(relogio);
  op.limite = kEsperaDoGoogle;
  bool estado_diferente = false;
  std::optional<std::string> recusa;
  RetornoGoogle retorno;
  auto fim = servir_pedidos(ouvinte, op, [&](const std::optional<std::string>& consulta) -> Atendimento {
    auto st = parametro_da_consulta(consulta, "state");
    auto codigo = parametro_da_consulta(consulta, "code");
    auto erro = parametro_da_consulta(consulta, "error");
    // The page icon and stray probes.
    if (!st && !codigo && !erro) return {std::string(kRespostaNaoEncontrado), false};
    bool deste_fluxo = st && *st == estado;
    // The page says connected only when the state matches and a code came; a wrong state gets the
    // failure page even if it carries a code.
    std::string pagina = resposta_do_google(deste_fluxo && codigo);
    if (!deste_fluxo) {
      // Anything on this computer can call the port: only the flow's own redirect ends the wait.
      estado_diferente = true;
      return {std::move(pagina), false};
    }
    if (erro) {
      // access_denied has its own text, and any other error code is shown as Google sent it.
      recusa = *erro == "access_denied" ? "Autorização recusada no Google." : "O Google respondeu: " + *erro;
    } else if (!codigo) {
      recusa = "O Google não enviou o código de autorização.";
    } else {
      retorno.codigo = std::move(*codigo);
      retorno.escolhidos = parametro_da_consulta(consulta, "picked_file_ids");
    }
    // A matching state ends the wait even on a refusal; recusa carries that outcome out of the
    // handler.
    return {std::move(pagina), true};
  });
  if (!fim) return falha(fim.erro());
  // When no request answered the wait, a wrong state seen earlier is reported in place of the
  // timeout text.
  if (*fim != FimDaEspera::atendida) {
    if (estado_diferente) return falha("Resposta de login inválida (estado diferente). Tente de novo.");
    return falha("O login não foi concluído em 5 minutos. Tente de novo.");
  }
  if (recusa) return falha(std::move(*recusa));
  return retorno;
}

Resultado<ResultadoAutorizacao> autorizar_no_navegador(const ConfigOAuth& config, const std::string& prompt,
                                                       const ParesFormulario& extra, const AbrirNavegador& abrir,
                                                       const AcessoGoogle& acesso) {
  // 48 random bytes become a 64-character base64url verifier whose S256 digest is the challenge;
  // 24 bytes become the 32-character state.
  auto bytes_pkce = gerar_aleatorio(48);
  if (!bytes_pkce) return falha(bytes_pkce.erro());
  const std::string verificador = base64url(bytes_pkce->data(), bytes_pkce->size());
  const std::string desafio = desafio_s256(verificador);
  auto bytes_estado = gerar_aleatorio(24);
  if (!bytes_estado) return falha(bytes_estado.erro());
  const std::string estado = base64url(bytes_estado->data(), bytes_estado->size());

  auto ouvinte = abrir_porta_login();
  if (!ouvinte) return falha("Não foi possível abrir a porta local do login: " + ouvinte.erro());
  auto porta = ouvinte->porta();
  if (!porta) return falha(porta.erro());
  // The redirect address uses the port the listener actually got, and the same text goes again in
  // the token exchange, where it must match.
  const std::string retorno = "http://127.0.0.1:" + std::to_string(*porta);

  // The configured address must parse as a URL before any query is appended to it.
  if (auto e = endereco_invalido(config.url_autorizacao)) return falha(*e);
  ParesFormulario pares = {{"client_id", config.client_id},
                           {"redirect_uri", retorno},
                           {"response_type", "code"},
                           {"scope", config.escopo},
                           {"code_challenge", desafio},
                           {"code_challenge_method", "S256"},
                           {"state", estado},
                           {"access_type", "offline"},
                           {"prompt", prompt}};
  pares.insert(pares.end(), extra.begin(), extra.end());
  std::string url = config.url_autorizacao;
  // Pairs go after '&' when the address already has a query, otherwise after '?'.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += formulario(pares);

  // A caller-given opener takes precedence over acesso's, which itself falls back to the system
  // browser.
  if (auto e = abrir ? abrir(url) : acesso.abrir(url)) return falha(*e);
  auto volta = esperar_retorno_google(*ouvinte, estado, *acesso.relogio);
  // The port closes as soon as the wait is over: a later visit meets nothing.
  ouvinte->fechar();
  if (!volta) return falha(volta.erro());

  ClienteHttp http = acesso.cliente_http();
  auto resposta = pedir_tokens(http, config.url_token,
                               {{"code", volta->codigo},
                                {"client_id", config.client_id},
                                {"client_secret", config.client_secret},
                                {"redirect_uri", retorno},
                                {"grant_type", "authorization_code"},
                                {"code_verifier", verificador}});
  if (!resposta) return falha(texto_erro_nuvem(resposta.erro()));
  // Any failure of ler_tokens is reported as an incomplete authorisation.
  auto tokens = ler_tokens(*resposta, std::nullopt, acesso.agora());
  if (!tokens) return falha("O Google não devolveu a autorização completa (falta o token de renovação).");
  std::optional<std::string> id_token;
  // id_token is kept only when the answer has it as a string.
  if (auto it = resposta->find("id_token"); it != resposta->end() && it->is_string()) id_token = it->get<std::string>();
  return ResultadoAutorizacao{std::move(*tokens), ids_escolhidos(volta->escolhidos), std::move(id_token), std::move(http)};
}

}  // namespace zelt
