// The queues between the stages of a copy, and the chunks of source data that travel through them.
//
// A `Canal` is bounded by a weight (the bytes of the chunks it holds, or a count): the sender waits
// while what is queued would pass the bound; once the receiver stops receiving (it ended, even by an
// exception), sends return at once, so a dead stage never blocks the one before it.
//
// A chunk is one read of a source file in a buffer taken from a `ReservaDePedacos` and given back to
// it when the last holder drops the chunk, so buffers are reused instead of being allocated (and
// faulted in) for every read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zelt::motor {

template <class T>
class Canal {
 public:
  explicit Canal(std::size_t capacidade) : capacidade_(capacidade) {}

  // Waits while the queue holds something and `peso` more would pass the capacity; false when the
  // receiver is gone.
  bool enviar(T item, std::size_t peso = 1) {
    std::unique_lock<std::mutex> l(mutex_);
    pode_enviar_.wait(l, [&] { return fila_.empty() || ocupado_ + peso <= capacidade_ || recepcao_fechada_; });
    if (recepcao_fechada_) return false;
    ocupado_ += peso;
    fila_.push_back({std::move(item), peso});
    pode_receber_.notify_one();
    return true;
  }

  // The next item; nothing once the sender closed and the queue is empty.
  std::optional<T> receber() {
    std::unique_lock<std::mutex> l(mutex_);
    pode_receber_.wait(l, [&] { return !fila_.empty() || envio_fechado_; });
    if (fila_.empty()) return std::nullopt;
    return tirar();
  }

  // What is queued now, oldest first: at most `maximo` items weighing together at most `peso_maximo`
  // (beyond the first). With `esperar`, waits for at least one; then empty only once the sender
  // closed and the queue is empty.
  std::vector<T> receber_varios(std::size_t maximo, std::size_t peso_maximo, bool esperar) {
    std::unique_lock<std::mutex> l(mutex_);
    if (esperar) pode_receber_.wait(l, [&] { return !fila_.empty() || envio_fechado_; });
    std::vector<T> v;
    std::size_t peso = 0;
    while (!fila_.empty() && v.size() < maximo && (v.empty() || peso + fila_.front().peso <= peso_maximo)) {
      peso += fila_.front().peso;
      v.push_back(tirar());
    }
    return v;
  }

  // The next item when one is queued now, without waiting.
  std::optional<T> tentar_receber() {
    std::lock_guard<std::mutex> l(mutex_);
    if (fila_.empty()) return std::nullopt;
    return tirar();
  }

  // Looks at the queued items, oldest first, without taking them (under the queue's lock).
  template <class F>
  void olhar(F&& f) {
    std::lock_guard<std::mutex> l(mutex_);
    for (auto& e : fila_) f(e.item);
  }

  void fechar_envio() {
    std::lock_guard<std::mutex> l(mutex_);
    envio_fechado_ = true;
    pode_receber_.notify_all();
  }

  // The receiver leaves: queued items are dropped and every later send returns false.
  void fechar_recepcao() {
    std::deque<Entrada> largados;
    {
      std::lock_guard<std::mutex> l(mutex_);
      recepcao_fechada_ = true;
      largados.swap(fila_);
      ocupado_ = 0;
      pode_enviar_.notify_all();
    }
  }

 private:
  struct Entrada {
    T item;
    std::size_t peso;
  };

  T tirar() {
    Entrada e = std::move(fila_.front());
    fila_.pop_front();
    ocupado_ -= e.peso;
    pode_enviar_.notify_all();
    return std::move(e.item);
  }

  const std::size_t capacidade_;
  std::mutex mutex_;
  std::condition_variable pode_enviar_, pode_receber_;
  std::deque<Entrada> fila_;
  std::size_t ocupado_ = 0;
  bool envio_fechado_ = false;
  bool recepcao_fechada_ = false;
};

class ReservaDePedacos;

// One read of the source: its buffer, never changed once sent.
struct Pedaco {
  std::unique_ptr<std::uint8_t[]> dados;
  std::size_t capacidade = 0;
  std::size_t tamanho = 0;
  std::shared_ptr<ReservaDePedacos> reserva;  // where the buffer goes back to; none: it is freed
  ~Pedaco();
};
using PedacoPtr = std::shared_ptr<const Pedaco>;

// Buffers of 64 KiB to 8 MiB (powers of two), kept for reuse once given back, up to a bound.
class ReservaDePedacos : public std::enable_shared_from_this<ReservaDePedacos> {
 public:
  static constexpr std::size_t MENOR = 64u << 10;
  static constexpr std::size_t MAIOR = 8u << 20;
  static constexpr std::size_t GUARDADOS_NO_MAXIMO = 64u << 20;

  static std::shared_ptr<ReservaDePedacos> criar() { return std::shared_ptr<ReservaDePedacos>(new ReservaDePedacos); }

  // A chunk whose buffer holds at least `minimo` bytes (at most MAIOR); its `tamanho` is 0.
  std::unique_ptr<Pedaco> tomar(std::size_t minimo);
  void devolver(std::unique_ptr<std::uint8_t[]> dados, std::size_t capacidade);

 private:
  ReservaDePedacos() = default;
  static std::size_t classe(std::size_t capacidade);

  std::mutex mutex_;
  std::vector<std::vector<std::unique_ptr<std::uint8_t[]>>> livres_ =
      std::vector<std::vector<std::unique_ptr<std::uint8_t[]>>>(8);
  std::size_t guardados_ = 0;
};

}  // namespace zelt::motor
