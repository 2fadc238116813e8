// The document store: JSON objects addressed by (colecao, id) in the table documentos.
//
// Paths are texts of 1 to 512 bytes without "/". Values are JSON objects stored as compact text with
// object members in ascending byte order of their keys at every depth; integers within the signed
// or unsigned 64-bit range keep their exact value, other numbers are doubles. Each write raises
// `versao` by one (1 for the first), keeps `criado` and sets `atualizado` to the local time.
//
// The caller holds the BancoZuduvaz lock and passes its connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

inline constexpr std::size_t TAMANHO_MAXIMO_CAMINHO = 512;  // bytes of UTF-8, for colecao and for id

// "Caminho inválido: {colecao}/{id}" when either part is empty, holds "/" or exceeds 512 bytes.
Status validar_caminho(std::string_view colecao, std::string_view id);

// The value, or nothing when no such document exists.
Resultado<std::optional<json>> ler_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id);

// Inserts or updates in one statement (one row change for the counter). The value must be an object.
// A stored text that does not read as a JSON object (damaged, or JSON of another kind) is never
// written over: it stays as it is, set aside, until it is removed or a safety copy is restored.
Status gravar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id, const json& valor);

// A compare-and-write: the value is written only over the version the caller read, `versao_lida`
// (0: only where no document is stored), in one statement, so a write of another connection between
// the caller's read and this write is never replaced. The same checks and refusals as gravar_documento.
// `gravado` says whether it was written; `versao` is then the new version, else the stored one (0 when
// none is stored) and `atual` the stored value, for the caller to merge its change onto.
struct GravacaoNaVersao {
  bool gravado = false;
  std::int64_t versao = 0;
  std::optional<json> atual;
};
Resultado<GravacaoNaVersao> gravar_documento_na_versao(sqlite::Conexao& c, std::string_view colecao,
                                                       std::string_view id, const json& valor,
                                                       std::int64_t versao_lida);

// Several documents written in one step, each over the version its caller read: one BEGIN IMMEDIATE
// transaction that writes all of them or none. `gravado` says whether all were written; `versoes`
// then holds each one's new version, in the order given. When one or more moved on, nothing is
// written and `movidos` names each of those (its index in the order given, its stored version, 0
// when none is stored, and its stored value) for the caller to merge onto. A failure (a path, a
// value, a damaged document, the same document twice) writes nothing either.
struct DocumentoNaVersao {
  std::string colecao;
  std::string id;
  json valor;
  std::int64_t versao_lida = 0;
};
struct DocumentoMovido {
  std::size_t indice = 0;
  std::int64_t versao = 0;
  std::optional<json> atual;
};
struct GravacaoDeVarios {
  bool gravado = false;
  std::vector<std::int64_t> versoes;
  std::vector<DocumentoMovido> movidos;
};
Resultado<GravacaoDeVarios> gravar_documentos_na_versao(sqlite::Conexao& c, const std::vector<DocumentoNaVersao>& docs);

// Whether a document is stored at that path, whatever its stored text holds.
Resultado<bool> existe_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id);

// Deletes the document if it exists; deleting nothing is not an error.
Status apagar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id);

struct DocumentoListado {
  std::string id;
  json dados;
};

// Every document of the collection in byte order of the ids. The whole listing fails on the first
// stored text that does not read as a JSON object, unless `ao_ilegivel` is given: then that document is left out of
// the listing (and stays stored as it is), `ao_ilegivel` is told its id and the store's text, and the
// listing goes on.
using AoIlegivel = std::function<void(std::string_view id, const std::string& erro)>;
Resultado<std::vector<DocumentoListado>> listar_colecao(sqlite::Conexao& c, std::string_view colecao,
                                                        const AoIlegivel& ao_ilegivel = nullptr);

// The same two reads for replies that pass the stored texts on unchanged: each stored text is
// copied once, from the database straight into the caller's buffer `saida`, and checked there by
// the JSON reader at memory speed (same acceptance and error texts as the reads above) without
// building a value.

// Appends the document's stored text to `saida`; false, with `saida` as it was, when no such
// document exists.
Resultado<bool> anexar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id,
                                 std::string& saida);

// For each document of the collection in id order: `antes(cabeca, id, versao)` writes what goes before its
// text into `cabeca` (empty at each call), then that and the stored text are appended to `saida`.
// A stored text that does not read as a JSON object fails the listing with the store's text, unless
// `no_lugar_do_ilegivel` is given: then the text is taken back out of `saida`, that function appends
// what stands in its place (given the document's id, the store's text of the failure and the stored
// bytes as they are), and the listing goes on.
// A large listing's size is remembered with the connection so that the next listing of the
// collection is reserved at once.
// On failure `saida` holds part of a listing.
using NoLugarDoIlegivel =
    std::function<void(std::string& saida, std::string_view id, const std::string& erro, std::string_view guardado)>;
using AntesDoTexto = std::function<void(std::string& cabeca, std::string_view id, std::int64_t versao)>;
Status anexar_colecao(sqlite::Conexao& c, std::string_view colecao, std::string& saida, const AntesDoTexto& antes,
                      const NoLugarDoIlegivel& no_lugar_do_ilegivel = nullptr);

}  // namespace zelt
