/*
 * Implements sign-up, resending the confirmation e-mail, confirming a sign-up code, asking for
 * recovery, resetting the password with a recovery code, and changing a signed-in user's password,
 * all against the authentication service through requisicao_auth. Each public function checks the
 * password length first, where it takes one, then prepares the pending link where the flow has
 * one, and only then gets a client from the Conta. A reply that carries a session is stored
 * through conta.gravar_sessao before {usuario} is returned. A reset by code parks a verified but
 * unused session in the Conta, so that a refused password does not spend the code.
 */
#include "conta/cadastro.hpp"

#include "conta/links.hpp"
#include "conta/texto.hpp"

namespace zelt {

namespace {

// Checked before any link or request.
std::optional<ErroConta> senha_curta(const std::string& senha) {
  // size() counts bytes, not characters: in UTF-8 four "ç" make 8 bytes and pass, while seven
  // ASCII letters are refused.
  if (senha.size() < 8) return ErroConta::senha_fraca("A senha precisa ter pelo menos 8 caracteres.");
  return std::nullopt;
}

// Resend and recovery never tell whether the address has an account; a request that was not sent
// says so.
ResultadoConta<json> ok_salvo_rede(const ResultadoConta<json>& r) {
  // Only a network failure, a rate limit or a foreign local service is passed on. Any other error,
  // such as credenciais or servidor, becomes "ok" just like a success, and a success's own body is
  // dropped.
  if (!r) {
    auto t = r.erro().tipo;
    if (t == ErroConta::Tipo::rede || t == ErroConta::Tipo::muitas_tentativas || t == ErroConta::Tipo::servico_alheio)
      return falha(r.erro());
  }
  return json("ok");
}

// Email and code are trimmed before they are sent. A credenciais error becomes a cancelado error
// with a message the user can act on, and any other error passes unchanged. A 2xx reply without a
// session is a servidor error.
ResultadoConta<SessaoConta> verificar_codigo(Conta& conta, ClienteBackend& cliente, const std::string& email,
                                             const std::string& codigo, const std::string& tipo) {
  auto r = requisicao_auth(cliente, "POST", "/verify",
                           json{{"email", aparar(email)}, {"token", aparar(codigo)}, {"type", tipo}});
  if (!r) {
    if (r.erro().tipo == ErroConta::Tipo::credenciais)
      return falha(ErroConta::cancelado("Código inválido ou expirado. Confira o e-mail ou peça um novo."));
    return falha(r.erro());
  }
  auto s = sessao_da_resposta(*r, conta.agora());
  if (!s) return falha(ErroConta::servidor("resposta sem sessão"));
  return std::move(*s);
}

// The new password goes in a PUT /user authorized by the session's access token. A successful
// reply's body is not read.
Resultado<void, ErroConta> trocar_senha(ClienteBackend& cliente, const std::string& acesso, const std::string& senha) {
  auto r = requisicao_auth(cliente, "PUT", "/user", json{{"password", senha}}, acesso);
  if (!r) return falha(r.erro());
  return {};
}

// The session is stored before the reply is built, so {usuario} comes back only for a session that
// was kept. A failed store becomes a servidor error carrying the store's text.
ResultadoConta<json> guardar_e_responder(Conta& conta, const SessaoConta& s) {
  if (auto g = conta.gravar_sessao(s); !g) return falha(ErroConta::servidor(g.erro()));
  return json{{"usuario", usuario_json(s.usuario)}};
}

}  // namespace

ResultadoConta<json> cadastrar(Conta& conta, const std::string& nome, const std::string& estudio,
                               const std::string& email, const std::string& senha) {
  if (auto e = senha_curta(senha)) return falha(*e);
  auto link = preparar_link(conta, "signup");
  if (!link) return falha(link.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  // The password is sent untrimmed. The challenge ties this sign-up to the link prepared above.
  json corpo{{"email", aparar(email)},
             {"password", senha},
             {"data", {{"nome", aparar(nome)}, {"estudio", aparar(estudio)}}},
             {"code_challenge", link->desafio},
             {"code_challenge_method", "s256"}};
  // The redirect address is form-encoded so that it survives as a single query value.
  auto r =
      requisicao_auth(*cliente, "POST", "/signup?redirect_to=" + codificar_formulario(link->redirecionamento), corpo);
  if (!r) return falha(r.erro());
  // Signed in at once, or the e-mail must be confirmed first (the link stays pending).
  if (auto s = sessao_da_resposta(*r, conta.agora())) return guardar_e_responder(conta, *s);
  // No session in a 2xx reply means the backend wants the e-mail confirmed, so nothing is stored.
  return json{{"confirmar", true}};
}

ResultadoConta<json> reenviar_confirmacao(Conta& conta, const std::string& email) {
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  return ok_salvo_rede(
      requisicao_auth(*cliente, "POST", "/resend", json{{"type", "signup"}, {"email", aparar(email)}}));
}

ResultadoConta<json> confirmar_cadastro(Conta& conta, const std::string& email, const std::string& codigo) {
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  auto v = verificar_codigo(conta, *cliente, email, codigo, "signup");
  if (!v) return falha(v.erro());
  auto r = guardar_e_responder(conta, *v);
  // The flag is added only to a successful reply, and only when the backend's session asked for
  // it.
  if (r && v->definir_senha) (*r)["definir_senha"] = true;
  return r;
}

ResultadoConta<json> pedir_recuperacao(Conta& conta, const std::string& email) {
  auto link = preparar_link(conta, "recovery");
  if (!link) return falha(link.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  json corpo{{"email", aparar(email)}, {"code_challenge", link->desafio}, {"code_challenge_method", "s256"}};
  return ok_salvo_rede(
      requisicao_auth(*cliente, "POST", "/recover?redirect_to=" + codificar_formulario(link->redirecionamento), corpo));
}

ResultadoConta<json> redefinir_senha(Conta& conta, const std::string& email, const std::string& codigo,
                                     const std::string& senha) {
  if (auto e = senha_curta(senha)) return falha(*e);
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  // A code whose earlier try had its password refused was spent by that try: its session goes on.
  ResultadoConta<SessaoConta> v = falha(ErroConta::cancelado(""));
  // The key is the trimmed email and code, the same key used in the store at the refusal below. So
  // " 123456" and "123456" reach the parked session alike.
  if (auto antes = conta.tomar_recuperacao(aparar(email), aparar(codigo)))
    v = std::move(*antes);
  else
    v = verificar_codigo(conta, *cliente, email, codigo, "recovery");
  if (!v) return falha(v.erro());
  // The session is kept only once the new password is in place; until then the code's next try
  // takes it up, so a refused password never costs her the code she typed.
  if (auto t = trocar_senha(*cliente, v->acesso, senha); !t) {
    conta.guardar_recuperacao(aparar(email), aparar(codigo), std::move(*v));
    return falha(t.erro());
  }
  // The password is changed first, so a session is stored only when its password is already in
  // place.
  return guardar_e_responder(conta, *v);
}

// This uses the stored session's access token and leaves the session itself untouched. The reply
// is a bare "ok".
ResultadoConta<json> nova_senha(Conta& conta, const std::string& senha) {
  if (auto e = senha_curta(senha)) return falha(*e);
  auto token = conta.token_de_acesso();
  if (!token) return falha(token.erro());
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());
  if (auto t = trocar_senha(*cliente, *token, senha); !t) return falha(t.erro());
  return json("ok");
}

}  // namespace zelt
