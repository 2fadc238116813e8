// Thread pools of the command runtime: a serial queue (synchronous commands, in order), a worker
// pool (asynchronous commands) and a blocking pool (network, waits, long scans). Tasks must not
// throw: every task body catches at its top; an escaping exception is written to standard error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelt {

// Tells the processor this thread is polling (x86 `pause`, Arm `yield`), so that a polling loop
// neither floods the memory pipeline nor starves the other hardware thread of its core.
inline void pausa_de_cpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// Polls `pronto` for at most `limite`: a pause between polls and, now and then, the rest of the time
// slice given up, so that on a loaded machine the thread that will make `pronto` true still runs.
// True as soon as `pronto` holds; false when the time ran out without it.
template <class Pronto>
bool esperar_ativamente(std::chrono::nanoseconds limite, Pronto&& pronto) {
  if (pronto()) return true;
  if (limite <= std::chrono::nanoseconds::zero()) return false;
  const auto fim = std::chrono::steady_clock::now() + limite;
  for (unsigned volta = 1;; ++volta) {
    pausa_de_cpu();
    if (pronto()) return true;
    if (volta % 64 == 0) std::this_thread::yield();
    if (std::chrono::steady_clock::now() >= fim) return pronto();
  }
}

class Pool {
 public:
  // Starts `minimo` threads; while fewer than `maximo` exist, a task that finds every thread busy
  // starts one more. Past `maximo`, tasks wait in the queue for a thread to finish.
  // A thread that has just finished a task polls the queue for `espera_ativa` before it sleeps, so
  // that a task sent right after the previous one's reply starts without a thread wake-up (tens of
  // microseconds on a virtual machine). Zero: it sleeps at once. An idle pool never polls.
  Pool(std::string nome, std::size_t minimo, std::size_t maximo,
       std::chrono::microseconds espera_ativa = std::chrono::microseconds::zero());
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void enviar(std::function<void()> tarefa);

 private:
  void laco();

  std::string nome_;
  std::size_t maximo_;
  std::chrono::microseconds espera_ativa_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> fila_;
  std::vector<std::thread> threads_;
  std::size_t dormindo_ = 0;  // threads asleep on cv_; enviar wakes one only when there is one
  // Threads without a task (polling or asleep), counted by each as it leaves its task; enviar
  // starts a thread when there are fewer of them than tasks queued.
  std::atomic<std::size_t> ociosos_{0};
  // Copies of fila_.size() and of the stop request, written under mu_, for the polling threads to
  // read without it; on a line of their own, away from the lock the senders write.
  alignas(64) std::atomic<std::size_t> na_fila_{0};
  std::atomic<bool> parar_{false};
};

struct Executores {
  // Blocking work (network requests, waits, scans, page reads) rarely has more than a few tasks at
  // once; a burst of them queues instead of growing the process without limit.
  static constexpr std::size_t kMaximoBloqueantes = 16;
  // The page often sends its next synchronous call as soon as the previous reply is in; the serial
  // thread waits that long for it awake. The other pools run long or blocking work started far
  // apart, where polling would only burn a core: they sleep at once.
  static constexpr std::chrono::microseconds kEsperaAtivaComandos{50};

  Pool comandos{"zelt-comandos", 1, 1, kEsperaAtivaComandos};  // synchronous commands, one after another
  Pool tarefas{"zelt-tarefas", 4, 4};                          // asynchronous commands
  Pool bloqueantes{"zelt-bloqueio", 2, kMaximoBloqueantes};     // blocking work
};

}  // namespace zelt
