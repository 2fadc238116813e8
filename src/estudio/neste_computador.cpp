#include "estudio/neste_computador.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "comum/json.hpp"
#include "conta/ativo.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Far above any real list (an id takes 39 bytes in it), small enough to read at every start.
constexpr off_t kTamanhoMaximo = 1 << 20;

std::string em_minusculas(std::string_view id) {
  std::string s(id);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string caminho_da_lista(const std::string& pasta_base) {
  return (fs::path(pasta_base) / ARQUIVO_ESTUDIOS_ABERTOS).string();
}

// The studio ids the list holds, in lower case, once each and in its order.
std::vector<std::string> ler_lista(Es& es, const std::string& pasta_base) {
  std::vector<std::string> ids;
  const std::string caminho = caminho_da_lista(pasta_base);
  auto st = es.metadados(caminho, true);
  if (!st || !S_ISREG(st->st_mode) || st->st_size > kTamanhoMaximo) return ids;
  auto bytes = ler_arquivo(es, caminho);
  if (!bytes || bytes->size() > static_cast<std::size_t>(kTamanhoMaximo)) return ids;
  LeituraJson l = ler_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!l || !l.valor.is_object()) return ids;
  auto lista = l.valor.find("estudios");
  if (lista == l.valor.end() || !lista->is_array()) return ids;
  for (const json& e : *lista) {
    if (!e.is_string() || !uuid_valido(e.get_ref<const std::string&>())) continue;
    std::string id = em_minusculas(e.get_ref<const std::string&>());
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace

std::optional<std::string> pasta_do_estudio(const std::string& pasta_base, const std::string& id) {
  if (!uuid_valido(id)) return std::nullopt;
  return (fs::path(pasta_base) / "workspaces" / em_minusculas(id)).string();
}

bool aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id) {
  if (!uuid_valido(id)) return false;
  auto ids = ler_lista(es, pasta_base);
  return std::find(ids.begin(), ids.end(), em_minusculas(id)) != ids.end();
}

Status lembrar_aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id) {
  if (!uuid_valido(id)) return falha("Estúdio inválido.");
  auto ids = ler_lista(es, pasta_base);
  const std::string este = em_minusculas(id);
  if (std::find(ids.begin(), ids.end(), este) != ids.end()) return {};
  ids.push_back(este);
  json_ordenado j;
  j["estudios"] = ids;
  const std::string final = caminho_da_lista(pasta_base);
  if (auto r = gravar_por_temporario(es, final, final + ".tmp", json_texto(j), 0600); !r) return falha(texto_da_falha(r.erro()));
  if (auto r = es.sincronizar_pasta(pasta_base); !r) return falha(texto_da_falha(r.erro()));
  return {};
}

std::string texto_da_pasta_ausente(const std::string& pasta, bool existe) {
  return existe ? "A pasta do estúdio em " + pasta + " está vazia."
                : "A pasta do estúdio não foi encontrada em " + pasta + ".";
}

}  // namespace zelt
