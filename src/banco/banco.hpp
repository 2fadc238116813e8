// BancoZuduvaz: the studio database, dados.sqlite, in the program's one holder (sqlite::Banco): its
// one connection behind a mutex, shared by reference count (the studio and the safety-copy thread
// each hold a reference). A lock left by an exception poisons it: from then on every travar()
// answers "Banco travado por um erro anterior." until the program restarts.
#pragma once

#include <string>
#include <utility>

#include "banco/erros.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

class BancoZuduvaz : public sqlite::Banco {
 public:
  explicit BancoZuduvaz(sqlite::Conexao conexao) : Banco(std::move(conexao), std::string(TEXTO_BANCO_TRAVADO)) {}
};

}  // namespace zelt
