#include "comum/executores.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zelt {

Pool::Pool(std::string nome, std::size_t minimo, std::size_t maximo)
    : nome_(std::move(nome)), maximo_(std::max(minimo, maximo)) {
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
  {
    std::lock_guard lk(mu_);
    fila_.push_back(std::move(tarefa));
    if (ociosos_ < fila_.size() && threads_.size() < maximo_) threads_.emplace_back([this] { laco(); });
  }
  cv_.notify_one();
}

void Pool::laco() {
  pthread_setname_np(pthread_self(), nome_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> tarefa;
    {
      std::unique_lock lk(mu_);
      ++ociosos_;
      cv_.wait(lk, [&] { return parar_ || !fila_.empty(); });
      --ociosos_;
      if (fila_.empty()) return;
      tarefa = std::move(fila_.front());
      fila_.pop_front();
    }
    try {
      tarefa();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[%s] tarefa terminou com erro: %s\n", nome_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "[%s] tarefa terminou com erro desconhecido\n", nome_.c_str());
    }
  }
}

}  // namespace zelt
