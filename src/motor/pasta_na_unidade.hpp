// Which connected drive holds a folder: the drive whose `caminho` lies on the folder's device; of
// several, the one whose mount point is the longest whole-component prefix of the folder's resolved
// path (when none is, the longest mount point; the first on ties). Shared by the readiness checks and
// the destination choice, over any record with `conectada`, `caminho` and `montagem`.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "plataforma/es.hpp"

namespace zelt::motor_pasta {

// Whether `montagem` is `caminho` or one of its parent folders, compared as whole components.
inline bool montagem_contem(std::string montagem, const std::string& caminho) {
  while (montagem.size() > 1 && montagem.back() == '/') montagem.pop_back();
  if (montagem == "/") return !caminho.empty() && caminho[0] == '/';
  return caminho.compare(0, montagem.size(), montagem) == 0 &&
         (caminho.size() == montagem.size() || caminho[montagem.size()] == '/');
}

template <class U>
const U* unidade_da_pasta(Es& es, const std::string& pasta, const std::vector<U>& unidades) {
  auto sp = es.metadados(pasta, true);
  if (!sp) return nullptr;
  auto real = es.caminho_real(pasta);
  std::string resolvido = real ? *real : pasta;
  const U* melhor = nullptr;
  bool melhor_contem = false;
  for (const auto& u : unidades) {
    if (!u.conectada) continue;
    auto su = es.metadados(u.caminho, true);
    if (!su || su->st_dev != sp->st_dev) continue;
    bool contem = montagem_contem(u.montagem, resolvido);
    if (melhor == nullptr || (contem && !melhor_contem) ||
        (contem == melhor_contem && u.montagem.size() > melhor->montagem.size())) {
      melhor = &u;
      melhor_contem = contem;
    }
  }
  return melhor;
}

}  // namespace zelt::motor_pasta
