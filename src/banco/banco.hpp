// BancoZuduvaz: the studio database, dados.sqlite, in the program's one holder (sqlite::Banco): its
// one connection behind a mutex, shared by reference count (the studio and the safety-copy thread
// each hold a reference). A lock left by an exception poisons it: from then on every travar()
// answers "Banco travado por um erro anterior." until the program restarts. A normal end of the program
// closes it (fechar_ao_terminar), so that the next start finds no log holding data.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "banco/erros.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

class BancoZuduvaz : public sqlite::Banco {
 public:
  explicit BancoZuduvaz(sqlite::Conexao conexao) : Banco(std::move(conexao), std::string(TEXTO_BANCO_TRAVADO)) {}

  // The longest a normal end waits for the operation under way (a safety copy, a restore) before it
  // leaves the database open, its log kept for the next start, rather than hold the end up.
  static constexpr std::chrono::seconds kEsperaAoTerminar{10};

  // Closes the database at a normal end of the program: at once when nothing holds it.
  bool fechar_ao_terminar() { return fechar(kEsperaAoTerminar); }
};

}  // namespace zelt
