#include "unidades/operacoes.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "comum/tempo.hpp"

namespace zelt {

namespace {

std::atomic<std::uint64_t> proximo_token{1};
std::mutex mu_operacoes;
std::vector<OperacaoUnidade> operacoes_em_andamento;

}  // namespace

std::string descricao_copiando(const std::string& nome_midia) {
  return "Copiando " + nome_midia + " (backup em andamento)";
}

std::uint64_t registrar_operacao(const std::string& unidade_id, TipoOperacao tipo, const std::string& descricao) {
  std::uint64_t token = proximo_token.fetch_add(1);
  OperacaoUnidade op{unidade_id, descricao, agora_rfc3339(), token, tipo};
  std::lock_guard<std::mutex> l(mu_operacoes);
  operacoes_em_andamento.push_back(std::move(op));
  return token;
}

void encerrar_operacao(std::uint64_t token) {
  std::lock_guard<std::mutex> l(mu_operacoes);
  std::erase_if(operacoes_em_andamento, [&](const OperacaoUnidade& o) { return o.token == token; });
}

std::vector<OperacaoUnidade> operacoes_da_unidade(const std::string& unidade_id) {
  std::lock_guard<std::mutex> l(mu_operacoes);
  std::vector<OperacaoUnidade> r;
  for (const auto& o : operacoes_em_andamento)
    if (o.unidade_id == unidade_id) r.push_back(o);
  return r;
}

}  // namespace zelt
