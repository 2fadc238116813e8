/*
 * A single worker thread, started by the first gravar, drains the one pending value under mu_. It
 * waits for a value, then for the rest of the 100 ms interval unless ja_ or parar_ cuts that
 * short, and writes with the lock released while escrevendo_ is set. concluir and the destructor
 * wait on the same condition variable.
 */
#include "nuvem/progresso.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

namespace zelt {

namespace {

constexpr auto kIntervalo = std::chrono::milliseconds(100);

}  // namespace

ProgressoEmSegundoPlano::~ProgressoEmSegundoPlano() {
  // Flushing first means the destructor's join never drops the last value given.
  concluir();
  {
    std::lock_guard lk(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressoEmSegundoPlano::gravar(std::int64_t feitos) {
  {
    std::lock_guard lk(mu_);
    pendente_ = feitos;
    if (!thread_.joinable()) thread_ = std::thread([this] { laco(); });
  }
  cv_.notify_all();
}

void ProgressoEmSegundoPlano::concluir() {
  std::unique_lock lk(mu_);
  ja_ = true;
  cv_.notify_all();
  cv_.wait(lk, [&] { return !pendente_ && !escrevendo_; });
  ja_ = false;
}

void ProgressoEmSegundoPlano::laco() {
  std::unique_lock lk(mu_);
  // Starting one interval in the past lets the first value be written without any wait.
  auto ultima = std::chrono::steady_clock::now() - kIntervalo;
  for (;;) {
    cv_.wait(lk, [&] { return parar_ || pendente_; });
    if (!pendente_) return;  // stopping with nothing left to write
    // At most one write per interval; values given meanwhile replace the pending one.
    cv_.wait_until(lk, ultima + kIntervalo, [&] { return parar_ || ja_; });
    if (!pendente_) continue;
    ultima = std::chrono::steady_clock::now();
    const std::int64_t feitos = *pendente_;
    pendente_.reset();
    escrevendo_ = true;
    // Unlocking for the write keeps gravar from blocking on the disk; escrevendo_ keeps concluir
    // waiting until the write ends.
    lk.unlock();
    try {
      if (auto r = gravar_feitos(fila_, id_, feitos); !r)
        std::fprintf(stderr, "[nuvem] o progresso não foi gravado: %s\n", r.erro().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[nuvem] o progresso não foi gravado: %s\n", e.what());
    }
    lk.lock();
    escrevendo_ = false;
    cv_.notify_all();
  }
}

}  // namespace zelt
