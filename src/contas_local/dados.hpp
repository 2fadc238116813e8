// What the local account service keeps, in its own SQLite file (WAL, synchronous FULL): users with
// their password hashes, sessions with their access and rotating refresh tokens, e-mail codes and
// links, PKCE exchanges, studios and profiles. Tokens, codes and links are kept only as SHA-256
// hashes. Every operation is one transaction on one connection behind a mutex; password hashing
// happens outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"

namespace zelt::contas_local {

struct Usuario {
  std::string id;
  std::string email;
  json metadados = json::object();  // {nome, estudio}
  std::optional<std::uint64_t> confirmado_em;
  std::uint64_t criado_em = 0;
};

struct Tokens {
  std::string acesso;
  std::string renovacao;
  std::uint64_t expira_em = 0;  // seconds of validity of the access token
};

enum class Recusa { nao_encontrado, ja_usado, sessao_encerrada, expirado, nao_confere };

// A code and a link sent by e-mail.
struct Mensagem {
  std::string codigo;  // six digits
  std::string link;    // the token that goes into the link
};

// An operation that is refused for a reason the caller answers, or that fails in the database.
template <class T>
using ResultadoDados = Resultado<T, std::variant<Recusa, std::string>>;

class DadosContas {
 public:
  // Opens (creating it when missing) the file; refuses a file that will not take WAL.
  static Resultado<std::unique_ptr<DadosContas>> abrir(const std::string& caminho, std::function<std::uint64_t()> relogio,
                                                       std::uint64_t validade_acesso);

  std::uint64_t agora() const { return relogio_(); }

  // Users. E-mails are kept lower-cased; `hash` is a crypto_pwhash_str text.
  Resultado<std::optional<Usuario>> usuario_por_email(const std::string& email);
  Resultado<std::optional<Usuario>> usuario_por_id(const std::string& id);
  Resultado<std::optional<std::string>> hash_da_senha(const std::string& usuario_id);
  // A new user with an empty profile row; nothing when the address is taken.
  Resultado<std::optional<Usuario>> criar_usuario(const std::string& email, const std::string& hash, const json& metadados,
                                                  bool confirmado);
  // The user of a Google identity: the one it was linked to; else the user of that address, linked
  // now (an unconfirmed one is confirmed and its password replaced by `hash`, since nobody proved
  // it); else a new confirmed user with `hash` as its password.
  Resultado<std::string> usuario_do_google(const std::string& sub, const std::string& email, const json& metadados,
                                           const std::string& hash);
  Status trocar_senha(const std::string& usuario_id, const std::string& hash);
  Status confirmar_email(const std::string& usuario_id);

  // Sessions. A new session issues both tokens.
  Resultado<Tokens> abrir_sessao(const std::string& usuario_id);
  // Rotates a refresh token: the presented one is spent and a new pair comes back with the user id.
  // A spent token presented again ends its whole session.
  ResultadoDados<std::pair<Tokens, std::string>> renovar(const std::string& renovacao);
  // The user of a live access token.
  Resultado<std::optional<std::string>> usuario_do_acesso(const std::string& acesso);
  Status encerrar_sessao_do_acesso(const std::string& acesso);

  // E-mail codes and links ("signup" or "recovery"). Issuing one replaces the earlier ones of that
  // kind; with `herdar`, the new link keeps the PKCE challenge and return address of the latest one
  // (a resent confirmation). A wrong code counts against it; the fifth wrong try spends it.
  Resultado<Mensagem> emitir_mensagem(const std::string& usuario_id, const std::string& tipo,
                                      std::optional<std::string> desafio, std::optional<std::string> retorno,
                                      bool herdar = false);
  ResultadoDados<bool> usar_codigo(const std::string& usuario_id, const std::string& tipo, const std::string& codigo);
  struct Link {
    std::string usuario_id;
    std::optional<std::string> desafio;
    std::optional<std::string> retorno;
    bool valido = false;  // false: spent or expired (its return address is still known)
  };
  // Spends a link; nothing when the token is unknown.
  Resultado<std::optional<Link>> usar_link(const std::string& token, const std::string& tipo);
  // An authorisation code bound to a PKCE challenge, and its one exchange.
  Resultado<std::string> emitir_codigo_pkce(const std::string& usuario_id, const std::string& desafio);
  ResultadoDados<std::string> trocar_codigo_pkce(const std::string& codigo, const std::string& verificador);

  // Rows of the caller only. `filtros` are (column, value) equalities; `ordem` is a checked column.
  Resultado<json> workspaces_de(const std::string& usuario_id, const std::vector<std::pair<std::string, std::string>>& filtros,
                                const std::vector<std::string>& colunas, const std::string& ordem, bool descendente);
  // The new studio's id; nothing when the user already owns one.
  Resultado<std::optional<std::string>> criar_workspace(const std::string& dono, const json& campos);
  Resultado<json> perfis_de(const std::string& usuario_id, const std::vector<std::pair<std::string, std::string>>& filtros,
                            const std::vector<std::string>& colunas);
  // Changes the caller's matching rows and gives them back.
  Resultado<json> alterar_perfis(const std::string& usuario_id, const std::vector<std::pair<std::string, std::string>>& filtros,
                                 const json& valores);

 private:
  DadosContas(sqlite::Conexao c, std::function<std::uint64_t()> relogio, std::uint64_t validade)
      : db_(std::move(c)), relogio_(std::move(relogio)), validade_(validade) {}
  Resultado<Tokens> emitir_tokens(const std::string& sessao_id);
  Resultado<std::optional<Usuario>> usuario_onde(const char* coluna, const std::string& valor);
  // With the mutex held and inside a transaction: a new user row and its empty profile row.
  Resultado<Usuario> inserir_usuario(const std::string& email, const std::string& hash, const json& metadados, bool confirmado);

  std::mutex mu_;
  sqlite::Conexao db_;
  std::function<std::uint64_t()> relogio_;
  std::uint64_t validade_;
};

// Random material of the service, from the system's generator.
std::string token_aleatorio();  // 32 bytes, base64url without padding
std::string uuid_aleatorio();   // version 4, lower case
std::string sha256_hex(const std::string& texto);

}  // namespace zelt::contas_local
