// Drive watching: a listener thread turns disk and mount notices into payload-free messages on an
// in-process channel; the watcher thread "unidades-vigia" waits on it (and wakes every 5 s anyway),
// lists the drives, and emits "unidades-mudaram" to window "nova" only when the drives' signature
// changed. Both start once, on the first drive-list command, and run until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plataforma/aplicacao.hpp"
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
  std::function<void(std::chrono::milliseconds)> dormir;  // default: sleep on this thread
  std::function<ListaUnidades()> listar;                  // default: listar_volumes()
  std::function<void()> emitir;                           // the "unidades-mudaram" event
  std::function<bool()> continuar;                        // default: for good
};

// Body of "unidades-vigia".
void vigiar_unidades(CanalAvisos& canal, OpcoesVigia opcoes);

// Sends one notice to the watcher; does nothing before the watcher was started.
void avisar_vigia();

// Event "unidades-mudaram", no payload, to window "nova" of the application the drive-list command
// last ran under; emit failures are ignored.
void emitir_unidades_mudaram();
void emitir_unidades_mudaram(Aplicacao& app);
// The application events go to (each drive-list call sets it; the real program has one).
void definir_aplicacao_das_unidades(Aplicacao* app);
// Clears it when it is still `app`: a test's headless shell calls this before it goes away.
void esquecer_aplicacao_das_unidades(Aplicacao* app);

// Starts the listener "unidades-disco" and the watcher "unidades-vigia" the first time it is called;
// later calls do nothing. A thread that cannot be started is not retried.
void iniciar_vigia_de_unidades();

}  // namespace zelt
