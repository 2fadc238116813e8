// The signed-in user's stored session (keyring item "sessao") and the clock in Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelt {

struct Usuario {
  std::string id;
  std::string email;
  std::optional<std::string> nome;
  bool confirmado = false;
};

struct Guardado {
  std::string renovacao;
  Usuario usuario;
  std::uint64_t validada_em = 0;
};

// Whole seconds since 1970-01-01 UTC; 0 when the clock reads earlier.
std::uint64_t agora();

// "com.dideravarove.zuduvaz.conta", with "." and the environment appended outside "producao".
std::string servico_da_conta();

// The stored session; nothing when absent, unreadable or not a valid record. Reports nothing.
std::optional<Guardado> carregar_sessao();

// Reads the stored text; nothing on any defect (repeated member included).
std::optional<Guardado> ler_guardado(const std::string& texto);
// Compact text with members in the stored order.
std::string texto_do_guardado(const Guardado& g);

}  // namespace zelt
