/*
 * Reads and updates this computer's list of opened studios and the active-studio record's mark.
 * ler_lista turns the file into a Lista: an absent file gives an empty list; otherwise it gives
 * the object, or the reason it does not read. nomeia matches ids without regard to letter case and
 * ignores entries that are not valid UUIDs. Adding a studio reads the list, checks for the id,
 * appends the id in lower case, removes leftover temporaries and then replaces the file; a list
 * that does not read is never rewritten. The record's mark is written whatever happened to the
 * list, and a failure of the list is reported first.
 */
#include "estudio/neste_computador.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "comum/bytes.hpp"
#include "comum/json.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Far above any real list (an id takes 39 bytes in it), small enough to read at every start.
constexpr off_t kTamanhoMaximo = 1 << 20;

// Lower-cases ASCII letters only, so "AB-c" becomes "ab-c" and every other byte stays as it is;
// this makes an id compare and store the same whatever its case.
std::string em_minusculas(std::string_view id) {
  std::string s(id);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string caminho_da_lista(const std::string& pasta_base) {
  return (fs::path(pasta_base) / ARQUIVO_ESTUDIOS_ABERTOS).string();
}

// The list as read: absent (no file, an empty list), the object that reads, or why it does not.
struct Lista {
  json valor;            // {"estudios": [...]} and whatever else it held, when it reads
  std::string ilegivel;  // why it does not read; empty when it reads or is absent
};

Lista ler_lista(Es& es, const std::string& pasta_base) {
  const std::string caminho = caminho_da_lista(pasta_base);
  auto nao_le = [&](const std::string& porque) { return Lista{json(), caminho + ": " + porque}; };
  auto st = es.metadados(caminho, true);
  if (!st) {
    // Only nothing at all under the name is no list; a link that leads nowhere is something.
    if (st.erro().numero == ENOENT && !existe(es, caminho)) return Lista{json{{"estudios", json::array()}}, {}};
    return nao_le(texto_da_falha(st.erro()));
  }
  if (!S_ISREG(st->st_mode)) return nao_le("não é um arquivo");
  if (st->st_size > kTamanhoMaximo)
    return nao_le("tem " + texto_de_bytes(static_cast<std::uint64_t>(st->st_size)) + ", mais do que uma lista de estúdios chega a ter");
  auto bytes = ler_arquivo(es, caminho);
  if (!bytes) return nao_le(texto_da_falha(bytes.erro()));
  // The size is checked again after the read because the file may have grown between the metadata
  // call and the read.
  if (bytes->size() > static_cast<std::size_t>(kTamanhoMaximo)) return nao_le("cresceu enquanto era lida");
  LeituraJson l = ler_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!l || !l.valor.is_object()) return nao_le("não é uma lista de estúdios");
  auto lista = l.valor.find("estudios");
  // Any other keys of the object stay in valor, so a rewrite keeps them.
  if (lista == l.valor.end() || !lista->is_array()) return nao_le("não é uma lista de estúdios");
  return Lista{std::move(l.valor), {}};
}

bool nomeia(const json& lista, std::string_view id) {
  for (const json& e : lista.at("estudios"))
    if (e.is_string() && uuid_valido(e.get_ref<const std::string&>()) && em_minusculas(e.get_ref<const std::string&>()) == em_minusculas(id))
      return true;
  return false;
}

// What earlier writes of the list left when they were interrupted before their rename.
void remover_temporarios(Es& es, const std::string& pasta_base) {
  auto nomes = es.listar_pasta(pasta_base);
  if (!nomes) return;
  const std::string prefixo = std::string(ARQUIVO_ESTUDIOS_ABERTOS) + ".tmp";
  for (const std::string& nome : nomes->nomes) {
    if (!nome.starts_with(prefixo)) continue;
    const std::string caminho = (fs::path(pasta_base) / nome).string();
    if (auto st = es.metadados(caminho, false); st && S_ISREG(st->st_mode)) (void)es.remover(caminho);
  }
}

Status acrescentar_na_lista(Es& es, const std::string& pasta_base, std::string_view id) {
  Lista lista = ler_lista(es, pasta_base);
  if (!lista.ilegivel.empty())
    return falha("a lista não pôde ser lida (" + lista.ilegivel + "); ela fica como está, sem este estúdio");
  // An id already named, in any letter case, leaves the file untouched, so repeated openings never
  // add it twice.
  if (nomeia(lista.valor, id)) return {};
  lista.valor["estudios"].push_back(em_minusculas(id));
  // Only regular files named like the list plus ".tmp" are removed, and this happens before this
  // write creates its own temporary.
  remover_temporarios(es, pasta_base);
  if (auto r = gravar_substituindo(es, caminho_da_lista(pasta_base), json_texto(lista.valor), 0600); !r)
    return falha(texto_da_falha(r.erro()));
  return {};
}

Status marcar_o_registro(Es& es, const std::string& pasta_base, std::string_view id) {
  auto ativo = ler_workspace_ativo(es, pasta_base);
  // Nothing is written when there is no record, when the record names another studio, or when it
  // is already marked.
  if (!ativo || em_minusculas(ativo->id) != em_minusculas(id) || ativo->aberto_aqui) return {};
  ativo->aberto_aqui = true;
  return gravar_workspace_ativo(es, pasta_base, *ativo);
}

}  // namespace

std::optional<std::string> pasta_do_estudio(const std::string& pasta_base, const std::string& id) {
  // A mixed-case id and its lower-case form give the same folder.
  if (!uuid_valido(id)) return std::nullopt;
  return (fs::path(pasta_base) / "workspaces" / em_minusculas(id)).string();
}

AberturaAqui aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id) {
  if (!uuid_valido(id)) return {};
  Lista lista = ler_lista(es, pasta_base);
  if (!lista.ilegivel.empty()) return {AberturaAqui::incerto, std::move(lista.ilegivel)};
  return {nomeia(lista.valor, id) ? AberturaAqui::sim : AberturaAqui::nao, {}};
}

AberturaAqui aberto_neste_computador(Es& es, const std::string& pasta_base, const Ativo& ativo) {
  // The record's own mark answers sim without reading the list; otherwise the list decides.
  if (ativo.aberto_aqui && uuid_valido(ativo.id)) return {AberturaAqui::sim, {}};
  return aberto_neste_computador(es, pasta_base, std::string_view(ativo.id));
}

Status lembrar_aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id) {
  if (!uuid_valido(id)) return falha("Estúdio inválido.");
  Status lista = acrescentar_na_lista(es, pasta_base, id);
  // Both steps run before either result is checked, so the mark is written even when the list
  // fails; the list's failure is returned first.
  Status marca = marcar_o_registro(es, pasta_base, id);
  if (!lista) return lista;
  if (!marca) return falha("registro do estúdio ativo: " + marca.erro());
  return {};
}

std::string texto_da_pasta_ausente(const std::string& pasta, bool existe, const AberturaAqui& aqui) {
  std::string t = existe ? "A pasta do estúdio em " + pasta + " está vazia."
                         : "A pasta do estúdio não foi encontrada em " + pasta + ".";
  // Only incerto adds to the text; sim and nao give the plain message.
  if (aqui.resposta == AberturaAqui::incerto)
    t += " A lista dos estúdios já abertos neste computador não pôde ser lida (" + aqui.ilegivel + ") e pode incluir este.";
  return t;
}

}  // namespace zelt
