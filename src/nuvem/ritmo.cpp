#include "nuvem/ritmo.hpp"

#include <algorithm>

namespace zelt {

namespace {

constexpr auto kJanela = std::chrono::seconds(10);
// The speed is measured over about this long (never less than the last piece).
constexpr auto kMedida = std::chrono::seconds(5);

double segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t transferencias_agora(MotorNuvem& motor) { return std::max<std::size_t>(motor.ativas().contar(), 1); }

// The share of the limit each transfer gets, bytes per second.
double parte(std::uint64_t limite, std::size_t transferencias) {
  return static_cast<double>(limite) / static_cast<double>(transferencias);
}

// Follows the limit and the number of transfers read now: a new limit starts an empty window; a new
// number of transfers starts a window that carries the bytes the old share had not yet paced for.
void acompanhar(Ritmo& r, std::uint64_t limite, std::size_t transferencias, Ritmo::Momento agora) {
  if (limite != r.limite) {
    r.limite = limite;
    r.transferencias = transferencias;
    r.inicio = agora;
    r.total = 0;
  } else if (transferencias != r.transferencias) {
    double pago = limite == 0 ? static_cast<double>(r.total) : parte(limite, r.transferencias) * segundos(agora - r.inicio);
    r.total = r.total > pago ? r.total - static_cast<std::uint64_t>(pago) : 0;
    r.transferencias = transferencias;
    r.inicio = agora;
  }
}

}  // namespace

Ritmo Ritmo::comecar(MotorNuvem& motor) {
  const auto t = motor.agora_monotonico();
  Ritmo r;
  r.inicio = t;
  r.ultimo_aviso = t;
  r.limite = ler_limite_bps(motor.fila());
  r.transferencias = transferencias_agora(motor);
  r.amostras.emplace_back(t, 0);
  return r;
}

void controlar_ritmo(MotorNuvem& motor, Ritmo& ritmo, std::int64_t id, std::uint64_t n) {
  ritmo.movidos += n;
  // Bytes that moved under another limit are not paced for under this one.
  const std::uint64_t antes = ritmo.limite;
  acompanhar(ritmo, ler_limite_bps(motor.fila()), transferencias_agora(motor), motor.agora_monotonico());
  if (ritmo.limite == antes) ritmo.total += n;
  for (;;) {
    if (ritmo.limite == 0) break;
    const double devido = static_cast<double>(ritmo.total) / parte(ritmo.limite, ritmo.transferencias);
    const double passado = segundos(motor.agora_monotonico() - ritmo.inicio);
    if (devido <= passado || motor.ativas().tem_pedido(id)) break;
    auto falta = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(devido - passado));
    if (falta.count() <= 0) break;  // less than a nanosecond left: rounding, not a debt
    if (!motor.dormir(std::min<std::chrono::nanoseconds>(falta, motor.opcoes().fatia_do_ritmo))) break;
    acompanhar(ritmo, ler_limite_bps(motor.fila()), transferencias_agora(motor), motor.agora_monotonico());
  }
  const auto agora = motor.agora_monotonico();
  // The speed over the last few seconds, sleeps included.
  ritmo.amostras.emplace_back(agora, ritmo.movidos);
  while (ritmo.amostras.size() > 2 && agora - ritmo.amostras[1].first >= kMedida) ritmo.amostras.pop_front();
  const auto& [desde, base] = ritmo.amostras.front();
  const double passado = std::max(segundos(agora - desde), 0.001);
  motor.ativas().marcar(id, static_cast<double>(ritmo.movidos - base) / passado);
  if (agora - ritmo.inicio > kJanela) {
    ritmo.inicio = agora;
    ritmo.total = 0;
  }
  if (agora - ritmo.ultimo_aviso > motor.opcoes().intervalo_de_aviso) {
    ritmo.ultimo_aviso = agora;
    motor.avisar();
  }
}

}  // namespace zelt
