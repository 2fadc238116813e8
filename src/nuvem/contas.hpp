// The Drive accounts of a studio: their record (table `contas` of the queue; the tokens live in the
// keyring), the writes that change it, the account picture, how a Drive client is opened for a stored
// account, how a Google sign-in hands its account over (google-do-login.json), and disconnection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/erro_nuvem.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/http.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"
#include "nuvem/vinculo.hpp"

namespace zelt {

// One row of `contas`. `estado`: "conectada", "requer_autenticacao" or "desconectada".
struct ContaNuvem {
  std::string id;  // "google-" followed by the Drive permission id
  std::string provedor;
  std::string email;
  std::string nome;
  std::string estado;
  std::string criado;
  std::string atualizado;
  std::string foto;  // a data address, or empty
};

// The account row, or nothing when there is none.
Resultado<std::optional<ContaNuvem>> ler_conta_nuvem(FilaNuvem& fila, const std::string& id);

// Creates the row as 'conectada' or brings it back to 'conectada' with the new e-mail and name (its
// provider, creation time and picture kept); then puts the account's transfers waiting in
// 'requer_autenticacao' back in the queue (error emptied, due at once, attempts kept). Two separate
// statements; a failure is SQLite's text.
Status registrar_conta_nuvem(FilaNuvem& fila, const std::string& id, const std::string& provedor,
                             const std::string& email, const std::string& nome, Instante agora);

// The account's new state; an id without a row changes nothing and is no failure.
Status definir_estado_conta(FilaNuvem& fila, const std::string& id, const std::string& estado, Instante agora);

Status gravar_foto_nuvem(FilaNuvem& fila, const std::string& id, const std::string& foto);

// The user's text of the failure; an `autorizacao` failure also marks the account
// 'requer_autenticacao' (a failure to mark is ignored).
std::string relatar_erro_nuvem(FilaNuvem& fila, const std::string& id, const ErroNuvem& erro, Instante agora);

// The account picture at `url` as "data:<type>;base64,<bytes>", or nothing. Only https (plain http
// too in the test build), without authorisation, within the short limit; a 2xx reply of at most
// 200000 bytes whose media type is image/<subtype> (parameters dropped; "image/jpeg" when the reply
// names none). Anything else is no picture.
std::optional<std::string> baixar_foto_nuvem(ClienteHttp& http, const std::string& url);

// The client of a stored account: the OAuth settings of `pasta_base`, the account's tokens from the
// keyring, a new HTTP client. Refreshed tokens go back to the keyring while `vinculo` lasts (always,
// without one). No settings → `definitivo` with their text; a keyring failure → `definitivo`; no item
// → `autorizacao` "conta sem autorização guardada"; an item that is not tokens → `autorizacao`
// "credencial ilegível".
ResultadoNuvem<std::unique_ptr<ClienteGoogle>> abrir_cliente_google(const AcessoGoogle& google,
                                                                    const std::string& pasta_base,
                                                                    const std::string& id,
                                                                    std::shared_ptr<VinculoDaConta> vinculo = nullptr);

// The provider of a stored account: an id that does not begin with "google-" is `definitivo`
// "Serviço de nuvem desconhecido."; otherwise its Google client.
ResultadoNuvem<std::unique_ptr<ProvedorNuvem>> abrir_provedor(const AcessoGoogle& google,
                                                              const std::string& pasta_base,
                                                              const std::string& id,
                                                              std::shared_ptr<VinculoDaConta> vinculo = nullptr);

// For a command: the engine's provider of the account, or the failure's text after
// `relatar_erro_nuvem`.
Resultado<std::shared_ptr<ProvedorNuvem>> abrir_provedor_da_conta(MotorNuvem& motor, const std::string& id);

// Disconnection's own part, after the command has tried to revoke the tokens at Google: ends the
// account's lease (no client opened before writes tokens back from now on, and the workers drop their
// cached clients), deletes the keyring item (a missing one counts as deleted), then marks the row
// 'desconectada'. A keyring failure is its text, with the row left as it was.
Status desconectar_conta_nuvem(MotorNuvem& motor, const std::string& id);

// The account a Google sign-in left in <pasta_base>/google-do-login.json ({id, provedor, email, nome,
// foto_url}), taken over: registered as 'conectada' (its waiting transfers re-queued), then its
// picture fetched and stored when it names one. Silent: nothing is reported. A file that cannot be
// read as UTF-8 text is left where it is; one that is not a usable record is deleted; one whose
// account was registered is deleted after the registration, so that a stop in between takes it over
// again next time (a failed registration leaves it for the next call too).
void importar_login_google(MotorNuvem& motor);

}  // namespace zelt
