/*
 * Reads and writes the per-drive documents of the "midias" collection and answers lookups on a
 * list already read. Readers take a DocumentosMidias snapshot from ler_midias and search it by
 * drive id. Writers lock the database, read the current document, change one key and write it back
 * under the same lock, so the document's other keys survive.
 */
#include "unidades/midias.hpp"

#include <iostream>

#include "banco/documentos.hpp"
#include "comum/tempo.hpp"
#include "unidades/nomes.hpp"
#include "unidades/texto.hpp"

namespace zelt {

// A drive's memory that cannot be read (a damaged stored text) counts as none: the drive is listed
// under its own name and roles, the document stays stored as it is for the studio's notice, and every
// other drive keeps its memory.
Resultado<DocumentosMidias> ler_midias(BancoZuduvaz& banco) {
  auto lista = banco.com_conexao([](sqlite::Conexao& c) {
    return listar_colecao(c, "midias", [](std::string_view id, const std::string& erro) {
      // Each document that cannot be read is logged to stderr with its id and error.
      std::cerr << "unidades: a memória da unidade " << id << " não pôde ser lida e ficou de lado: " << erro << "\n";
    });
  });
  if (!lista) return falha(lista.erro());
  DocumentosMidias r;
  for (auto& d : lista.valor()) r.push_back({std::move(d.id), std::move(d.dados)});
  return r;
}

// Linear search that returns the first document with this id, or null when there is none.
const DocumentoMidia* documento_da_unidade(const std::string& id, const DocumentosMidias& midias) {
  for (const auto& d : midias)
    if (d.id == id) return &d;
  return nullptr;
}

std::optional<std::string> apelido_da_unidade(const std::string& id, const DocumentosMidias& midias) {
  const DocumentoMidia* doc = documento_da_unidade(id, midias);
  // A document that is missing or not an object yields no nickname, so callers fall back to the
  // volume name.
  if (doc == nullptr || !doc->valor.is_object()) return std::nullopt;
  auto it = doc->valor.find("apelido");
  if (it == doc->valor.end() || !it->is_string()) return std::nullopt;
  const std::string& v = it->get_ref<const std::string&>();
  // Blankness is judged on the trimmed text, but the value is returned untrimmed.
  if (aparar_unicode(v).empty()) return std::nullopt;
  return v;
}

std::string apelido_da_midia(const Unidade& unidade, const DocumentosMidias& midias) {
  // Uses the nickname, else the volume name, then passes it through nome_de_pasta_seguro so the
  // result can serve as a folder name.
  return nome_de_pasta_seguro(apelido_da_unidade(unidade.id, midias).value_or(unidade.nome_volume));
}

std::optional<std::string> relativo_lembrado(const std::string& id, const DocumentosMidias& midias) {
  const DocumentoMidia* d = documento_da_unidade(id, midias);
  if (d == nullptr || !d->valor.is_object()) return std::nullopt;
  auto p = d->valor.find("pasta_lembrada");
  if (p == d->valor.end() || !p->is_object()) return std::nullopt;
  auto rel = p->find("relativo");
  if (rel == p->end() || !rel->is_string()) return std::nullopt;
  return rel->get<std::string>();
}

std::optional<std::string> pasta_lembrada_da_unidade(const Unidade& u, const DocumentosMidias& midias) {
  auto rel = relativo_lembrado(u.id, midias);
  if (!rel) return std::nullopt;
  // The stored relative path is joined with the current mount point, so a drive mounted elsewhere
  // still finds its folder. juntar_na_unidade turns down unusable relative paths.
  return juntar_na_unidade(u.montagem, *rel);
}

Status lembrar_apelido(BancoZuduvaz& banco, const std::string& id, const std::string& apelido) {
  // Holding the lock from the read through the write keeps another writer from changing the
  // document in between and losing that change.
  auto guarda = banco.travar();
  if (!guarda) return falha(guarda.erro());
  auto lido = ler_documento(guarda->conexao(), "midias", id);
  if (!lido) return falha(lido.erro());
  json doc = lido->has_value() ? **lido : json::object();
  // A document that is not an object is left as read, so no nickname is set in it.
  if (doc.is_object()) doc["apelido"] = apelido;
  return gravar_documento(guarda->conexao(), "midias", id, doc);
}

Status lembrar_pasta(BancoZuduvaz& banco, const std::string& id, const std::string& nome_volume,
                     const std::optional<std::string>& relativo) {
  auto guarda = banco.travar();
  if (!guarda) return falha(guarda.erro());
  auto lido = ler_documento(guarda->conexao(), "midias", id);
  if (!lido) return falha(lido.erro());
  json doc;
  if (!lido->has_value()) {
    doc = json{{"nome_volume", nome_volume}};
  } else if (!(*lido)->is_object()) {
    return falha(std::string("Documento da mídia inválido."));
  } else {
    doc = **lido;
  }
  if (relativo)
    doc["pasta_lembrada"] = json{{"relativo", *relativo}, {"em", agora_rfc3339()}};
  else
    doc.erase("pasta_lembrada");
  return gravar_documento(guarda->conexao(), "midias", id, doc);
}

}  // namespace zelt
