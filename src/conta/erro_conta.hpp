// The failure of every account operation: ten kinds, their codes and the texts the user reads.
#pragma once

#include <cstdint>
#include <string>

#include "comum/json.hpp"
#include "comum/resultado.hpp"

namespace zelt {

struct ErroConta {
  enum class Tipo {
    nao_configurado,
    credenciais,
    email_nao_confirmado,
    muitas_tentativas,  // `segundos` to wait
    senha_fraca,        // `texto` is what the user reads (empty: a default sentence)
    sessao_encerrada,
    rede,      // `texto` is a detail that is never shown
    servidor,  // `texto` is a detail that is never shown
    cancelado,  // `texto` is what the user reads
    // A loopback backend whose port another user of this computer holds (or whose owner could not
    // be told): nothing was sent. `texto` is what the user reads.
    servico_alheio,
  };

  Tipo tipo = Tipo::servidor;
  std::uint64_t segundos = 0;
  std::string texto;
  // For `rede` from an account service of this computer (a loopback backend): what the user reads
  // instead of the network's text, which would send her to check an internet the request never
  // needed. Empty otherwise.
  std::string aviso;

  static ErroConta nao_configurado() { return {Tipo::nao_configurado, 0, {}, {}}; }
  static ErroConta credenciais() { return {Tipo::credenciais, 0, {}, {}}; }
  static ErroConta email_nao_confirmado() { return {Tipo::email_nao_confirmado, 0, {}, {}}; }
  static ErroConta muitas_tentativas(std::uint64_t s) { return {Tipo::muitas_tentativas, s, {}, {}}; }
  static ErroConta senha_fraca(std::string t) { return {Tipo::senha_fraca, 0, std::move(t), {}}; }
  static ErroConta sessao_encerrada() { return {Tipo::sessao_encerrada, 0, {}, {}}; }
  static ErroConta rede(std::string detalhe) { return {Tipo::rede, 0, std::move(detalhe), {}}; }
  static ErroConta rede_local(std::string detalhe, std::string aviso) {
    return {Tipo::rede, 0, std::move(detalhe), std::move(aviso)};
  }
  static ErroConta servidor(std::string detalhe) { return {Tipo::servidor, 0, std::move(detalhe), {}}; }
  static ErroConta cancelado(std::string t) { return {Tipo::cancelado, 0, std::move(t), {}}; }
  static ErroConta servico_alheio(std::string t) { return {Tipo::servico_alheio, 0, std::move(t), {}}; }

  // Kinds equal, and the payload equal for the kinds that carry one.
  bool operator==(const ErroConta& o) const;
};

template <class T>
using ResultadoConta = Resultado<T, ErroConta>;

inline Falha<ErroConta> falha(ErroConta e) { return Falha<ErroConta>{std::move(e)}; }

std::string codigo_do_erro(const ErroConta& e);
std::string texto_do_erro(const ErroConta& e);

// The error reply of the account commands: {codigo, mensagem}.
struct ErroComando {
  std::string codigo;
  std::string mensagem;
};

inline void to_json(json& j, const ErroComando& e) { j = json{{"codigo", e.codigo}, {"mensagem", e.mensagem}}; }

inline ErroComando erro_comando(const ErroConta& e) { return {codigo_do_erro(e), texto_do_erro(e)}; }

// "45 segundos", "1 minuto", "2 minutos": a started minute counts whole from 60 seconds on.
std::string texto_da_espera(std::uint64_t segundos);

}  // namespace zelt
