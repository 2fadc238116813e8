// A studio as the commands find it when one is open: the application state with the studio database
// opened in `pasta_banco`, the data folder `pasta_dados`, the studio object built on them, and the
// process's facilities the test hands in (the test program's environment by default).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "apoio/ambiente_de_teste.hpp"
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

// Opens the studio in the state that already holds its folder and database, as the setup step does.
inline void abrir_estudio(EstadoApp& estado) {
  estado.estudio = std::make_shared<Estudio>(estado.pasta_dados, estado.banco, estado.servicos.ambiente());
}

inline std::shared_ptr<EstadoApp> estado_com_estudio(const std::string& pasta_banco, const std::string& pasta_dados,
                                                     ServicosDoProcesso servicos = servicos_de_teste()) {
  auto estado = std::make_shared<EstadoApp>(std::move(servicos));
  estado->pasta_dados = pasta_dados;
  estado->banco = banco_do_estudio(pasta_banco);
  abrir_estudio(*estado);
  return estado;
}

inline std::shared_ptr<EstadoApp> estado_com_estudio(const std::string& pasta, ServicosDoProcesso servicos = servicos_de_teste()) {
  return estado_com_estudio(pasta, pasta, std::move(servicos));
}

}  // namespace zelt::teste
