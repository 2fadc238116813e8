// The busy-drive registry: what the program is doing on each drive right now (reading a medium,
// test-writing a destination, a running backup, an ejection). An ejection consults it and refuses a
// drive the program itself is using. Memory only, one list for the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Records an operation and returns its token (1, 2, 3… for the life of the process).
std::uint64_t registrar_operacao(const std::string& unidade_id, TipoOperacao tipo, const std::string& descricao);
// Removes the entry of this token; an unknown or already ended token is ignored.
void encerrar_operacao(std::uint64_t token);
// Copy of the entries of exactly this drive id, in registration order.
std::vector<OperacaoUnidade> operacoes_da_unidade(const std::string& unidade_id);

// Registers on construction, ends on destruction: on every exit path.
class GuardaOperacao {
 public:
  GuardaOperacao(const std::string& unidade_id, TipoOperacao tipo, const std::string& descricao)
      : token_(registrar_operacao(unidade_id, tipo, descricao)) {}
  ~GuardaOperacao() {
    if (token_ != 0) encerrar_operacao(token_);
  }
  GuardaOperacao(GuardaOperacao&& o) noexcept : token_(o.token_) { o.token_ = 0; }
  GuardaOperacao& operator=(GuardaOperacao&&) = delete;
  GuardaOperacao(const GuardaOperacao&) = delete;
  GuardaOperacao& operator=(const GuardaOperacao&) = delete;

  std::uint64_t token() const { return token_; }

 private:
  std::uint64_t token_;
};

}  // namespace zelt
