// The import session: every PDF the scans found in this run, under a short id ("i1", "i2", …), with
// the path and the root it was found under. The import page knows files only by these ids, so the
// native side never reads a path a page names. Entries hold no contents; a PDF found again keeps its
// first id. The session lives as long as its owner and empties only when cleared, after which ids
// start again at "i1".
//
// One mutex guards the map, held only to look up or change it: items are built from the file system
// after it is released.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importacao/varredura.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// Orders ids by the number after their first character; text that is no such number counts as 0.
std::strong_ordering comparar_ids_sessao(std::string_view a, std::string_view b);

class SessaoImportacao {
 public:
  struct Entrada {
    std::string id;
    std::string caminho;
    std::string raiz;
  };

  // Registers each PDF (a path already in the session keeps its id) and gives their items, in order.
  std::vector<ItemVarredura> registrar(Es& es, const std::vector<PdfEncontrado>& encontrados);
  // Every entry's item, read afresh, in id order.
  std::vector<ItemVarredura> itens(Es& es) const;
  void limpar();
  std::optional<Entrada> procurar(std::string_view id) const;

 private:
  struct Mapa {
    std::map<std::uint64_t, Entrada> por_numero;
    std::map<std::filesystem::path, std::uint64_t> por_caminho;  // paths compared component by component
    std::uint64_t contador = 0;
  };

  mutable std::mutex mu_;
  std::optional<Mapa> mapa_;  // absent at start and after limpar
};

// The batch's PDFs registered, their items appended to its result.
void registrar_na_sessao(SessaoImportacao& sessao, Es& es, Varredura& v);

// Scans the chosen or dropped paths in order and registers what they hold.
ResultadoVarredura importar_caminhos(SessaoImportacao& sessao, Es& es, const std::vector<std::string>& caminhos);

}  // namespace zelt
