// The account's state for the life of the process, built once with everything it needs from
// outside: the process's HTTP layer, the backend configuration, how the HTTP client behaves, the
// keyring store and the clocks.
// It owns the session slot (the session in memory), its single-flight refresh, the login throttle
// and the pending e-mail link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "conta/cliente.hpp"
#include "plataforma/chaveiro.hpp"
#include "plataforma/relogio.hpp"
#include "conta/config_backend.hpp"
#include "conta/erro_conta.hpp"
#include "conta/link_pendente.hpp"
#include "conta/sessao.hpp"
#include "conta/trava_login.hpp"

namespace zelt {

struct DependenciasConta {
  ConfigBackend config;
  OpcoesHttp http;
  Chaveiro* chaveiro = nullptr;  // required
};

// Asks the authentication service for new tokens with a refresh token. A refusal of the token
// (wrong credentials) and a reply without a session are `sessao_encerrada`; other failures pass.
ResultadoConta<SessaoConta> renovar_sessao(ClienteBackend& cliente, const std::string& renovacao, std::uint64_t agora);

class Conta {
 public:
  // `http` and `relogio` are the process's (the clock: Unix seconds of the sessions; the monotonic wait
  // of the e-mail link, stopped while the computer sleeps) and outlive the account.
  Conta(const CamadaHttp& http, DependenciasConta d, Relogio& relogio);
  Conta(const Conta&) = delete;
  Conta& operator=(const Conta&) = delete;

  const ConfigBackend& config() const { return deps_.config; }
  std::uint64_t agora() const;
  // The keyring service of the session: servico_da_conta of this configuration's environment.
  const std::string& servico() const { return servico_; }
  ResultadoConta<ClienteBackend> cliente() const { return cliente_backend(camada_, deps_.config, deps_.http); }
  TravaLogin& trava() { return trava_; }
  LinkPendente& link_pendente() { return link_pendente_; }
  std::chrono::steady_clock::time_point agora_monotonico() const;
  Relogio& relogio() const { return relogio_; }  // the process's clock

  // The stored session; nothing when absent, unreadable or not a valid record.
  std::optional<Guardado> carregar_sessao();
  // Stores the session in the keyring, then makes it the session in memory. On failure, the
  // keyring's text, and memory is left as it was.
  Status gravar_sessao(const SessaoConta& s);
  // Deletes the stored session and empties the slot; failures are ignored.
  void apagar_sessao();

  // A valid access token for the next request. A token that expires within 120 s is refreshed (as
  // renovar does); callers that find it stale together make one refresh and share it.
  ResultadoConta<std::string> token_de_acesso();
  // Refreshes the stored session now (one refresh at a time, shared with token_de_acesso) and
  // stores the new one; kept in memory even when the keyring refuses it, since the refresh token
  // used is spent, and its refresh token is the first one the next refresh tries (the stored one
  // after it). A refused session is deleted, unless the stored one changed meanwhile. With
  // `qualquer_recusa`, every failure but `rede`, `servidor`, `muitas_tentativas` and `servico_alheio`
  // (nothing was sent) counts as a refusal; otherwise only `sessao_encerrada` does.
  ResultadoConta<SessaoConta> renovar(bool qualquer_recusa);
  // The access token and the signed-in user's id.
  ResultadoConta<std::pair<std::string, std::string>> usuario_atual();

  std::optional<SessaoConta> sessao_em_memoria() const;

  // A recovery whose code was accepted but whose new password the backend refused: the code is
  // spent, so its session waits here, never stored, for the next password typed with the same
  // address and code. Taking it empties the place; an expired one is not given.
  void guardar_recuperacao(const std::string& email, const std::string& codigo, SessaoConta s);
  std::optional<SessaoConta> tomar_recuperacao(const std::string& email, const std::string& codigo);

 private:
  std::optional<std::string> token_valido() const;
  ResultadoConta<SessaoConta> renovar_com_trava(bool qualquer_recusa);

  const CamadaHttp& camada_;
  DependenciasConta deps_;
  Relogio& relogio_;
  std::string servico_;
  TravaLogin trava_;
  LinkPendente link_pendente_;

  // Lock order, when held together: renovacao_mu_, then escrita_mu_, then slot_mu_ (or the
  // keyring cache's own). slot_mu_ is never held across a keyring call or a request.
  std::mutex renovacao_mu_;  // one refresh at a time; held across its request
  std::mutex escrita_mu_;    // the stored session: a write or a delete and the slot change after it
  mutable std::mutex slot_mu_;
  std::optional<SessaoConta> slot_;
  bool nao_guardada_ = false;  // the slot's session is newer than the stored one: the keyring refused it

  struct Recuperacao {
    std::string email, codigo;
    SessaoConta sessao;
  };
  std::mutex recuperacao_mu_;
  std::optional<Recuperacao> recuperacao_;
};

}  // namespace zelt
