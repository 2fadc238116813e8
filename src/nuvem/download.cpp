#include "nuvem/download.hpp"

namespace zelt {

// Downloads are not run yet: a queued one fails for good with a clear text instead of being retried.
Desfecho executar_download(MotorNuvem&, const Transferencia&, ProvedorNuvem&) {
  return Desfecho::falha(ErroNuvem::definitivo("O download do Google Drive ainda não está disponível nesta versão."));
}

}  // namespace zelt
