/*
 * Picks the connected drive that holds a folder, preferring a drive whose mount point contains the
 * folder's resolved path over one that merely shares its device.
 */
#include "unidades/pasta_na_unidade.hpp"

namespace zelt {

bool montagem_contem(std::string montagem, const std::string& caminho) {
  while (montagem.size() > 1 && montagem.back() == '/') montagem.pop_back();
  // A root mount contains every absolute path. Otherwise the prefix must end at a component
  // boundary: "/mnt/a" contains "/mnt/a/b" but not "/mnt/ab".
  if (montagem == "/") return !caminho.empty() && caminho[0] == '/';
  return caminho.compare(0, montagem.size(), montagem) == 0 &&
         (caminho.size() == montagem.size() || caminho[montagem.size()] == '/');
}

const Unidade* unidade_com_a_pasta(Es& es, const std::string& pasta, const std::vector<Unidade>& unidades) {
  auto sp = es.metadados(pasta, true);
  if (!sp) return nullptr;
  auto real = es.caminho_real(pasta);
  // When the real path is unknown, the folder is compared as given.
  std::string resolvido = real ? *real : pasta;
  const Unidade* melhor = nullptr;
  bool melhor_contem = false;
  for (const auto& u : unidades) {
    if (!u.conectada) continue;
    auto su = es.metadados(u.caminho, true);
    if (!su || su->st_dev != sp->st_dev) continue;
    bool contem = montagem_contem(u.montagem, resolvido);
    // Containment beats length: a containing drive replaces a non-containing one, and among equals
    // the longer mount wins.
    if (melhor == nullptr || (contem && !melhor_contem) ||
        (contem == melhor_contem && u.montagem.size() > melhor->montagem.size())) {
      melhor = &u;
      melhor_contem = contem;
    }
  }
  return melhor;
}

}  // namespace zelt
