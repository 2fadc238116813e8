// The managed state every command receives. Registered once by the setup step, never replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zelt {

class BancoZuduvaz;
class Atualizador;
class Conta;

struct EstadoApp {
  std::string pasta_dados;                    // base/workspaces/<id>, or base/workspaces without a studio
  std::string pasta_base;                     // per-application data folder, or its "homologacao"
  std::optional<std::string> erro_banco;      // why the studio database could not be opened
  std::shared_ptr<BancoZuduvaz> banco;        // the open studio database
  std::shared_ptr<BancoZuduvaz> banco_previa;  // always absent
  std::shared_ptr<Conta> conta;                // the account: session, throttle, backend client
  std::shared_ptr<Atualizador> atualizacao;    // the update service; absent outside "producao"
  std::uint8_t banco_de_teste = 0;
  std::uint8_t modo_comercial = 1;
};

}  // namespace zelt
