// What the local account service keeps, in its own SQLite file (WAL, synchronous FULL): users with
// their password hashes, sessions with their access and rotating refresh tokens, e-mail codes and
// their links, PKCE exchanges, the limits on e-mails and attempts, studios and profiles. Tokens,
// codes and links are kept only as SHA-256 hashes; the session a refresh token was rotated into is
// kept sealed with a key derived from that token. Every operation is one transaction on one
// connection behind a mutex; password hashing happens outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
  std::uint64_t expira_em = 0;  // seconds of validity left to the access token
};

enum class Recusa { nao_encontrado, ja_usado, sessao_encerrada, expirado, nao_confere };

// A request refused by a limit: the seconds to wait.
struct Espera {
  std::uint64_t segundos = 0;
};

// A code and a link to send by e-mail.
struct Mensagem {
  std::string codigo;  // six digits
  std::string link;    // the token that goes into the link
};

// An operation that is refused for a reason the caller answers, held back by a limit, or that fails
// in the database.
template <class T>
using ResultadoDados = Resultado<T, std::variant<Recusa, Espera, std::string>>;

// The keys a request is limited by: the e-mail address it names and the client address it came from.
struct Remetente {
  std::string email;
  std::string cliente;
};

// What an e-mail request (sign-up, resend, recovery) came to.
struct Envio {
  std::optional<Usuario> usuario;    // the account the address names (as it was before the request)
  bool criado = false;               // the sign-up created that account
  std::optional<Mensagem> mensagem;  // a code and link to send (the live code again, while one lives)
};

// Where an e-mail link sends the browser and with what challenge, fixed when the link is issued.
struct DestinoDoLink {
  std::optional<std::string> desafio;  // PKCE S256 challenge
  std::optional<std::string> retorno;  // the program's loopback page
};

class DadosContas {
 public:
  // Opens (creating it when missing, and bringing an older file to this form) the file `nome` of the
  // open folder `pasta`, it and its journals always in that folder, whatever becomes of the folder's
  // path (the descriptor must stay open for as long as the data is); refuses a file that will not take
  // WAL, and a link in the folder in place of the file or a journal.
  static Resultado<std::unique_ptr<DadosContas>> abrir(int pasta, const std::string& nome, std::function<std::uint64_t()> relogio,
                                                       std::uint64_t validade_acesso);

  std::uint64_t agora() const { return relogio_(); }

  // Users. E-mails are kept normalised; `hash` is a crypto_pwhash_str text.
  Resultado<std::optional<Usuario>> usuario_por_email(const std::string& email);
  Resultado<std::optional<Usuario>> usuario_por_id(const std::string& id);
  // Empty when the account has no password (it was confirmed by a recovery, or by one of several
  // sign-ups, and none was set since).
  Resultado<std::optional<std::string>> hash_da_senha(const std::string& usuario_id);
  // Whether the account has a password (false for an unknown id).
  Resultado<bool> tem_senha(const std::string& usuario_id);
  // The user of a Google identity: the one it was linked to; else the user of that address, linked
  // now (an unconfirmed one is confirmed and its password replaced by `hash`, since nobody proved
  // it); else a new confirmed user with `hash` as its password.
  Resultado<std::string> usuario_do_google(const std::string& sub, const std::string& email, const json& metadados,
                                           const std::string& hash);
  // Replaces the password of the access token's user and ends the user's other sessions; the
  // token's own session stays. Nothing when the token is not live.
  Resultado<std::optional<std::string>> trocar_senha(const std::string& acesso, const std::string& hash);

  // Sessions. A new session issues both tokens.
  Resultado<Tokens> abrir_sessao(const std::string& usuario_id);
  // Rotates a refresh token: the presented one is spent and a new pair comes back with the user id.
  // Presented again within kGracaDaRenovacao of its rotation, while the new pair's refresh token is
  // unused, it gets that same pair; any other reuse of a spent token ends its whole session.
  ResultadoDados<std::pair<Tokens, std::string>> renovar(const std::string& renovacao);
  // The user of a live access token.
  Resultado<std::optional<std::string>> usuario_do_acesso(const std::string& acesso);
  Status encerrar_sessao_do_acesso(const std::string& acesso);

  // Limits. Whether a request of that kind would be held back now (nothing is counted).
  Resultado<std::optional<Espera>> espera_de_envio(const Remetente& r);
  // Whether an attempt ("senha" or "codigo") would be held back now (nothing is counted).
  Resultado<std::optional<Espera>> espera_de_tentativa(const std::string& acao, const Remetente& r);
  // Counts one attempt against both keys, or gives the wait when either key is held back. An
  // attempt that then succeeds calls acertou; one whose check could not run at all calls devolver,
  // which takes it off both counts again.
  Resultado<std::optional<Espera>> tentar(const std::string& acao, const Remetente& r);
  Status acertou(const std::string& acao, const Remetente& r);
  Status devolver(const std::string& acao, const Remetente& r);

  // E-mail requests, each counted against the e-mail limits in the same transaction (an Espera when
  // held back). A code ("signup" or "recovery") lives kValidadeDoCodigo; while one lives, a resend
  // or recovery sends the newest live one again, with a link of its own. Each link keeps the
  // destination of the request that made it; a resend's link takes the destination of the latest
  // link of its kind.
  // Sign-up: a new unconfirmed user, or for an unconfirmed address the account's password and data
  // replaced by the sign-up's (what a password sign-in checks until it is confirmed) and one more
  // sign-up counted; either way a code of its own that carries the sign-up's password and data,
  // beside the earlier sign-ups' live codes. A confirmed address gets nothing.
  ResultadoDados<Envio> cadastrar(const Remetente& r, const std::string& hash, const json& metadados,
                                  const DestinoDoLink& destino);
  // Resend ("signup", for an unconfirmed address) and recovery ("recovery", for any account).
  ResultadoDados<Envio> pedir_codigo(const Remetente& r, const std::string& tipo, const std::optional<DestinoDoLink>& destino);
  // Checks a code against the address's live codes of the kind: a wrong one counts against each of
  // them (kTentativasPorCodigo spend a code). The right one spends it, confirms the address
  // (confirmar), ends every session of the user when it is a recovery, and opens a new session.
  ResultadoDados<std::pair<Tokens, std::string>> usar_codigo(const std::string& email, const std::string& tipo,
                                                            const std::string& codigo);
  struct Link {
    std::string usuario_id;
    DestinoDoLink destino;
    bool valido = false;  // false: its code was spent or expired (its destination is still known)
    std::optional<std::string> codigo_pkce;  // what a valid link back to the program takes there
  };
  // Opens a link. Opening is a GET that mail scanners, previews and other devices make as well, so it
  // spends no code that the same e-mail tells her to type and ends no session: a link back to the
  // program (a challenge and a loopback page) only gets an authorisation code bound to its e-mail
  // code, which the exchange spends (trocar_codigo_pkce); a plain recovery link changes nothing. Only
  // a plain sign-up link, whose page says the address is confirmed, spends its code and confirms the
  // address (confirmar) here. A link back to a program that no longer waits for it (`ouvida` says
  // nobody listens at its loopback page: the program was closed, or the wait ended) is opened as a
  // plain one, so that the browser gets the service's page rather than a port where nothing answers.
  // Nothing when the token is unknown.
  Resultado<std::optional<Link>> usar_link(const std::string& token, const std::string& tipo,
                                           const std::function<bool(const std::string& retorno)>& ouvida);
  // The one exchange of an authorisation code, with the verifier of its challenge. A code a link
  // issued spends that link's e-mail code and confirms the address (confirmar; a recovery ends every
  // session of the user) in the same transaction, and only while that e-mail code is unspent and
  // live: once it was typed, spent by wrong tries or expired, the exchange is refused as used.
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
  // The helpers below run with the mutex held and inside a transaction.
  Resultado<Tokens> emitir_tokens(const std::string& sessao_id);
  Resultado<Tokens> nova_sessao(const std::string& usuario_id);
  Status encerrar_sessoes(const std::string& usuario_id, const std::string& menos);
  // The session and user of a live access token.
  Resultado<std::optional<std::pair<std::string, std::string>>> sessao_do_acesso(const std::string& acesso);
  Resultado<std::optional<Usuario>> usuario_onde(const char* coluna, const std::string& valor);
  // A new user row and its empty profile row.
  Resultado<Usuario> inserir_usuario(const std::string& email, const std::string& hash, const json& metadados, bool confirmado);
  // A sign-up's password hash and data, carried by its code.
  struct Cadastro {
    std::string hash;
    json metadados;
  };
  // A code and a new link to `destino`. With `cadastro`, a new sign-up code carrying it. Otherwise
  // the newest live code of the user and kind; when its digits are not known here, a new code takes
  // its place and the sign-up it carried; when none lives, a new code (a sign-up one carrying the
  // account's password and data, those of its sign-up, when the address had only one).
  Resultado<Mensagem> emitir_mensagem(const std::string& usuario_id, const std::string& tipo, const DestinoDoLink& destino,
                                      const Cadastro* cadastro = nullptr);
  // Spends every sign-up code of the user, and with them their links, and forgets the sign-ups they
  // carried.
  Status matar_cadastros(const std::string& usuario_id);
  // Code `codigo_id` of kind `tipo` (or one of its links) proved the user's mailbox. An unconfirmed
  // account is confirmed: by a sign-up code with the password and data that code's sign-up carried
  // (a code of an earlier form carries none: the account keeps its own) when the account had that
  // one sign-up; with no password at all (an empty one, which nothing matches) and no data when it
  // had several, or when a recovery confirms it; and no sign-up code stays good. A recovery ends the
  // user's sessions.
  Status confirmar(const std::string& usuario_id, const std::string& tipo, std::int64_t codigo_id);
  // A new authorisation code for the PKCE challenge, bound to the e-mail code whose link issued it.
  Resultado<std::string> emitir_codigo_pkce(const std::string& usuario_id, const std::string& desafio, std::int64_t codigo_email_id);
  // The latest link's destination of the user and kind.
  Resultado<DestinoDoLink> ultimo_destino(const std::string& usuario_id, const std::string& tipo);
  // One e-mail request in one transaction: counted against the e-mail limits, the address's account
  // read, then `emitir` fills in what it gets.
  ResultadoDados<Envio> envio(const Remetente& r, const std::function<Status(Envio&)>& emitir);
  // Counts an e-mail request, or gives the wait.
  Resultado<std::optional<Espera>> contar_envio(const Remetente& r);
  // The attempts of `acao` that count now for the address and for the client, or the wait when
  // either key is held back.
  struct Tentativas {
    std::uint64_t endereco = 0, cliente = 0;
    std::optional<Espera> espera;
  };
  Resultado<Tentativas> tentativas_agora(const std::string& acao, const Remetente& r);
  Status remover_antigos();

  std::mutex mu_;
  sqlite::Conexao db_;
  std::function<std::uint64_t()> relogio_;
  std::uint64_t validade_;
  // The live codes' own digits by row id, so that a new request can send the same code again. They
  // are never stored: after a restart a new request replaces a live code instead.
  std::map<std::int64_t, std::pair<std::string, std::uint64_t>> codigos_vivos_;  // digits, expiry
};

// Random material of the service, from the system's generator.
std::string token_aleatorio();  // 32 bytes, base64url without padding
std::string uuid_aleatorio();   // version 4, lower case
std::string sha256_hex(const std::string& texto);

}  // namespace zelt::contas_local
