// The active studio record, workspace-ativo.json in the base folder, read and written through the
// process's file seam.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

struct Ativo {
  std::string id;
  std::string nome_zuduvaz;
  std::string responsavel;
  std::string atividade;
  std::string pais;
  std::string moeda;
  std::string fuso;
  // Set by the studio's own opening on this computer, in the same write as the rest of the record
  // (member "aberto_neste_computador": true): a second sign, beside the list of studios opened here,
  // that this studio was opened here. A record written for a newly chosen studio has none.
  bool aberto_aqui = false;
};

// Exactly 36 bytes, each a hexadecimal digit (either case) or "-"; hyphen positions not checked.
bool uuid_valido(std::string_view texto);

// The record, or nothing when the file is missing, unreadable, not a valid record or its id fails.
std::optional<Ativo> ler_workspace_ativo(Es& es, const std::string& pasta_base);

// Writes through workspace-ativo.json.tmp and a rename; refuses an invalid id with "Estúdio inválido.".
Status gravar_workspace_ativo(Es& es, const std::string& pasta_base, const Ativo& ativo);

// Removes the record; every failure is ignored.
void apagar_workspace_ativo(Es& es, const std::string& pasta_base);

}  // namespace zelt
