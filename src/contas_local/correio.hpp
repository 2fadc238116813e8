// The local service's outgoing e-mail: each message is printed on the service's standard output and
// appended, flushed, to the mailbox file in its data folder, where a person or a test reads it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt::contas_local {

class Correio {
 public:
  // The mailbox file is written through `es`, the service's seam, which outlives the mailbox.
  Correio(Es& es, std::string arquivo, std::FILE* saida) : es_(es), arquivo_(std::move(arquivo)), saida_(saida) {}

  const std::string& arquivo() const { return arquivo_; }
  Status enviar(const std::string& para, const std::string& assunto, const std::vector<std::string>& linhas);

 private:
  Es& es_;
  std::mutex mu_;
  std::string arquivo_;
  std::FILE* saida_;
};

}  // namespace zelt::contas_local
