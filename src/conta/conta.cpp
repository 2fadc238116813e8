#include "conta/conta.hpp"

#include <cstdio>
#include <vector>

namespace zelt {

ResultadoConta<SessaoConta> renovar_sessao(ClienteBackend& cliente, const std::string& renovacao, std::uint64_t agora) {
  auto r = requisicao_auth(cliente, "POST", "/token?grant_type=refresh_token", json{{"refresh_token", renovacao}});
  if (!r) {
    if (r.erro().tipo == ErroConta::Tipo::credenciais) return falha(ErroConta::sessao_encerrada());
    return falha(r.erro());
  }
  auto s = sessao_da_resposta(*r, agora);
  if (!s) return falha(ErroConta::sessao_encerrada());
  return std::move(*s);
}

Conta::Conta(const CamadaHttp& http, DependenciasConta d, Relogio& relogio)
    : camada_(http), deps_(std::move(d)), relogio_(relogio), servico_(servico_da_conta(deps_.config.ambiente)) {}

std::uint64_t Conta::agora() const { return relogio_.segundos_unix(); }

std::chrono::steady_clock::time_point Conta::agora_monotonico() const {
  return relogio_.agora_monotonico();
}

std::optional<Guardado> Conta::carregar_sessao() {
  auto r = deps_.chaveiro->ler(servico_, "sessao");
  if (!r || !r.valor()) return std::nullopt;
  return ler_guardado(*r.valor());
}

Status Conta::gravar_sessao(const SessaoConta& s) {
  Guardado g{s.renovacao, s.usuario, agora()};
  std::lock_guard escrita(escrita_mu_);
  if (auto r = deps_.chaveiro->gravar(servico_, "sessao", texto_do_guardado(g)); !r) return r;
  std::lock_guard lk(slot_mu_);
  slot_ = s;
  nao_guardada_ = false;
  return {};
}

void Conta::apagar_sessao() {
  std::lock_guard escrita(escrita_mu_);
  (void)deps_.chaveiro->apagar(servico_, "sessao");
  std::lock_guard lk(slot_mu_);
  slot_.reset();
  nao_guardada_ = false;
}

std::optional<SessaoConta> Conta::sessao_em_memoria() const {
  std::lock_guard lk(slot_mu_);
  return slot_;
}

void Conta::guardar_recuperacao(const std::string& email, const std::string& codigo, SessaoConta s) {
  std::lock_guard lk(recuperacao_mu_);
  recuperacao_ = Recuperacao{email, codigo, std::move(s)};
}

std::optional<SessaoConta> Conta::tomar_recuperacao(const std::string& email, const std::string& codigo) {
  std::lock_guard lk(recuperacao_mu_);
  if (!recuperacao_ || recuperacao_->email != email || recuperacao_->codigo != codigo) return std::nullopt;
  std::optional<SessaoConta> s = std::move(recuperacao_->sessao);
  recuperacao_.reset();
  if (s->expira <= agora()) return std::nullopt;
  return s;
}

std::optional<std::string> Conta::token_valido() const {
  std::lock_guard lk(slot_mu_);
  if (slot_ && slot_->expira > agora() + 120) return slot_->acesso;
  return std::nullopt;
}

ResultadoConta<std::string> Conta::token_de_acesso() {
  if (auto t = token_valido()) return std::move(*t);
  // Single flight: whoever comes second waits here and then finds the winner's session.
  std::lock_guard um_por_vez(renovacao_mu_);
  if (auto t = token_valido()) return std::move(*t);
  auto nova = renovar_com_trava(false);
  if (!nova) {
    // A refusal of a session that was replaced meanwhile leaves the newer one in place.
    if (auto t = token_valido()) return std::move(*t);
    return falha(nova.erro());
  }
  return std::move(nova->acesso);
}

ResultadoConta<SessaoConta> Conta::renovar(bool qualquer_recusa) {
  std::lock_guard um_por_vez(renovacao_mu_);
  return renovar_com_trava(qualquer_recusa);
}

ResultadoConta<SessaoConta> Conta::renovar_com_trava(bool qualquer_recusa) {
  auto guardado = carregar_sessao();
  if (!guardado) return falha(ErroConta::sessao_encerrada());
  auto cliente = this->cliente();
  if (!cliente) return falha(cliente.erro());
  auto recusada = [qualquer_recusa](const ErroConta& e) {
    auto t = e.tipo;
    return qualquer_recusa ? t != ErroConta::Tipo::rede && t != ErroConta::Tipo::servidor &&
                                 t != ErroConta::Tipo::muitas_tentativas && t != ErroConta::Tipo::servico_alheio
                           : t == ErroConta::Tipo::sessao_encerrada;
  };
  // A refresh whose session the keyring refused left the newer refresh token in memory only; the
  // stored one is spent, and the service would take it for a stolen copy: the newer one goes first.
  std::vector<std::string> tokens;
  {
    std::lock_guard lk(slot_mu_);
    if (slot_ && nao_guardada_ && slot_->renovacao != guardado->renovacao) tokens.push_back(slot_->renovacao);
  }
  tokens.push_back(guardado->renovacao);
  ResultadoConta<SessaoConta> nova = falha(ErroConta::sessao_encerrada());
  for (const std::string& renovacao : tokens) {
    nova = renovar_sessao(*cliente, renovacao, agora());
    if (nova || !recusada(nova.erro())) break;
  }
  if (!nova) {
    if (recusada(nova.erro())) {
      // A sign-in may have stored a newer session meanwhile: only the refused one is deleted.
      std::lock_guard escrita(escrita_mu_);
      auto atual = carregar_sessao();
      if (atual && atual->renovacao == guardado->renovacao) {
        (void)deps_.chaveiro->apagar(servico_, "sessao");
        std::lock_guard lk(slot_mu_);
        slot_.reset();
        nao_guardada_ = false;
      }
    }
    return falha(nova.erro());
  }
  if (auto r = gravar_sessao(*nova); !r) {
    // The refresh token just used is spent: keep the new session for this run at least, and its
    // refresh token for the next refresh.
    std::fprintf(stderr, "[conta] sessão renovada não foi guardada: %s\n", r.erro().c_str());
    std::lock_guard lk(slot_mu_);
    slot_ = *nova;
    nao_guardada_ = true;
  }
  return nova;
}

ResultadoConta<std::pair<std::string, std::string>> Conta::usuario_atual() {
  auto t = token_de_acesso();
  if (!t) return falha(t.erro());
  std::lock_guard lk(slot_mu_);
  if (!slot_) return falha(ErroConta::sessao_encerrada());
  return std::make_pair(std::move(*t), slot_->usuario.id);
}

}  // namespace zelt
