// What a studio remembers about drives on top of a fresh listing (`MemoriaUnidades`, one per studio):
// drives seen earlier in the run stay listed for five minutes after they go away, drives the program
// ejected are marked, and a role the user chose (document midias/<id>) overrides the automatic one.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "unidades/midias.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

struct ListagemComFuncao {
  ListaUnidades lista;
  DocumentosMidias midias;
};

// `unidades_conhecidas` and, nested inside its lock, `unidades_ejetadas`.
class MemoriaUnidades {
 public:
  // Keeps the fresh drives, ages the absent ones (removed 300 s after the first listing that missed
  // them) and returns the fresh listing followed by the remembered absent drives, with `ejetada`.
  ListaUnidades mesclar(const ListaUnidades& fresca, Instante agora);
  void lembrar_ejetada(const std::string& id);
  bool foi_ejetada(const std::string& id);

 private:
  struct Conhecida {
    Unidade unidade;
    std::optional<Instante> desde;  // first listing that missed it
  };
  // Lock order: mu_conhecidas_, then mu_ejetadas_.
  std::mutex mu_conhecidas_;
  std::map<std::string, Conhecida> conhecidas_;
  std::mutex mu_ejetadas_;
  std::set<std::string> ejetadas_;
};

inline constexpr int SEGUNDOS_LEMBRADA = 300;

// The role of each drive's document when it is a role the drive may take and not the automatic one.
void aplicar_funcoes(ListaUnidades& lista, const DocumentosMidias& midias);

// Merge, then the documents, then the roles. The bookkeeping stays done when the documents fail.
Resultado<ListagemComFuncao> listar_unidades_com_funcao(MemoriaUnidades& memoria, const ListaUnidades& fresca,
                                                        Instante agora, const LerMidias& ler_midias);

}  // namespace zelt
