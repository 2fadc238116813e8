/*
 * Carries out the page-side account operations on the engine: each loads the OAuth client settings
 * anew, reads or writes the keyring through `AcessoGoogle::chaveiro`, asks Google through a
 * `ClienteGoogle`, and records the outcome in the queue's `contas` table. Connecting and
 * refreshing both end in `registrar_conta_nuvem`, which also queues the account's waiting
 * transfers again. A token refusal goes through `relatar_erro_da_conta`, which marks the account
 * 'requer_autenticacao' unless it is already 'desconectada'. Lease revocation comes before the
 * keyring write, so that clients holding old tokens stop writing them back.
 */
#include "nuvem/conexao.hpp"

#include <filesystem>

#include "plataforma/chaveiro.hpp"
#include "conta/texto.hpp"
#include "nuvem/autorizacao.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/config_oauth.hpp"
#include "nuvem/tokens.hpp"

namespace zelt {

namespace {

// The same text `desconectar_conta_nuvem` and `abrir_cliente_google` give when there is no
// keyring.
constexpr const char* kTextoSemChaveiro = "Cofre do sistema indisponível.";

// The account picture at `url`, stored when it can be fetched; every failure is silent.
void guardar_foto(MotorNuvem& motor, ClienteGoogle& cliente, const std::string& conta,
                  const std::optional<std::string>& url) {
  // Google does not always name a picture; with no URL nothing is fetched and the stored picture
  // is left as it is.
  if (!url) return;
  // A failed download, or a failed write whose Status is discarded, leaves the account without a
  // new picture and reports nothing.
  if (auto foto = baixar_foto_nuvem(cliente.http(), *url)) (void)gravar_foto_nuvem(motor.fila(), conta, *foto);
}

}  // namespace

std::string relatar_erro_da_conta(MotorNuvem& motor, const std::string& conta, const ErroNuvem& erro) {
  // Only an authorisation failure needs this check, because only that kind makes
  // `relatar_erro_nuvem` change the account's state.
  if (erro.tipo == ErroNuvem::Tipo::autorizacao) {
    auto linha = ler_conta_nuvem(motor.fila(), conta);
    // A disconnected account only gets the text; marking it 'requer_autenticacao' would bring it
    // back into the list. A failed read or a missing row falls through to the marking.
    if (linha && *linha && (*linha)->estado == "desconectada") return texto_erro_nuvem(erro);
  }
  return relatar_erro_nuvem(motor.fila(), conta, erro, motor.agora());
}

Resultado<std::vector<ContaNuvem>> listar_contas_nuvem(FilaNuvem& fila) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<ContaNuvem>> {
    // The `<>` filter hides disconnected accounts, and the rows come back in the order of the text
    // stored in `criado`.
    auto q = c.preparar("SELECT id,provedor,email,nome,estado,foto FROM contas WHERE estado<>'desconectada' ORDER BY criado");
    if (!q) return falha(q.erro());
    std::vector<ContaNuvem> v;
    for (;;) {
      // `passo` yields false after the last row; a failed step makes the whole listing fail rather
      // than return part of it.
      auto l = q->passo();
      if (!l) return falha(l.erro());
      if (!*l) break;
      ContaNuvem k;
      k.id = q->texto(0);
      k.provedor = q->texto(1);
      k.email = q->texto(2);
      k.nome = q->texto(3);
      k.estado = q->texto(4);
      k.foto = q->texto(5);
      v.push_back(std::move(k));
    }
    return v;
  });
}

Resultado<EstadoDaNuvem> estado_da_nuvem(MotorNuvem& motor) {
  EstadoDaNuvem e;
  const AcessoGoogle& google = motor.google();
  // A missing or broken client file is not a failure of the status: it is reported as "ausente"
  // with the loader's message.
  if (auto config = carregar_cliente_oauth(motor.pasta_base(), google)) {
    e.credencial = config->fonte;
    e.cliente_ok = true;
  } else {
    e.credencial = "ausente";
    e.cliente_msg = config.erro();
  }
  // The path is shown even when the file is absent, converted with replacement so that a path that
  // is not valid UTF-8 still yields a valid text.
  e.arquivo_cliente =
      utf8_com_substituicao((std::filesystem::path(motor.pasta_base()) / "google-oauth.json").string());
  auto contas = listar_contas_nuvem(motor.fila());
  if (!contas) return falha(contas.erro());
  for (ContaNuvem& k : *contas) {
    // Keyring errors, a missing item or tokens that do not parse all leave the account at
    // "limitado"; only readable tokens with the full Drive scope make it "completo".
    std::string acesso = "limitado";
    if (google.chaveiro != nullptr) {
      auto guardado = google.chaveiro->ler(kServicoNuvem, k.id);
      if (guardado && *guardado) {
        auto tokens = tokens_de_json(**guardado);
        if (tokens && acesso_completo(tokens->escopo)) acesso = "completo";
      }
    }
    e.contas.push_back({std::move(k), std::move(acesso)});
  }
  e.limite_bps = ler_limite_bps(motor.fila());
  e.pausa_geral = ler_pausa_geral(motor.fila());
  return e;
}

Resultado<DadosConta> conectar_conta(MotorNuvem& motor) {
  const AcessoGoogle& google = motor.google();
  auto config = carregar_cliente_oauth(motor.pasta_base(), google);
  if (!config) return falha(config.erro());
  auto autorizado = autorizar_no_navegador(*config, "consent select_account", {}, {}, google);
  if (!autorizado) return falha(autorizado.erro());
  DadosConta dados;
  Tokens tokens;
  {
    // The account is not known yet: this client keeps refreshed tokens in memory only.
    ClienteGoogle cliente(*config, "", std::move(autorizado->cliente_http), autorizado->tokens, google);
    auto d = cliente.dados_conta();
    if (!d) return falha(texto_erro_nuvem(d.erro()));
    dados = std::move(*d);
    tokens = cliente.tokens();
  }
  // Checked only once the identity is known, and before anything is written, so no lease is
  // revoked and nothing is registered without a keyring.
  if (google.chaveiro == nullptr) return falha(std::string(kTextoSemChaveiro));
  // The clients opened with the old tokens (workers' cached ones, a transfer still running) stop
  // writing for the account before the new tokens go in, and are dropped.
  motor.vinculos().revogar(dados.id);
  if (auto g = google.chaveiro->gravar(kServicoNuvem, dados.id, tokens_para_json(tokens)); !g) return falha(g.erro());
  if (auto r = registrar_conta_nuvem(motor.fila(), dados.id, dados.provedor, dados.email, dados.nome, motor.agora());
      !r)
    return falha(r.erro());
  if (dados.foto_url) {
    // The picture is fetched by a client opened from the tokens just stored, under the lease that
    // replaced the revoked one.
    if (auto cliente = abrir_cliente_google(google, motor.pasta_base(), dados.id, motor.vinculos().atual(dados.id)))
      guardar_foto(motor, **cliente, dados.id, dados.foto_url);
  }
  return dados;
}

Status desconectar_conta(MotorNuvem& motor, const std::string& conta) {
  const AcessoGoogle& google = motor.google();
  auto config = carregar_cliente_oauth(motor.pasta_base(), google);
  // Revocation at Google is best effort: with no client settings, no keyring, no stored item or
  // unreadable tokens it is skipped, and `revogar_token`'s result is not checked; the local
  // disconnection below happens in every case.
  if (config && google.chaveiro != nullptr) {
    auto guardado = google.chaveiro->ler(kServicoNuvem, conta);
    if (guardado && *guardado) {
      if (auto tokens = tokens_de_json(**guardado)) {
        ClienteHttp http = google.cliente_http();
        revogar_token(http, config->url_revogacao, tokens->renovacao);
      }
    }
  }
  return desconectar_conta_nuvem(motor, conta);
}

Resultado<DadosConta> atualizar_conta(MotorNuvem& motor, const std::string& conta) {
  // The lease is taken before Google is asked, so a disconnection during the request ends this
  // lease and is caught below.
  auto vinculo = motor.vinculos().atual(conta);
  auto cliente = abrir_cliente_google(motor.google(), motor.pasta_base(), conta, vinculo);
  // A missing keyring item or unreadable tokens come back as an authorisation failure, which marks
  // the account for reconnection.
  if (!cliente) return falha(relatar_erro_da_conta(motor, conta, cliente.erro()));
  auto dados = (*cliente)->dados_conta();
  if (!dados) return falha(relatar_erro_da_conta(motor, conta, dados.erro()));
  // A disconnection while Google was asked wins: the account is not brought back without its tokens.
  if (!vinculo->vigente()) return falha(std::string("A conta foi desconectada."));
  if (auto r = registrar_conta_nuvem(motor.fila(), dados->id, dados->provedor, dados->email, dados->nome,
                                     motor.agora());
      !r)
    return falha(r.erro());
  // The client that fetched the identity also fetches the picture, so no second set of tokens is
  // read.
  guardar_foto(motor, **cliente, dados->id, dados->foto_url);
  return std::move(*dados);
}

}  // namespace zelt
