// Opening the active studio at start-up: its folder (the id's letters lower-cased), permissions, the
// database and whose it is, the two seed documents, the attachment audit, the studio object and the
// safety-copy thread. The outcome decides which page window "nova" shows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/preparar.hpp"
#include "banco/banco.hpp"
#include "conta/ativo.hpp"
#include "estudio/neste_computador.hpp"

namespace zelt {

struct DependenciasAbertura {
  explicit DependenciasAbertura(const AmbienteDoProcesso& a) : ambiente(&a) {}

  const AmbienteDoProcesso* ambiente;  // what the studio works with from the process; never null
  // Starts the safety-copy thread with a second reference to the database and the studio's record of
  // its copies' outcome.
  std::function<void(std::shared_ptr<BancoZuduvaz>, std::string pasta_dados, std::shared_ptr<SituacaoDasCopias>)>
      iniciar_copias;
};

// The production dependencies: the real "copias-banco" thread, over the process's seam and clock.
DependenciasAbertura dependencias_de_abertura(const AmbienteDoProcesso& ambiente);

// Called by the setup step only when a stored session and an active studio exist. A database, or a
// log beside it, of another studio fails with the kind "outroEstudio" before anything is written,
// copied or renamed; a studio opened on this computer before whose folder is missing or shows no use
// fails with the kind "pastaAusente", one that may have been (the list of studios opened here does not
// read) with "pastaIncerta", and nothing is created.
AberturaEstudio abrir_estudio_ativo(const std::string& pasta_base, const Ativo& ativo, const DependenciasAbertura& deps);

}  // namespace zelt
