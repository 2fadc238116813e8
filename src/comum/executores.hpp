// Thread pools of the command runtime: a serial queue (synchronous commands, in order), a worker
// pool (asynchronous commands) and a blocking pool (network, waits, long scans). Tasks must not
// throw: every task body catches at its top; an escaping exception is written to standard error.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelt {

class Pool {
 public:
  // Starts `minimo` threads; while fewer than `maximo` exist, a task that finds every thread busy
  // starts one more. Past `maximo`, tasks wait in the queue for a thread to finish.
  Pool(std::string nome, std::size_t minimo, std::size_t maximo);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void enviar(std::function<void()> tarefa);

 private:
  void laco();

  std::string nome_;
  std::size_t maximo_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> fila_;
  std::vector<std::thread> threads_;
  std::size_t ociosos_ = 0;
  bool parar_ = false;
};

struct Executores {
  // Blocking work (network requests, waits, scans, page reads) rarely has more than a few tasks at
  // once; a burst of them queues instead of growing the process without limit.
  static constexpr std::size_t kMaximoBloqueantes = 16;

  Pool comandos{"zelt-comandos", 1, 1};                     // synchronous commands, one after another
  Pool tarefas{"zelt-tarefas", 4, 4};                       // asynchronous commands
  Pool bloqueantes{"zelt-bloqueio", 2, kMaximoBloqueantes};  // blocking work
};

}  // namespace zelt
