// Drive watching (`VigiaDeUnidades`, one for the process, handed in by the process entry): a listener
// thread "unidades-disco" turns disk and mount notices into payload-free messages on an in-process
// channel; the watcher thread "unidades-vigia" waits on it (and wakes every 5 s anyway), lists the
// drives, and tells whoever built it only when the drives' signature changed. Both start on the first
// drive-list command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comum/resultado.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

// Unbounded channel of notices without data. `fechar` drops the sending side: waiting then answers
// `sem_remetente` once nothing is pending.
class CanalAvisos {
 public:
  enum class Recebido { aviso, tempo_esgotado, sem_remetente };

  void enviar();
  void fechar();
  Recebido receber_por(std::chrono::milliseconds limite);
  bool tentar_receber();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t pendentes_ = 0;
  bool fechado_ = false;
};

// "{id}|{caminho}|{nome_volume}|{somente_leitura}" per drive, sorted by bytes.
std::vector<std::string> assinaturas_das_unidades(const ListaUnidades& l);

struct OpcoesVigia {
  std::chrono::milliseconds tempo_limite{5000};  // longest wait for a notice
  std::chrono::milliseconds rajada{400};         // pause after a notice, to fold a burst into one listing
  std::function<void(std::chrono::milliseconds)> dormir;  // required: a wait that ends early on stop
  // Required: the drive listing. One that fails is passed over: the drives are taken as they were.
  std::function<Resultado<ListaUnidades>()> listar;
  std::function<void()> emitir;                           // the "unidades-mudaram" event
  std::function<bool()> continuar;                        // default: for good
};

// Body of "unidades-vigia".
void vigiar_unidades(CanalAvisos& canal, OpcoesVigia opcoes);

class VigiaDeUnidades {
 public:
  // Runs for good on its thread, calling `avisar` once per notice; false at once when no notice
  // source can be opened (the watcher then only looks every 5 s).
  using Escutar = std::function<bool(const std::function<void()>& avisar)>;

  // `listar` lists the drives; `mudaram` is called when they changed. The system's disk and mount
  // notices unless another source is given.
  VigiaDeUnidades(std::function<Resultado<ListaUnidades>()> listar, std::function<void()> mudaram, Escutar escutar = {});
  // Stops the watcher thread and waits for it. The listener blocks on the system's notices and is
  // left to the end of the process; its notices then go nowhere.
  ~VigiaDeUnidades();
  VigiaDeUnidades(const VigiaDeUnidades&) = delete;
  VigiaDeUnidades& operator=(const VigiaDeUnidades&) = delete;

  // Starts the listener and the watcher the first time; later calls do nothing. A thread that cannot
  // be started is not retried.
  void iniciar();
  // One notice to the watcher; nothing before it was started.
  void avisar();

 private:
  std::shared_ptr<CanalAvisos> canal_ = std::make_shared<CanalAvisos>();
  std::function<Resultado<ListaUnidades>()> listar_;
  std::function<void()> mudaram_;
  Escutar escutar_;
  std::once_flag iniciada_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool parar_ = false;
  std::thread vigia_;
};

}  // namespace zelt
