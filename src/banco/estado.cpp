/*
 * Reads one value from the key/value table estado; any failed step, like an absent row, yields
 * nothing.
 */
#include "banco/estado.hpp"

namespace zelt {

std::optional<std::string> ler_estado(sqlite::Conexao& conexao, std::string_view chave) {
  auto c = conexao.preparar("SELECT valor FROM estado WHERE chave = ?1");
  if (!c) return std::nullopt;
  c->ligar(1, chave);
  auto linha = c->passo();
  if (!linha || !*linha) return std::nullopt;
  return c->texto(0);
}

}  // namespace zelt
