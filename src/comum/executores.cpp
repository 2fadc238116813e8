#include "comum/executores.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zelt {

Pool::Pool(std::string nome, std::size_t minimo, std::size_t maximo, std::chrono::microseconds espera_ativa)
    : nome_(std::move(nome)), maximo_(std::max(minimo, maximo)), espera_ativa_(espera_ativa) {
  for (std::size_t i = 0; i < minimo; ++i) threads_.emplace_back([this] { laco(); });
}

Pool::~Pool() {
  {
    std::lock_guard lk(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::enviar(std::function<void()> tarefa) {
  bool acordar;
  {
    std::lock_guard lk(mu_);
    fila_.push_back(std::move(tarefa));
    na_fila_.store(fila_.size(), std::memory_order_release);
    if (ociosos_ < fila_.size() && threads_.size() < maximo_) threads_.emplace_back([this] { laco(); });
    // A thread counted here is inside cv_.wait (it counted itself and released mu_ in one step), so
    // the notification below reaches it. One that has not counted itself yet still has to take mu_
    // and look at the queue before it sleeps, and finds this task there.
    acordar = dormindo_ > 0;
  }
  if (acordar) cv_.notify_one();
}

void Pool::laco() {
  pthread_setname_np(pthread_self(), nome_.substr(0, 15).c_str());
  bool acabou_tarefa = false;
  for (;;) {
    std::function<void()> tarefa;
    {
      ++ociosos_;
      if (acabou_tarefa && espera_ativa_.count() > 0)
        esperar_ativamente(espera_ativa_, [this] {
          return na_fila_.load(std::memory_order_acquire) > 0 || parar_.load(std::memory_order_relaxed);
        });
      std::unique_lock lk(mu_);
      if (fila_.empty() && !parar_) {
        ++dormindo_;
        cv_.wait(lk, [&] { return parar_ || !fila_.empty(); });
        --dormindo_;
      }
      --ociosos_;
      if (fila_.empty()) return;  // stopping, and every queued task has run
      tarefa = std::move(fila_.front());
      fila_.pop_front();
      na_fila_.store(fila_.size(), std::memory_order_release);
    }
    try {
      tarefa();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[%s] tarefa terminou com erro: %s\n", nome_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "[%s] tarefa terminou com erro desconhecido\n", nome_.c_str());
    }
    acabou_tarefa = true;
  }
}

}  // namespace zelt
