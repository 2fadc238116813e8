// The drive record `midias/<drive id>` of the studio database (`MidiaLembrada`): what the studio
// remembers of a drive (its nickname, the role the user chose, the destination folder to remember).
// This module alone reads and writes those documents; everyone else asks it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "banco/banco.hpp"
#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

// One document of the collection "midias": apelido, funcao, pasta_lembrada, nome_volume…
struct DocumentoMidia {
  std::string id;  // the drive id
  json valor;
};
using DocumentosMidias = std::vector<DocumentoMidia>;  // in id order, as the document store lists them

// Lists the "midias" collection of the studio database, or gives the text of why it cannot.
using LerMidias = std::function<Resultado<DocumentosMidias>()>;

// Every "midias" document. A poisoned lock ("Banco travado por um erro anterior.") and the document
// store's errors come back as their texts.
Resultado<DocumentosMidias> ler_midias(BancoZuduvaz& banco);

const DocumentoMidia* documento_da_unidade(const std::string& id, const DocumentosMidias& midias);

// The document's `apelido` when it is a text not blank after trimming, as written; else nothing.
std::optional<std::string> apelido_da_unidade(const std::string& id, const DocumentosMidias& midias);

// The media folder name the destinations hold for a drive: its nickname (as above), else its volume
// name; made safe as a folder name.
std::string apelido_da_midia(const Unidade& unidade, const DocumentosMidias& midias);

// The document's `pasta_lembrada.relativo` as it is stored, when it is a text.
std::optional<std::string> relativo_lembrado(const std::string& id, const DocumentosMidias& midias);

// The drive's mount point joined with its remembered relative folder; not checked on disk.
std::optional<std::string> pasta_lembrada_da_unidade(const Unidade& u, const DocumentosMidias& midias);

// Writes the nickname into midias/<id> (an absent document starts empty; one that is not an object is
// written back unchanged, for the store to refuse).
Status lembrar_apelido(BancoZuduvaz& banco, const std::string& id, const std::string& apelido);

// Remembers `relativo` as the drive's destination folder (`pasta_lembrada` with the time), or forgets
// it when nothing is given. An absent document starts as {"nome_volume": nome_volume}; one that is
// not an object is refused: "Documento da mídia inválido.".
Status lembrar_pasta(BancoZuduvaz& banco, const std::string& id, const std::string& nome_volume,
                     const std::optional<std::string>& relativo);

}  // namespace zelt
