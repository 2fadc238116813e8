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
  // `crescer`: start a new thread whenever every thread is busy (the blocking pool never makes a
  // task wait for another); otherwise `minimo` threads serve the queue.
  Pool(std::string nome, std::size_t minimo, bool crescer);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void enviar(std::function<void()> tarefa);

 private:
  void laco();

  std::string nome_;
  bool crescer_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> fila_;
  std::vector<std::thread> threads_;
  std::size_t ociosos_ = 0;
  bool parar_ = false;
};

struct Executores {
  Pool comandos{"zelt-comandos", 1, false};   // synchronous commands, one after another
  Pool tarefas{"zelt-tarefas", 4, false};     // asynchronous commands
  Pool bloqueantes{"zelt-bloqueio", 2, true};  // blocking work
};

}  // namespace zelt
