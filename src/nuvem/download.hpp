// The download run of a claimed transfer whose `tipo` is not "envio".
#pragma once

#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"
#include "nuvem/trabalhadores.hpp"

namespace zelt {

Desfecho executar_download(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor);

}  // namespace zelt
