// The studios (workspaces) of the signed-in user as the backend keeps them: listing, creating one,
// and choosing one to open, which gives the active-studio record to write.
#pragma once

#include <string>

#include "comum/json.hpp"
#include "conta/ativo.hpp"
#include "conta/conta.hpp"

namespace zelt {

// The six text fields of a new studio, sent unchanged.
struct NovoWorkspace {
  std::string nome_zuduvaz;
  std::string responsavel;
  std::string atividade;
  std::string pais;
  std::string moeda;
  std::string fuso;
};

// The user's studios in the backend's order (by creation), each object as the backend sent it; a
// reply that is not an array is an empty list.
ResultadoConta<json> listar_workspaces(Conta& conta);

// {id} of the new studio. A name that is empty or only white space is refused before any request
// with `cancelado` "Informe o nome do estúdio.".
ResultadoConta<json> registrar_workspace(Conta& conta, const NovoWorkspace& novo);

// The record of the listed studio whose id is exactly `id` (fields that are not text read as empty).
// A studio that is not in the user's list is refused with "recusado"; a failed listing gives the
// reply of its ErroConta.
Resultado<Ativo, ErroComando> escolher_workspace(Conta& conta, const std::string& id);

}  // namespace zelt
