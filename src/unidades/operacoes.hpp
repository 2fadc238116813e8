// The busy-drive registry: what the program is doing on each drive right now (reading a medium,
// test-writing a destination, a running backup, an ejection). An ejection consults it and refuses a
// drive the program itself is using. Memory only: one registry for the process, held by its
// environment and handed to every engine that marks a drive busy.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plataforma/relogio.hpp"

namespace zelt {

enum class TipoOperacao : int { LeituraDeMidia = 0, TesteDeGravacao = 1, Backup = 2, Ejecao = 4 };

inline constexpr const char* DESCRICAO_LEITURA = "Lendo o conteúdo da mídia";
inline constexpr const char* DESCRICAO_TESTE = "Testando a gravação na pasta de destino";
inline constexpr const char* DESCRICAO_RECEBENDO = "Recebendo um backup em andamento";
inline constexpr const char* DESCRICAO_EJECAO = "Ejetando a unidade";
// "Copiando {} (backup em andamento)" with the media's name.
std::string descricao_copiando(const std::string& nome_midia);

struct OperacaoUnidade {
  std::string unidade_id;
  std::string descricao;
  std::string desde;  // RFC 3339, local time
  std::uint64_t token = 0;
  TipoOperacao tipo = TipoOperacao::LeituraDeMidia;
};

class OperacoesEmUnidades {
 public:
  // `relogio` dates the entries; it outlives the registry.
  explicit OperacoesEmUnidades(Relogio& relogio) : relogio_(relogio) {}
  OperacoesEmUnidades(const OperacoesEmUnidades&) = delete;
  OperacoesEmUnidades& operator=(const OperacoesEmUnidades&) = delete;

  // Records an operation and returns its token (1, 2, 3… for the life of the registry).
  std::uint64_t registrar(const std::string& unidade_id, TipoOperacao tipo, const std::string& descricao);
  // Removes the entry of this token; an unknown or already ended token is ignored.
  void encerrar(std::uint64_t token);
  // Copy of the entries of exactly this drive id, in registration order.
  std::vector<OperacaoUnidade> da_unidade(const std::string& unidade_id) const;

 private:
  Relogio& relogio_;
  mutable std::mutex mu_;
  std::uint64_t proximo_token_ = 1;
  std::vector<OperacaoUnidade> em_andamento_;
};

// Registers on construction, ends on destruction: on every exit path.
class GuardaOperacao {
 public:
  GuardaOperacao(OperacoesEmUnidades& operacoes, const std::string& unidade_id, TipoOperacao tipo,
                 const std::string& descricao)
      : operacoes_(&operacoes), token_(operacoes.registrar(unidade_id, tipo, descricao)) {}
  ~GuardaOperacao() {
    if (token_ != 0) operacoes_->encerrar(token_);
  }
  GuardaOperacao(GuardaOperacao&& o) noexcept : operacoes_(o.operacoes_), token_(o.token_) { o.token_ = 0; }
  GuardaOperacao& operator=(GuardaOperacao&&) = delete;
  GuardaOperacao(const GuardaOperacao&) = delete;
  GuardaOperacao& operator=(const GuardaOperacao&) = delete;

  std::uint64_t token() const { return token_; }

 private:
  OperacoesEmUnidades* operacoes_;  // never null
  std::uint64_t token_;
};

}  // namespace zelt
