#include "conta/entrada.hpp"

#include <cstdio>

#include "conta/texto.hpp"

namespace zelt {

ResultadoConta<json> entrar(Conta& conta, const std::string& email, const std::string& senha) {
  if (auto espera = conta.trava().espera(conta.agora())) return falha(ErroConta::muitas_tentativas(*espera));
  auto cliente = conta.cliente();
  if (!cliente) return falha(cliente.erro());

  auto recusar = [&](ErroConta e) -> ResultadoConta<json> {
    if (e == ErroConta::credenciais()) conta.trava().recusa(conta.agora());
    std::fprintf(stderr, "[conta] login recusado (%s) para %s\n", codigo_do_erro(e).c_str(),
                 email_mascarado(email).c_str());
    return falha(std::move(e));
  };
  auto r = requisicao_auth(*cliente, "POST", "/token?grant_type=password",
                           json{{"email", aparar(email)}, {"password", senha}});
  if (!r) return recusar(r.erro());
  auto sessao = sessao_da_resposta(*r, conta.agora());
  if (!sessao) return recusar(ErroConta::servidor("resposta sem sessão"));
  conta.trava().sucesso();
  if (auto g = conta.gravar_sessao(*sessao); !g) return falha(ErroConta::servidor(g.erro()));
  return json{{"usuario", usuario_json(sessao->usuario)}};
}

void sair(Conta& conta) {
  if (auto token = conta.token_de_acesso()) {
    if (auto cliente = conta.cliente()) (void)requisicao_auth(*cliente, "POST", "/logout?scope=local", std::nullopt, *token);
  }
  conta.apagar_sessao();
}

json situacao(Conta& conta) {
  json r{{"configurado", true}, {"ambiente", conta.config().ambiente}};
  auto cliente = conta.cliente();
  if (!cliente) {
    r["estado"] = "indisponivel";
    return r;
  }
  auto guardado = conta.carregar_sessao();
  if (!guardado) {
    r["estado"] = "sem_sessao";
    return r;
  }
  auto nova = conta.renovar(true);
  if (nova) {
    r["estado"] = "conectado";
    r["usuario"] = usuario_json(nova->usuario);
    // Confirmed, or let in by a recovery, and closed before choosing a password: asked again.
    if (nova->definir_senha) r["definir_senha"] = true;
    return r;
  }
  switch (nova.erro().tipo) {
    // No answer about the session itself: it is kept, and the page is told the account is out of reach.
    case ErroConta::Tipo::rede:
    case ErroConta::Tipo::servidor:
    case ErroConta::Tipo::muitas_tentativas:
      r["estado"] = "indisponivel";
      // The account service of this computer not running or not answering: the page says so rather
      // than blame the network.
      if (!nova.erro().aviso.empty()) r["motivo"] = texto_do_erro(nova.erro());
      return r;
    // Another user's listener on the service's port: likewise.
    case ErroConta::Tipo::servico_alheio:
      r["estado"] = "indisponivel";
      r["motivo"] = texto_do_erro(nova.erro());
      return r;
    default: break;
  }
  r["estado"] = "encerrada";
  r["motivo"] = texto_do_erro(ErroConta::sessao_encerrada());
  return r;
}

}  // namespace zelt
