/*
 * Keeps a studio's name in a small JSON file in the studio's folder and keeps that file in step
 * with the name the studio's documents give. acompanhar_nome reads the name through
 * nome_dos_documentos and rewrites the file only when ler_nome_local reads something different.
 * When the active-studio record belongs to this studio, reconciliar_ativo then copies the file's
 * name into that record. anotar_nomes_locais reads the same file for each studio of an account's
 * list. Every name read passes through nome_do_estudio, so the file, the documents and the record
 * all apply one bound.
 */
#include "estudio/nome_local.hpp"

#include <cstdio>
#include <filesystem>

#include "banco/documentos.hpp"
#include "banco/id_do_estudio.hpp"
#include "banco/texto_danificado.hpp"
#include "estudio/neste_computador.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// A file over 65536 bytes is refused before it is parsed, whatever it holds.
constexpr std::size_t kTamanhoMaximoArquivo = 64 * 1024;

// A name as the documents or the file hold it, made fit to show; nothing when that leaves nothing.
std::optional<std::string> nome_mostrado(const json& v) {
  // A non-string value (number, null, object) names nothing rather than being converted.
  if (!v.is_string()) return std::nullopt;
  std::string nome = nome_do_estudio(v.get_ref<const std::string&>());
  // A name that cleaning empties counts as absent, so nome_dos_documentos falls through to its
  // next source.
  if (nome.empty()) return std::nullopt;
  return nome;
}

std::optional<std::string> campo_do_documento(sqlite::Conexao& c, std::string_view id, const char* campo) {
  auto doc = ler_documento(c, "sistema", id);
  if (!doc || !*doc) return std::nullopt;  // missing, or damaged: it names nothing
  // A document without the field names nothing, just as a missing document does.
  auto it = (*doc)->find(campo);
  if (it == (*doc)->end()) return std::nullopt;
  return nome_mostrado(*it);
}

}  // namespace

std::string nome_do_estudio(std::string_view bruto) { return texto_para_mostrar(bruto, kNomeMaximo); }

std::optional<std::string> ler_nome_local(Es& es, const std::string& pasta_estudio, std::string_view id) {
  auto bytes = ler_arquivo(es, (fs::path(pasta_estudio) / ARQUIVO_NOME_LOCAL).string());
  if (!bytes || bytes->size() > kTamanhoMaximoArquivo) return std::nullopt;
  LeituraJson l = ler_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!l || !l.valor.is_object()) return std::nullopt;
  auto i = l.valor.find("id");
  // The file must name this very studio: a file copied from another studio's folder, or one whose
  // "id" is not a string, is ignored.
  if (i == l.valor.end() || !i->is_string() || !mesmo_estudio(i->get_ref<const std::string&>(), id)) return std::nullopt;
  auto n = l.valor.find("nome");
  if (n == l.valor.end()) return std::nullopt;
  return nome_mostrado(*n);
}

Status gravar_nome_local(Es& es, const std::string& pasta_estudio, std::string_view id, std::string_view nome) {
  // The name is stored as given; readers clean it through nome_do_estudio when they read it back.
  json_ordenado j;
  j["id"] = std::string(id);
  j["nome"] = std::string(nome);
  const std::string final = (fs::path(pasta_estudio) / ARQUIVO_NOME_LOCAL).string();
  // The content goes to "<final>.tmp" first and then takes the final name, so a reader never sees
  // a half-written file; mode 0600 leaves it to the owner alone.
  if (auto r = gravar_por_temporario(es, final, final + ".tmp", json_texto(j), 0600); !r) return falha(texto_da_falha(r.erro()));
  // Flushing the folder makes the rename itself durable, not just the file's bytes.
  if (auto r = es.sincronizar_pasta(pasta_estudio); !r) return falha(texto_da_falha(r.erro()));
  return {};
}

std::optional<std::string> nome_dos_documentos(sqlite::Conexao& c) {
  // The profile's name wins; the settings' "zuduvaz" is read only when the profile gives no name.
  if (auto n = campo_do_documento(c, "workspace", "nome")) return n;
  return campo_do_documento(c, "ajustes", "zuduvaz");
}

void reconciliar_ativo(Es& es, const std::string& pasta_base, Ativo& ativo) {
  auto pasta = pasta_do_estudio(pasta_base, ativo.id);
  if (!pasta) return;
  auto nome = ler_nome_local(es, *pasta, ativo.id);
  // Nothing in the file, or the record already matches: the record is left untouched.
  if (!nome || *nome == ativo.nome_zuduvaz) return;
  ativo.nome_zuduvaz = *nome;
  // The in-memory record keeps the new name even when writing it fails.
  if (auto r = gravar_workspace_ativo(es, pasta_base, ativo); !r)
    std::fprintf(stderr, "[comercial] nome do estúdio no registro ativo: %s\n", r.erro().c_str());
}

void acompanhar_nome(Es& es, sqlite::Conexao& c, const std::string& pasta_base, const std::string& pasta_estudio) {
  // The id is the folder's last component, e.g. ".../<uuid>" gives the uuid; a path ending in "/"
  // has an empty last component, fails uuid_valido, and nothing is kept.
  const std::string id = fs::path(pasta_estudio).filename().string();
  if (!uuid_valido(id)) return;
  auto nome = nome_dos_documentos(c);
  if (!nome) return;
  // A missing or unreadable file reads as nothing, compares unequal, and is rewritten; an
  // unchanged name costs no write.
  if (ler_nome_local(es, pasta_estudio, id) != nome) {
    if (auto r = gravar_nome_local(es, pasta_estudio, id, *nome); !r) {
      std::fprintf(stderr, "[comercial] nome do estúdio (%s): %s\n", ARQUIVO_NOME_LOCAL, r.erro().c_str());
      // Stopping here keeps the record from being reconciled against a file that was not updated.
      return;
    }
  }
  auto ativo = ler_workspace_ativo(es, pasta_base);
  // reconciliar_ativo reads back the file just written, so the record gets the cleaned name.
  if (ativo && mesmo_estudio(ativo->id, id)) reconciliar_ativo(es, pasta_base, *ativo);
}

void anotar_nomes_locais(Es& es, const std::string& pasta_base, json& workspaces) {
  if (!workspaces.is_array() || pasta_base.empty()) return;
  for (json& w : workspaces) {
    if (!w.is_object()) continue;
    auto i = w.find("id");
    if (i == w.end() || !i->is_string()) continue;
    auto pasta = pasta_do_estudio(pasta_base, i->get_ref<const std::string&>());
    if (!pasta) continue;
    auto nome = ler_nome_local(es, *pasta, i->get_ref<const std::string&>());
    auto conta = w.find("nome_zuduvaz");
    // The name is added only when the account's name is absent, not a string, or different:
    // account "Estúdio A" with file "Estúdio B" gets nome_local "Estúdio B"; equal names add
    // nothing.
    if (nome && !(conta != w.end() && conta->is_string() && conta->get_ref<const std::string&>() == *nome)) w["nome_local"] = *nome;
  }
}

}  // namespace zelt
