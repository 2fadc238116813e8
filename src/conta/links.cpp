/*
 * Prepares and then completes an e-mail link: preparar_link makes a PKCE pair and a loopback
 * listener, registers them as the pending link and returns the challenge and return address.
 * aguardar_link takes that link for one wait, serves the redirect for up to kEsperaDoLink seconds
 * and exchanges the code for a stored session inside the serving callback.
 */
#include "conta/links.hpp"

#include "conta/pkce.hpp"

namespace zelt {

namespace {
constexpr std::uint64_t kEsperaDoLink = 1800;
}  // namespace

ResultadoConta<LinkParaPedido> preparar_link(Conta& conta, const std::string& tipo) {
  auto par = gerar_pkce();
  if (!par) return falha(par.erro());
  auto ouvinte = abrir_porta_login();
  if (!ouvinte) return falha(ErroConta::servidor(ouvinte.erro()));
  auto porta = ouvinte->porta();
  if (!porta) return falha(ErroConta::servidor(porta.erro()));
  conta.link_pendente().preparar({tipo, par->verificador, std::move(*ouvinte)});
  return LinkParaPedido{par->desafio, "http://127.0.0.1:" + std::to_string(*porta) + "/auth/retorno"};
}

ResultadoConta<json> aguardar_link(Conta& conta) {
  auto espera = conta.link_pendente().tomar();
  // A second concurrent wait, or a wait with nothing prepared, ends here as `cancelado`.
  if (!espera) return falha(ErroConta::cancelado(kNenhumLinkPendente));
  OpcoesRetorno op(conta.relogio());
  op.limite = kEsperaDoLink;
  op.substituido = &espera->substituido();
  // The code is exchanged while the browser waits for the page, so that the page says how it went.
  std::optional<SessaoConta> sessao;
  auto codigo = servir_retorno(espera->ouvinte(), op, [&](const std::string& c) -> std::optional<ErroConta> {
    auto cliente = conta.cliente();
    if (!cliente) return cliente.erro();
    auto r = requisicao_auth(*cliente, "POST", "/token?grant_type=pkce",
                             json{{"auth_code", c}, {"code_verifier", espera->verificador()}});
    if (!r) {
      auto t = r.erro().tipo;
      // A refused code is reported to the user as an expired link rather than as wrong
      // credentials.
      if (t == ErroConta::Tipo::credenciais || t == ErroConta::Tipo::cancelado) return ErroConta::cancelado(kLinkExpirado);
      return r.erro();
    }
    auto s = sessao_da_resposta(*r, conta.agora());
    if (!s) return ErroConta::servidor("resposta sem sessão");
    if (auto g = conta.gravar_sessao(*s); !g) return ErroConta::servidor(g.erro());
    sessao = std::move(*s);
    return std::nullopt;
  });
  // The kind is copied before the wait is destroyed, since the reference points into its entry.
  const std::string tipo = espera->tipo();
  espera.reset();  // the port closes as soon as the wait is over
  if (!codigo) return falha(codigo.erro());
  json resposta{{"usuario", usuario_json(sessao->usuario)}, {"tipo", tipo}};
  if (sessao->definir_senha) resposta["definir_senha"] = true;
  return resposta;
}

}  // namespace zelt
