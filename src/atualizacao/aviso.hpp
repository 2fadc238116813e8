// The periodic check: 15 seconds after it starts, then every six hours, it checks for a version; a
// check that finds one is announced to the pages every time, and shown as a system notification the
// first time that version is seen. The waits go through a clock, so tests run the schedule without
// waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "atualizacao/atualizador.hpp"
#include "comum/resultado.hpp"
#include "plataforma/relogio.hpp"

namespace zelt {

inline constexpr std::chrono::seconds kPrimeiraBusca{15};
inline constexpr std::chrono::seconds kIntervaloDeBusca{21600};

struct DependenciasAviso {
  std::function<Resultado<InfoAtualizacao>()> verificar;
  std::function<void(const InfoAtualizacao&)> anunciar;  // to every page
  std::function<Status(const std::string& titulo, const std::string& corpo)> notificar;
};

// The title and body of the notification of version `versao`.
std::string titulo_do_aviso();
std::string corpo_do_aviso(const std::string& versao);

// Runs the checks until the clock ends them (the system's never does). Failed checks are dropped
// silently.
void avisar_atualizacao(const DependenciasAviso& deps, Relogio& relogio);

}  // namespace zelt
