// What the program remembers about drives on top of a fresh listing: drives seen earlier in the run
// stay listed for five minutes after they go away, drives the program ejected are marked, and a role
// the user chose (document midias/<id>) overrides the automatic one. Also the extra facts the drive
// list gives the pages per drive: nickname, backup state, remembered destination folder.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "motor/diario.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

// One document of the collection "midias" (`MidiaLembrada`): apelido, funcao, pasta_lembrada…
struct DocumentoMidia {
  std::string id;  // the drive id
  json valor;
};
using DocumentosMidias = std::vector<DocumentoMidia>;  // in id order, as the document store lists them

// Lists the "midias" collection of the studio database, or gives the text of why it cannot.
using LerMidias = std::function<Resultado<DocumentosMidias>()>;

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

MemoriaUnidades& memoria_unidades();

inline constexpr int SEGUNDOS_LEMBRADA = 300;

// The role of each drive's document when it is a role the drive may take and not the automatic one.
void aplicar_funcoes(ListaUnidades& lista, const DocumentosMidias& midias);

// Merge, then the documents, then the roles. The bookkeeping stays done when the documents fail.
Resultado<ListagemComFuncao> listar_unidades_com_funcao(MemoriaUnidades& memoria, const ListaUnidades& fresca,
                                                        Instante agora, const LerMidias& ler_midias);
// With listar_volumes(), the process-wide memory and the clock.
Resultado<ListagemComFuncao> listar_unidades_com_funcao(const LerMidias& ler_midias);

const DocumentoMidia* documento_da_unidade(const std::string& id, const DocumentosMidias& midias);

// The drive's mount point joined with its document's pasta_lembrada.relativo; not checked on disk.
std::optional<std::string> pasta_lembrada_da_unidade(const Unidade& u, const DocumentosMidias& midias);

// The journal the drive queries use: the one the drive-list and eject commands opened in this run.
void usar_diario_nas_unidades(std::shared_ptr<motor::Diario> diario);

// The sentence saying that the drive's newest backup as a source is not yet validated, or nothing
// (also nothing when no journal was opened, its lock is poisoned or a query fails).
std::optional<std::string> backup_pendente_da_unidade(const std::string& id);
// The drive's newest backup as a source (a dismissed job counts) has every copy verified.
bool backup_validado_da_unidade(const std::string& id);

// A drive of the list as the pages receive it: the record and the extra facts.
struct UnidadeDaPagina {
  json apelido;  // the document's value as it is, null when absent
  bool backup_validado = false;
  std::optional<std::string> backup_pendente;
  std::optional<std::string> pasta_lembrada;  // only when it is a folder now
};
std::vector<UnidadeDaPagina> detalhes_para_pagina(const ListagemComFuncao& l);

}  // namespace zelt
