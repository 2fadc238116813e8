/*
 * Keeps a mutex-guarded list of operations running on drives. registrar adds an entry and hands
 * back its token, encerrar removes the entry by that token, and da_unidade copies out one drive's
 * entries.
 */
#include "unidades/operacoes.hpp"

#include <algorithm>

namespace zelt {

std::string descricao_copiando(const std::string& nome_midia) {
  return "Copiando " + nome_midia + " (backup em andamento)";
}

std::uint64_t OperacoesEmUnidades::registrar(const std::string& unidade_id, TipoOperacao tipo,
                                             const std::string& descricao) {
  // The time is read before locking, so the clock is never called while the mutex is held.
  std::string desde = rfc3339_local(relogio_.agora());
  std::lock_guard<std::mutex> l(mu_);
  const std::uint64_t token = proximo_token_++;
  em_andamento_.push_back(OperacaoUnidade{unidade_id, descricao, std::move(desde), token, tipo});
  return token;
}

void OperacoesEmUnidades::encerrar(std::uint64_t token) {
  std::lock_guard<std::mutex> l(mu_);
  // Each token is issued once, so at most one entry is removed.
  std::erase_if(em_andamento_, [&](const OperacaoUnidade& o) { return o.token == token; });
}

std::vector<OperacaoUnidade> OperacoesEmUnidades::da_unidade(const std::string& unidade_id) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<OperacaoUnidade> r;
  for (const auto& o : em_andamento_)
    if (o.unidade_id == unidade_id) r.push_back(o);
  return r;
}

}  // namespace zelt
