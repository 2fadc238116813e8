// A studio as the commands find it when one is open: the application state with the studio database
// opened in `pasta_banco` and the data folder `pasta_dados`.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "app/estado_app.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"

namespace zelt::teste {

// The studio database opened in `pasta`; throws when it cannot be.
inline std::shared_ptr<BancoZuduvaz> banco_do_estudio(const std::string& pasta) {
  auto c = abrir_banco(pasta);
  if (!c) throw std::runtime_error("banco: " + c.erro());
  return std::make_shared<BancoZuduvaz>(std::move(c).valor());
}

inline std::shared_ptr<EstadoApp> estado_com_estudio(const std::string& pasta_banco, const std::string& pasta_dados) {
  auto estado = std::make_shared<EstadoApp>();
  estado->pasta_dados = pasta_dados;
  estado->banco = banco_do_estudio(pasta_banco);
  return estado;
}

inline std::shared_ptr<EstadoApp> estado_com_estudio(const std::string& pasta) { return estado_com_estudio(pasta, pasta); }

}  // namespace zelt::teste
