// A bounded channel of shared, immutable chunks from the reader of a source file to one destination
// writer. The reader waits while the channel is full; once the writer stops receiving (it ended, even
// by an exception), sends return at once, so a dead writer never blocks the reader.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace zelt::motor {

// One read of the source: its own buffer, never changed once sent.
struct Pedaco {
  std::unique_ptr<std::uint8_t[]> dados;
  std::size_t tamanho = 0;
};
using PedacoPtr = std::shared_ptr<const Pedaco>;

class Canal {
 public:
  explicit Canal(std::size_t capacidade) : capacidade_(capacidade) {}

  // Waits while the channel holds `capacidade` chunks; false when the receiver is gone.
  bool enviar(PedacoPtr p) {
    std::unique_lock<std::mutex> l(mutex_);
    pode_enviar_.wait(l, [&] { return fila_.size() < capacidade_ || recepcao_fechada_; });
    if (recepcao_fechada_) return false;
    fila_.push_back(std::move(p));
    pode_receber_.notify_one();
    return true;
  }

  // The next chunk; nothing once the sender closed and the channel is empty.
  PedacoPtr receber() {
    std::unique_lock<std::mutex> l(mutex_);
    pode_receber_.wait(l, [&] { return !fila_.empty() || envio_fechado_; });
    if (fila_.empty()) return nullptr;
    PedacoPtr p = std::move(fila_.front());
    fila_.pop_front();
    pode_enviar_.notify_one();
    return p;
  }

  void fechar_envio() {
    std::lock_guard<std::mutex> l(mutex_);
    envio_fechado_ = true;
    pode_receber_.notify_all();
  }

  // The receiver leaves: queued chunks are dropped and every later send returns false.
  void fechar_recepcao() {
    std::lock_guard<std::mutex> l(mutex_);
    recepcao_fechada_ = true;
    fila_.clear();
    pode_enviar_.notify_all();
  }

 private:
  const std::size_t capacidade_;
  std::mutex mutex_;
  std::condition_variable pode_enviar_, pode_receber_;
  std::deque<PedacoPtr> fila_;
  bool envio_fechado_ = false;
  bool recepcao_fechada_ = false;
};

}  // namespace zelt::motor
