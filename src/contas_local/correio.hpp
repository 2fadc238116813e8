// The local service's outgoing e-mail: each message is printed on the service's standard output and
// appended, flushed, to the mailbox file in its data folder, where a person or a test reads it. The
// mailbox is opened in the folder each time, never through a link, and only when it is a plain file
// of this user (arquivos.hpp).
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
  // The mailbox file `nome` of the open folder `pasta_fd` (whose path is `pasta`) is written through
  // `es`, the service's seam; both outlive the mailbox.
  Correio(Es& es, int pasta_fd, std::string pasta, std::string nome, std::FILE* saida)
      : es_(es), pasta_fd_(pasta_fd), pasta_(std::move(pasta)), nome_(std::move(nome)), saida_(saida) {}

  std::string arquivo() const { return juntar_caminho(pasta_, nome_); }
  Status enviar(const std::string& para, const std::string& assunto, const std::vector<std::string>& linhas);

 private:
  Es& es_;
  std::mutex mu_;
  int pasta_fd_;
  std::string pasta_, nome_;
  std::FILE* saida_;
};

}  // namespace zelt::contas_local
