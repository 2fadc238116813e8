// The signed-in user's stored session (keyring item "sessao") and the clock in Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comum/json.hpp"

namespace zelt {

struct Usuario {
  std::string id;
  std::string email;
  std::optional<std::string> nome;
  bool confirmado = false;
};

// The session in memory: never written anywhere as a whole.
struct SessaoConta {
  std::string acesso;     // access token, sent as Bearer token
  std::string renovacao;  // refresh token
  Usuario usuario;
  std::uint64_t expira = 0;  // Unix seconds at which the access token expires
  // The account has no password yet and its holder must choose one now (the local service says so
  // in every session reply until one is set); known again from the first refresh after a restart.
  bool definir_senha = false;
};

struct Guardado {
  std::string renovacao;
  Usuario usuario;
  std::uint64_t validada_em = 0;
};

// Whole seconds since 1970-01-01 UTC; 0 when the clock reads earlier.
std::uint64_t agora();

// "com.dideravarove.zuduvaz.conta", with "." and the environment appended outside "producao".
std::string servico_da_conta(std::string_view ambiente);
// The same for the built-in configuration's environment.
std::string servico_da_conta();

// {confirmado, email, id, nome} as the replies carry the user.
json usuario_json(const Usuario& u);

class Chaveiro;

// The stored session in the store; nothing when absent, unreadable or not a valid record. Reports
// nothing.
std::optional<Guardado> carregar_sessao(Chaveiro& chaveiro);

// Reads the stored text; nothing on any defect (repeated member included).
std::optional<Guardado> ler_guardado(const std::string& texto);
// Compact text with members in the stored order.
std::string texto_do_guardado(const Guardado& g);

}  // namespace zelt
