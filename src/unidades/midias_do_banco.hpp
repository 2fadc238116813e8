// The "midias" documents read from the studio database that window "nova" is given.
#pragma once

#include "app/estado_app.hpp"
#include "unidades/funcoes.hpp"

namespace zelt {

// The handle's refusal, a poisoned lock ("Banco travado por um erro anterior.") and the document
// store's errors come back as their texts.
LerMidias ler_midias_do_banco(const EstadoApp& estado);

}  // namespace zelt
