/*
 * Compares account errors, maps each kind to its stable code and to the Portuguese text the user
 * reads, and words wait times. Equality looks only at the payload fields a kind carries, so two
 * `credenciais` errors with different stray texts still compare equal, which entrar relies on when
 * it decides whether a refusal counts against the login throttle.
 */
#include "conta/erro_conta.hpp"

namespace zelt {

bool ErroConta::operator==(const ErroConta& o) const {
  if (tipo != o.tipo) return false;
  switch (tipo) {
    case Tipo::muitas_tentativas: return segundos == o.segundos;
    // For `rede` the loopback warning counts too, since it changes what the user reads.
    case Tipo::rede: return texto == o.texto && aviso == o.aviso;
    case Tipo::senha_fraca:
    case Tipo::servidor:
    case Tipo::cancelado:
    case Tipo::servico_alheio: return texto == o.texto;
    default: return true;
  }
}

std::string codigo_do_erro(const ErroConta& e) {
  switch (e.tipo) {
    case ErroConta::Tipo::nao_configurado: return "nao_configurado";
    case ErroConta::Tipo::credenciais: return "credenciais";
    case ErroConta::Tipo::email_nao_confirmado: return "email_nao_confirmado";
    case ErroConta::Tipo::muitas_tentativas: return "muitas_tentativas";
    case ErroConta::Tipo::senha_fraca: return "senha_fraca";
    case ErroConta::Tipo::sessao_encerrada: return "sessao_encerrada";
    case ErroConta::Tipo::rede: return "rede";
    case ErroConta::Tipo::servidor: return "servidor";
    case ErroConta::Tipo::cancelado: return "cancelado";
    case ErroConta::Tipo::servico_alheio: return "servico_alheio";
  }
  // Reached only with a value outside the enumerators, which is then reported as a server failure.
  return "servidor";
}

std::string texto_da_espera(std::uint64_t s) {
  if (s < 60) return std::to_string(s) + " segundos";
  // Rounds up to whole minutes: 60 s gives 1, shown as "1 minuto"; 61 s gives 1 + 1 = 2; 120 s
  // gives exactly 2.
  std::uint64_t m = s / 60 + (s % 60 != 0 ? 1 : 0);
  return m == 1 ? "1 minuto" : std::to_string(m) + " minutos";
}

std::string texto_do_erro(const ErroConta& e) {
  switch (e.tipo) {
    case ErroConta::Tipo::nao_configurado: return "O login ainda não está disponível nesta versão.";
    case ErroConta::Tipo::credenciais: return "E-mail ou senha incorretos.";
    case ErroConta::Tipo::email_nao_confirmado: return "Confirme seu e-mail pelo link que enviamos antes de entrar.";
    case ErroConta::Tipo::muitas_tentativas:
      return "Muitas tentativas. Aguarde " + texto_da_espera(e.segundos) + " e tente de novo.";
    case ErroConta::Tipo::senha_fraca: return e.texto.empty() ? "Escolha uma senha mais forte." : e.texto;
    case ErroConta::Tipo::sessao_encerrada: return "Sua sessão terminou. Entre de novo.";
    case ErroConta::Tipo::rede:
      // A loopback failure shows its own warning instead of the hint to check the internet.
      return e.aviso.empty() ? "Sem conexão com o servidor. Confira a internet e tente de novo." : e.aviso;
    case ErroConta::Tipo::servidor:
      return "O servidor de contas não respondeu como esperado. Tente de novo em instantes.";
    case ErroConta::Tipo::cancelado:
    case ErroConta::Tipo::servico_alheio: return e.texto;
  }
  return {};
}

}  // namespace zelt
