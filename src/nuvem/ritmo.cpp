#include "nuvem/ritmo.hpp"

#include <algorithm>

namespace zelt {

namespace {

constexpr auto kJanela = std::chrono::seconds(10);

double segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void controlar_ritmo(MotorNuvem& motor, Ritmo& ritmo, std::int64_t id, std::uint64_t n) {
  ritmo.total += n;
  for (;;) {
    const std::uint64_t limite = ler_limite_bps(motor.fila());
    if (limite == 0) break;
    const double k = static_cast<double>(std::max<std::size_t>(motor.ativas().contar(), 1));
    const double devido = static_cast<double>(ritmo.total) / (static_cast<double>(limite) / k);
    const double passado = segundos(motor.agora_monotonico() - ritmo.inicio);
    if (devido <= passado || motor.ativas().tem_pedido(id)) break;
    auto falta = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(devido - passado));
    if (falta.count() <= 0) break;  // less than a nanosecond left: rounding, not a debt
    if (!motor.dormir(std::min<std::chrono::nanoseconds>(falta, motor.opcoes().fatia_do_ritmo))) break;
  }
  const auto agora = motor.agora_monotonico();
  const double passado = std::max(segundos(agora - ritmo.inicio), 0.001);
  motor.ativas().marcar(id, static_cast<double>(ritmo.total) / passado);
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
