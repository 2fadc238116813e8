/*
 * Signs a user in with Google: a random nonce is made, the browser consent asks for openid, email
 * and profile on top of the configured Drive scope, and a short-lived Drive client reads the
 * account. Its tokens go to the keyring, the backend trades Google's identity token and the plain
 * nonce for a session, and the account is written to a file for the cloud engine.
 */
#include "nuvem/entrada_google.hpp"

#include <cstdio>
#include <filesystem>

#include "comum/sha256.hpp"
#include "conta/perfil.hpp"
#include "conta/pkce.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/config_oauth.hpp"
#include "plataforma/chaveiro.hpp"
#include "plataforma/es.hpp"

namespace zelt {

namespace {

// Each byte becomes two lowercase hex digits, high nibble first: 0xA7 gives "a7", so n bytes give
// 2n characters.
std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 0x0f];
  }
  return s;
}

}  // namespace

// The hash goes to Google in the authorization request; the plain value goes later to the backend
// beside the identity token.
ResultadoConta<NonceGoogle> gerar_nonce() {
  auto b = gerar_aleatorio(24);
  if (!b) return falha(ErroConta::servidor(b.erro()));
  NonceGoogle n;
  n.simples = hex(b->data(), b->size());
  n.resumo = hex_minusculo(sha256(n.simples));
  return n;
}

std::string texto_do_login_google(const DadosConta& d) {
  json j{{"email", d.email},
         {"foto_url", d.foto_url ? json(*d.foto_url) : json(nullptr)},
         {"id", d.id},
         {"nome", d.nome},
         {"provedor", d.provedor}};
  return json_texto(j);
}

ResultadoConta<json> entrar_com_google(Conta& conta, const AcessoGoogle& google, Es& es, const std::string& pasta_base) {
  auto backend = conta.cliente();
  if (!backend) return falha(backend.erro());
  auto nonce = gerar_nonce();
  if (!nonce) return falha(nonce.erro());
  auto config = carregar_cliente_oauth(pasta_base, google);
  if (!config) return falha(ErroConta::cancelado(config.erro()));
  // The identity scopes go before the Drive scope so that one consent yields both the identity
  // token and Drive access.
  config->escopo = "openid email profile " + config->escopo;

  auto autorizado = autorizar_no_navegador(*config, "consent select_account", {{"nonce", nonce->resumo}}, {}, google);
  if (!autorizado) return falha(ErroConta::cancelado(autorizado.erro()));
  if (!autorizado->id_token)
    return falha(ErroConta::cancelado("O Google não devolveu a identificação da conta. Tente de novo."));

  DadosConta dados;
  {
    // Refreshed tokens of this short-lived client are not saved: the account is not known yet.
    ClienteGoogle drive(*config, "", std::move(autorizado->cliente_http), autorizado->tokens, google);
    auto d = drive.dados_conta();
    if (!d) return falha(ErroConta::cancelado(texto_erro_nuvem(d.erro())));
    dados = std::move(*d);
  }
  // The tokens are stored under the account id, so they can only be saved after dados_conta; a
  // keyring failure ends the sign-in before the backend is asked.
  if (auto g = google.chaveiro->gravar(kServicoNuvem, dados.id, tokens_para_json(autorizado->tokens)); !g)
    return falha(ErroConta::cancelado(g.erro()));

  auto r = requisicao_auth(*backend, "POST", "/token?grant_type=id_token",
                           json{{"id_token", *autorizado->id_token}, {"nonce", nonce->simples}, {"provider", "google"}});
  if (!r) return falha(r.erro());
  auto sessao = sessao_da_resposta(*r, conta.agora());
  if (!sessao) return falha(ErroConta::servidor("resposta sem sessão"));
  if (auto g = conta.gravar_sessao(*sessao); !g) return falha(ErroConta::servidor(g.erro()));

  // The cloud engine takes the account over from this file the next time a cloud command runs.
  std::string arquivo = (std::filesystem::path(pasta_base) / "google-do-login.json").string();
  // A failed write is only logged: the session is already saved and the user is still returned.
  if (auto g = gravar_substituindo(es, arquivo, texto_do_login_google(dados)); !g)
    std::fprintf(stderr, "[conta] a conta do Google Drive não foi entregue (google-do-login.json): %s\n",
                 texto_da_falha(g.erro()).c_str());

  // The Google picture becomes the profile photo when the profile has none.
  if (dados.foto_url && dados.foto_url->starts_with("https://")) {
    auto perfil = ler_perfil(conta);
    if (perfil && (!perfil->contains("foto") || (*perfil)["foto"].is_null())) (void)gravar_foto(conta, dados.foto_url);
  }
  return json{{"usuario", usuario_json(sessao->usuario)}};
}

}  // namespace zelt
