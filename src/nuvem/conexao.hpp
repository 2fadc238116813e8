// A Drive account from the pages' side: the accounts listed with their access level and the engine's
// settings (the status the Cloud Backup view reads), connecting an account through Google's consent
// page in the browser, disconnecting it (its tokens revoked at Google and forgotten), and refreshing
// its identity, quota and picture. Each works on the studio's engine; every request to Google, every
// keyring access and the browser wait happen outside the queue's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"

namespace zelt {

// The user's text of a failure of an existing account (`relatar_erro_nuvem`): a refusal of its tokens
// marks it 'requer_autenticacao', unless the user disconnected it (a disconnected account does not
// come back that way).
std::string relatar_erro_da_conta(MotorNuvem& motor, const std::string& conta, const ErroNuvem& erro);

// The accounts that are not 'desconectada', oldest first (`criado`, `atualizado` are not read).
Resultado<std::vector<ContaNuvem>> listar_contas_nuvem(FilaNuvem& fila);

struct ContaComAcesso {
  ContaNuvem conta;
  std::string acesso;  // "completo" (full Drive scope in the stored tokens) or "limitado"
};

struct EstadoDaNuvem {
  std::vector<ContaComAcesso> contas;
  std::string credencial;  // where the OAuth client came from ("arquivo", "embutida"), or "ausente"
  bool cliente_ok = false;
  std::string cliente_msg;      // why the client settings did not load; empty when they did
  std::string arquivo_cliente;  // <pasta_base>/google-oauth.json
  std::uint64_t limite_bps = 0;
  bool pausa_geral = false;
};

// Only a failure to list the accounts fails; keyring problems make an account "limitado".
Resultado<EstadoDaNuvem> estado_da_nuvem(MotorNuvem& motor);

// The browser authorisation ("consent select_account"), the account's identity asked with the new
// tokens (nothing stored when that fails), the account's current lease ended (so that no client of the
// old tokens writes for it any more and the workers open new ones), the tokens stored in the keyring
// under the account id, the
// account registered 'conectada' (its transfers waiting for it queued again), its picture fetched and
// stored when Google names one (silently). The failure of each step is its text.
Resultado<DadosConta> conectar_conta(MotorNuvem& motor);

// The stored tokens revoked at Google when they can be (one request, its answer ignored), then
// forgotten: no client opened before writes them back from now on, the keyring item is deleted (a
// missing one counts as deleted), the account is marked 'desconectada'. Its transfers, destinations
// and picked items stay.
Status desconectar_conta(MotorNuvem& motor, const std::string& conta);

// The account's identity, quota and picture asked of Google with its stored tokens, the record
// refreshed ('conectada' again, its waiting transfers queued again). A refusal of the tokens marks the
// account 'requer_autenticacao' (a disconnected one stays disconnected).
Resultado<DadosConta> atualizar_conta(MotorNuvem& motor, const std::string& conta);

}  // namespace zelt
