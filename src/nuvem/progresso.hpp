// A running transfer's progress (`feitos`) written on a thread of its own, at most every 100 ms:
// each write of the queue flushes its database to the disk, which takes milliseconds that neither the
// transfer nor the other users of the queue's one connection should wait for once per piece. The
// newest value given is the one written, so the row is about 100 ms behind the transfer, also after a
// kill (the upload itself resumes from what Google holds, not from the row). The thread starts with
// the first value and ends with the object; `concluir` writes the last value at once and waits for it,
// and must come before anything else writes the row's progress.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "nuvem/fila.hpp"

namespace zelt {

class ProgressoEmSegundoPlano {
 public:
  ProgressoEmSegundoPlano(FilaNuvem& fila, std::int64_t id) : fila_(fila), id_(id) {}
  ~ProgressoEmSegundoPlano();
  ProgressoEmSegundoPlano(const ProgressoEmSegundoPlano&) = delete;
  ProgressoEmSegundoPlano& operator=(const ProgressoEmSegundoPlano&) = delete;

  // Records `feitos` for writing; returns at once.
  void gravar(std::int64_t feitos);
  // Waits until every value given is in the row.
  void concluir();

 private:
  void laco();

  FilaNuvem& fila_;
  const std::int64_t id_;
  std::mutex mu_;  // everything below
  std::condition_variable cv_;
  std::optional<std::int64_t> pendente_;
  bool escrevendo_ = false;
  bool ja_ = false;  // write the pending value without waiting for the interval
  bool parar_ = false;
  std::thread thread_;
};

}  // namespace zelt
