// The Drive transfer engine of one studio (`MotorNuvem`): its queue (fila-nuvem.sqlite), the registry
// of its running transfers with their control requests, the four workers "nuvem-0" to "nuvem-3" that
// work the queue off, the account leases of its Drive clients, the lock of the upload folder walk,
// the drives it knows, and the clocks and sleeps its work is timed by. The studio opens it on the
// first cloud command (estudio/nuvem.hpp) and keeps it until it closes; then the workers are stopped
// and joined. Everything from outside is handed in (`AmbienteDoMotor`): no global is used.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/eventos.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/provedor.hpp"
#include "nuvem/transferencias_ativas.hpp"
#include "nuvem/vinculo.hpp"
#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"

namespace zelt {

// A drive of the drive listing, as the engine needs it: where it is mounted, its name and its file
// system ("vfat", "exfat"…, as the listing names it; a FUSE mount's real type).
struct RaizDeUnidade {
  std::string montagem;
  std::string nome;
  std::string sistema{};
  bool operator==(const RaizDeUnidade&) const = default;
};

struct OpcoesDoMotor {
  int trabalhadores = 4;
  std::chrono::milliseconds ocioso{800};            // an idle worker looks again after this
  std::chrono::milliseconds pausado{1000};          // a paused queue is looked at again after this
  std::chrono::milliseconds espera_de_disco{800};   // after a device error, before calling it a missing drive
  std::size_t pedaco_sem_limite = std::size_t{32} << 20;  // upload chunk without a speed limit
  std::size_t pedaco_com_limite = std::size_t{1} << 20;   // upload chunk under a speed limit
  std::chrono::milliseconds fatia_do_ritmo{200};    // the longest single sleep of the pacing
  std::chrono::milliseconds intervalo_de_aviso{250};  // "nuvem-mudou" of one run at most this often
  std::chrono::milliseconds intervalo_das_unidades{5000};  // the drive list is taken again at most this often
};

// Opens the Drive provider of a stored account; the lease goes to its client.
using AbrirProvedor = std::function<ResultadoNuvem<std::shared_ptr<ProvedorNuvem>>(
    const std::string& conta, const std::shared_ptr<VinculoDaConta>& vinculo)>;

struct AmbienteDoMotor {
  AcessoGoogle google;     // the process's Google access (addresses, client, HTTP, keyring, clocks)
  std::string pasta_base;  // where google-oauth.json and google-do-login.json lie
  std::shared_ptr<Es> es;  // local files, through the process's seam; required
  std::shared_ptr<TransferenciasAtivas> ativas;  // the studio's registry; a new one when empty
  std::shared_ptr<EventosDaNuvem> eventos;       // nothing is told when empty
  // The drives of the drive listing now (the system disk left out); no drive known when empty.
  std::function<std::vector<RaizDeUnidade>()> unidades;
  Relogio* relogio = nullptr;  // the process's wall and monotonic clocks; required
  // Replaces the engine's own sleep where work is timed (pacing, the wait after a device error); tests
  // move a fake clock with it. Empty, the engine waits on its own, so that stopping it cuts the wait
  // short (a clock's sleep could not be cut). Idle and paused workers always wait in real time.
  std::function<void(std::chrono::nanoseconds)> dormir;
  AbrirProvedor abrir_provedor;  // a Google client from the keyring when empty
  OpcoesDoMotor opcoes;
};

class MotorNuvem {
 public:
  // Opens (creating and repairing) <pasta_dados>/fila-nuvem.sqlite; the workers are not started. A
  // failure is SQLite's text.
  static Resultado<std::shared_ptr<MotorNuvem>> abrir(const std::string& pasta_dados, AmbienteDoMotor ambiente);
  MotorNuvem(std::shared_ptr<FilaNuvem> fila, AmbienteDoMotor ambiente);
  ~MotorNuvem();
  MotorNuvem(const MotorNuvem&) = delete;
  MotorNuvem& operator=(const MotorNuvem&) = delete;

  FilaNuvem& fila() { return *fila_; }
  TransferenciasAtivas& ativas() { return *ambiente_.ativas; }
  Es& es() { return *ambiente_.es; }
  const AcessoGoogle& google() const { return ambiente_.google; }
  const std::string& pasta_base() const { return ambiente_.pasta_base; }
  const OpcoesDoMotor& opcoes() const { return ambiente_.opcoes; }
  VinculosDasContas& vinculos() { return vinculos_; }
  // Held by a worker while it finds or creates the Drive folders of one upload, so that two workers
  // never create the same folder twice. The queue's lock may be taken inside it, never the reverse.
  std::mutex& trava_de_pastas() { return trava_de_pastas_; }

  Instante agora() const;
  std::int64_t agora_unix() const { return segundos_unix(agora()); }
  std::chrono::steady_clock::time_point agora_monotonico() const;
  // Sleeps for timed work (pacing, device errors); false when the engine stops first.
  bool dormir(std::chrono::nanoseconds d);
  // Waits in real time (idle and paused workers); false when the engine stops first.
  bool esperar(std::chrono::nanoseconds d);
  bool parando() const;
  // Tells the pages the queue changed ("nuvem-mudou").
  void avisar();

  // The Drive provider of a stored account, holding the account's current lease.
  ResultadoNuvem<std::shared_ptr<ProvedorNuvem>> abrir_provedor(const std::string& conta);

  // The drives of the listing now; each one is remembered (also in the queue, for the next run).
  std::vector<RaizDeUnidade> unidades_atuais();
  // Every drive this queue has seen mounted, by mount point (its file system as this process last
  // listed it; '' for one it has not listed).
  std::vector<RaizDeUnidade> unidades_conhecidas();
  // Takes the drive list to remember its drives unless it was taken within `intervalo_das_unidades`:
  // called when a transfer is claimed, so that a drive unplugged during its run is known as a drive.
  void lembrar_unidades();

  // Starts the workers "nuvem-0" … on the first call; later calls do nothing.
  void iniciar_trabalhadores();
  // Stops the workers and waits for them: each ends after its current step (a chunk in flight, a
  // request to Google). Called by the destructor.
  void parar();

 private:
  void aprender(const std::vector<RaizDeUnidade>& unidades);

  std::shared_ptr<FilaNuvem> fila_;
  AmbienteDoMotor ambiente_;
  VinculosDasContas vinculos_;
  std::mutex trava_de_pastas_;

  // One listing of the drives at a time: a worker that arrives while one runs waits for what it learns,
  // rather than go on with a memory not yet filled. Taken before `mu_unidades_`, never inside it.
  std::mutex mu_listagem_;
  std::mutex mu_unidades_;  // the drives seen; the queue's lock may be taken inside it
  std::map<std::string, std::string> unidades_vistas_;
  std::map<std::string, std::string> sistemas_vistos_;  // mount point → file system, as last listed
  std::optional<std::chrono::steady_clock::time_point> ultima_lista_;

  mutable std::mutex mu_;  // the stop flag and the threads
  std::condition_variable cv_;
  bool parando_ = false;
  bool iniciado_ = false;
  std::vector<std::thread> trabalhadores_;
};

}  // namespace zelt
