// The transfer workers: each runs `laco_transferencias` until the engine stops. One iteration waits
// while the queue is paused, lets worker 0 poll Google for the checksums of finished uploads, claims
// the next due transfer of a connected account (lowest id first), runs it (upload or download) and
// writes the outcome, with the retry schedule of a failure by its kind (`registrar_falha`). A file on
// a drive that is gone makes its transfer wait for the drive (`classificar_erro_local`).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nuvem/erro_nuvem.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// The outcome of one run of a claimed transfer. `concluida`: the run wrote the row's final state.
// `interrompida`: the engine is stopping; nothing is written, and the row left 'ativa' is queued again
// when the queue is next opened.
struct Desfecho {
  enum class Tipo { concluida, pausada, cancelada, falha, interrompida };
  Tipo tipo = Tipo::concluida;
  ErroNuvem erro;

  static Desfecho concluida() { return {Tipo::concluida, {}}; }
  static Desfecho pausada() { return {Tipo::pausada, {}}; }
  static Desfecho cancelada() { return {Tipo::cancelada, {}}; }
  static Desfecho falha(ErroNuvem e) { return {Tipo::falha, std::move(e)}; }
  static Desfecho interrompida() { return {Tipo::interrompida, {}}; }
};

// The waits after consecutive failures: 5 s doubled per attempt up to 60 s (network) or 300 s
// (temporary); a missing drive is looked at again every 10 s without counting attempts.
std::int64_t espera_da_tentativa(ErroNuvem::Tipo tipo, std::int64_t tentativa);
// The longest wait after a failure of this kind: 60 s (network), 300 s otherwise.
std::int64_t teto_da_espera(ErroNuvem::Tipo tipo);
// The wait after failure `e` at attempt `tentativa`: the back-off, or the wait Google asked for
// (Retry-After) when longer, up to the ceiling.
std::int64_t espera_depois_de(const ErroNuvem& e, std::int64_t tentativa);

// Writes the state and the retry time that follow from a failure of transfer `t`: conexao →
// 'aguardando_conexao' after the back-off; temporario → 'na_fila' after the back-off; disco →
// 'aguardando_disco' in 10 s ("Aguardando o disco «…» ser conectado"); definitivo → 'erro';
// autorizacao → 'requer_autenticacao', and the account too (unless it was disconnected meanwhile).
// The back-off of conexao and temporario grows to the wait Google asked for, within the ceiling.
void registrar_falha(MotorNuvem& motor, const Transferencia& t, const ErroNuvem& e);

// Whether `montagem` (a drive's mount point, not "/") is `caminho` or one of its parent folders, as
// whole components.
bool montagem_contem(const std::string& montagem, const std::string& caminho);

// Whether a failing local file means its drive is gone. The file's drive is the drive of the listing
// (now, or seen before) whose mount point is the longest whole-component prefix of its path; a file on
// no such drive (the system disk) is `definitivo`(mensagem). On a drive: a device error (EIO, ENXIO,
// ENODEV) is `disco` after `dormir` (the device may be going away); a drive no longer mounted, or whose
// mount point is gone, is `disco`; anything else is `definitivo`(mensagem). `disco` carries the drive's
// name (its label, else the last component of its mount point).
ErroNuvem classificar_erro_local(const std::string& caminho, const ErroEs& erro, const std::string& mensagem,
                                 const std::vector<RaizDeUnidade>& atuais, const std::vector<RaizDeUnidade>& conhecidas,
                                 Es& es, const std::function<void()>& dormir);
// The same with the engine's drives and sleep.
ErroNuvem classificar_erro_local(MotorNuvem& motor, const std::string& caminho, const ErroEs& erro,
                                 const std::string& mensagem);

// A worker's open providers, one per account, each with the lease it was opened under: an entry whose
// lease ended (the account was disconnected, or connected again with new tokens) is dropped when next
// asked for. A run refused by Google with tokens whose lease has ended marks nothing: the transfer is
// queued again for the new tokens (or waits for a disconnected account).
class ProvedoresDoTrabalhador {
 public:
  ResultadoNuvem<std::shared_ptr<ProvedorNuvem>> obter(MotorNuvem& motor, const std::string& conta);
  // The lease the account's cached provider was opened under; nothing when none is cached.
  std::shared_ptr<VinculoDaConta> vinculo(const std::string& conta) const {
    auto it = cache_.find(conta);
    return it == cache_.end() ? nullptr : it->second.vinculo;
  }
  void esquecer(const std::string& conta) { cache_.erase(conta); }

 private:
  struct Aberto {
    std::shared_ptr<ProvedorNuvem> provedor;
    std::shared_ptr<VinculoDaConta> vinculo;
  };
  std::map<std::string, Aberto> cache_;
};

// Worker 0's checksum poll: up to 20 due uploads in 'conferindo' are asked of Google. A checksum that
// arrives settles the row ('verificado', or 'erro'/'divergente'): the SHA-256, or else the MD5 compared
// with the file's, read again then; none yet (or a file that cannot be read) is asked again 3 s later,
// and after 40 polls the row is 'sem_verificacao'. A request that fails, or an account whose client
// cannot be opened, is asked again 15 s later, counting as a poll only when retrying cannot help
// (`definitivo`), so that rows which can never succeed neither starve the others nor stay for ever.
// True when at least one row reached a final result.
bool conferir_somas(MotorNuvem& motor, ProvedoresDoTrabalhador& provedores);

// Asked by a run between its pieces, and when a request of its ended early: `interrompida` when the
// engine is stopping; `cancelada` or `pausada` when such a request waited for the transfer (taken);
// nothing otherwise.
std::optional<Desfecho> desfecho_pedido(MotorNuvem& motor, std::int64_t id);

// The run of one claimed transfer (Parts of the engine elsewhere: envio.hpp, download.hpp).
Desfecho executar_transferencia(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor);

// One worker's life: iterations until the engine stops. `indice` 0 also polls checksums.
void laco_transferencias(MotorNuvem& motor, int indice);

}  // namespace zelt
