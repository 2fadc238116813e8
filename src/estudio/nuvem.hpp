// The studio's Drive transfer engine as the cloud commands reach it: `garantir_motor` opens it on the
// first call (its queue fila-nuvem.sqlite in the studio folder, repaired; its workers started), and on
// every call takes over the Drive account a Google sign-in left in google-do-login.json.
#pragma once

#include <memory>
#include <string>

#include "comum/resultado.hpp"
#include "estudio/estudio.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/eventos.hpp"
#include "nuvem/motor.hpp"

namespace zelt {

// What the engine takes from the process.
struct ServicosDaNuvem {
  AcessoGoogle google;     // the process's Google access
  std::string pasta_base;  // where google-oauth.json and google-do-login.json lie
  std::shared_ptr<EventosDaNuvem> eventos;  // "nuvem-mudou"; nothing is told when empty
  OpcoesDoMotor opcoes;
};

// The engine of the studio, opened and started on the first call; a failed open (SQLite's text) is
// tried again on the next call. Its drives are those of the studio's mount source (the system disk
// left out), its files go through the studio's seam, its clock is the studio's.
Resultado<std::shared_ptr<MotorNuvem>> garantir_motor(Estudio& estudio, const ServicosDaNuvem& servicos);

}  // namespace zelt
