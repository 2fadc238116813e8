// The failure of every Google call: one of five kinds, which decide what the callers do, and a text.
#pragma once

#include <cstdint>
#include <string>

#include "comum/resultado.hpp"

namespace zelt {

struct ErroNuvem {
  enum class Tipo {
    conexao,      // the request was not carried out (no network, time-out)
    autorizacao,  // Google refuses the account's tokens: the account must be connected again
    temporario,   // busy, rate-limited or an odd answer: worth retrying later
    definitivo,   // retrying will not help
    disco,        // a local volume is not mounted; `texto` is its name
  };

  Tipo tipo = Tipo::definitivo;
  std::string texto;
  // How long Google asked to be left alone before the next try (its Retry-After), in seconds; 0 when
  // it named no time.
  std::int64_t espera_s = 0;

  static ErroNuvem conexao(std::string t) { return {Tipo::conexao, std::move(t)}; }
  static ErroNuvem autorizacao(std::string t) { return {Tipo::autorizacao, std::move(t)}; }
  static ErroNuvem temporario(std::string t) { return {Tipo::temporario, std::move(t)}; }
  static ErroNuvem definitivo(std::string t) { return {Tipo::definitivo, std::move(t)}; }
  static ErroNuvem disco(std::string volume) { return {Tipo::disco, std::move(volume)}; }

  bool operator==(const ErroNuvem&) const = default;
};

template <class T>
using ResultadoNuvem = Resultado<T, ErroNuvem>;
using StatusNuvem = Resultado<void, ErroNuvem>;

inline Falha<ErroNuvem> falha(ErroNuvem e) { return Falha<ErroNuvem>{std::move(e)}; }

// What the user reads: "Sem conexão: {}", "Reconecte a conta: {}", "Serviço ocupado: {}", the text
// alone, or "Aguardando o disco «{}» ser conectado".
std::string texto_erro_nuvem(const ErroNuvem& e);

// A text of this program followed by Google's own words, when Google gave any: "{texto}: {do_google}".
std::string com_texto_do_google(const std::string& texto, const std::string& do_google);

// "conexao", "autorizacao", … (test messages and diagnostics).
const char* nome_do_tipo(ErroNuvem::Tipo t);

}  // namespace zelt
