/*
 * Builds the Drive engine's environment from the studio's shared file seam, transfer list, mount
 * source and clock, together with the process's services. It opens the engine through the studio's
 * motor_nuvem factory. After each successful call it starts the workers and imports the Google
 * sign-in.
 */
#include "estudio/nuvem.hpp"

#include <cstdio>

#include "nuvem/contas.hpp"
#include "unidades/listagem.hpp"

namespace zelt {

Resultado<std::shared_ptr<MotorNuvem>> garantir_motor(Estudio& estudio, const ServicosDaNuvem& servicos) {
  auto motor = estudio.motor_nuvem([&]() -> Resultado<std::shared_ptr<MotorNuvem>> {
    AmbienteDoMotor a;
    a.google = servicos.google;
    a.pasta_base = servicos.pasta_base;
    a.es = estudio.es_compartilhado();
    a.ativas = estudio.transferencias_compartilhado();
    a.eventos = servicos.eventos;
    // The lambda holds its own shared pointer to the mount source, so the engine can list drives
    // after this call returns.
    a.unidades = [montagens = estudio.montagens_compartilhado()] {
      std::vector<RaizDeUnidade> raizes;
      auto lista = listar_volumes(*montagens);
      // A failed listing is logged and gives no drives, so a transfer sees an empty list rather
      // than an error.
      if (!lista) {
        std::fprintf(stderr, "[nuvem] %s\n", lista.erro().c_str());
        return raizes;
      }
      for (const Unidade& u : lista->unidades)
        if (!u.disco_do_sistema && !u.montagem.empty()) raizes.push_back({u.montagem, u.nome_volume, u.sistema_arquivos});
      return raizes;
    };
    a.relogio = &estudio.relogio();
    a.opcoes = servicos.opcoes;
    return MotorNuvem::abrir(estudio.pasta_dados(), std::move(a));
  });
  if (!motor) return motor;
  (*motor)->iniciar_trabalhadores();
  importar_login_google(**motor);
  return motor;
}

}  // namespace zelt
