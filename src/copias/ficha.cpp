/*
 * Turns a copy's Ficha into its JSON sidecar and back, writes the sidecar beside the copy, and
 * lists the copies a folder holds. ler_ficha accepts only an object carrying each of the eleven
 * members exactly once with the expected types. listar_copias keeps a sidecar only when its name
 * is a copy name plus ".json", the copy file can be examined and the sidecar's own arquivo names
 * that copy, then orders the result newest first.
 */
#include "copias/ficha.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <set>

#include "banco/erros.hpp"
#include "copias/hora.hpp"

namespace zelt {

namespace fs = std::filesystem;

std::string_view texto_do_motivo(MotivoCopia m) {
  switch (m) {
    case MotivoCopia::abertura: return "abertura";
    case MotivoCopia::automatica: return "automatica";
    case MotivoCopia::antes_atualizacao: return "antes-atualizacao";
    case MotivoCopia::antes_importacao: return "antes-importacao";
    case MotivoCopia::antes_restauracao: return "antes-restauracao";
    case MotivoCopia::manual: return "manual";
  }
  // Reached only for a value outside the enumeration's six cases.
  return "";
}

json_ordenado ficha_para_json(const Ficha& f) {
  json_ordenado j = json_ordenado::object();
  j["arquivo"] = f.arquivo;
  j["motivo"] = f.motivo;
  j["criado"] = f.criado;
  j["tamanho"] = f.tamanho;
  j["sha256"] = f.sha256;
  j["contador"] = f.contador;
  j["documentos"] = f.documentos;
  j["arquivos"] = f.arquivos;
  j["versao_esquema"] = f.versao_esquema;
  j["conferida"] = f.conferida;
  j["versao_app"] = f.versao_app;
  return j;
}

std::string texto_da_ficha(const Ficha& f) {
  // Indented by two spaces; invalid UTF-8 in a text is replaced rather than making dump throw.
  return ficha_para_json(f).dump(2, ' ', false, json_ordenado::error_handler_t::replace);
}

namespace {

// The eleven members every sidecar must carry, the same ones ficha_para_json writes.
constexpr const char* kMembros[] = {"arquivo", "motivo", "criado", "tamanho", "sha256", "contador",
                                    "documentos", "arquivos", "versao_esquema", "conferida", "versao_app"};

// at throws for a missing member, so callers check contains for every member first.
bool texto(const json& j, const char* k, std::string& destino) {
  const json& v = j.at(k);
  if (!v.is_string()) return false;
  destino = v.get<std::string>();
  return true;
}

// An unsigned value above INT64_MAX is refused: 9223372036854775808 fails, 9223372036854775807
// passes. Negative numbers arrive as signed integers and are accepted.
bool inteiro(const json& j, const char* k, std::int64_t& destino) {
  const json& v = j.at(k);
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    destino = static_cast<std::int64_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  destino = v.get<std::int64_t>();
  return true;
}

}  // namespace

std::optional<Ficha> ler_ficha(std::string_view entrada) {
  if (json_fundo_demais(entrada)) return std::nullopt;
  // Members of the top-level object seen so far; a repeated one of the eleven refuses the sidecar.
  std::set<std::string> vistos;
  bool repetido = false;
  // With exceptions off, malformed text yields a discarded value, which is not an object and is
  // refused below. The callback keeps every value; it only notes a repeated known member at depth
  // 1, the top-level object's keys, because the parser itself would silently keep one of the
  // duplicates. Unknown members are allowed and may repeat.
  json j = json::parse(
      entrada,
      [&](int profundidade, json::parse_event_t evento, json& valor) {
        if (evento == json::parse_event_t::key && profundidade == 1) {
          const auto& k = valor.get_ref<const std::string&>();
          if (std::find(std::begin(kMembros), std::end(kMembros), k) != std::end(kMembros) && !vistos.insert(k).second)
            repetido = true;
        }
        return true;
      },
      false);
  if (repetido || !j.is_object()) return std::nullopt;
  for (const char* k : kMembros)
    if (!j.contains(k)) return std::nullopt;
  Ficha f;
  if (!texto(j, "arquivo", f.arquivo) || !texto(j, "motivo", f.motivo) || !texto(j, "criado", f.criado) ||
      !texto(j, "sha256", f.sha256) || !texto(j, "versao_app", f.versao_app))
    return std::nullopt;
  // The size must be a non-negative integer; a negative or fractional tamanho refuses the sidecar.
  if (!j["tamanho"].is_number_unsigned()) return std::nullopt;
  f.tamanho = j["tamanho"].get<std::uint64_t>();
  if (!inteiro(j, "contador", f.contador) || !inteiro(j, "documentos", f.documentos) ||
      !inteiro(j, "arquivos", f.arquivos) || !inteiro(j, "versao_esquema", f.versao_esquema))
    return std::nullopt;
  if (!j["conferida"].is_boolean()) return std::nullopt;
  f.conferida = j["conferida"].get<bool>();
  return f;
}

bool e_arquivo_de_copia(std::string_view nome) {
  constexpr std::string_view inicio = "dados-", fim = ".sqlite";
  // The name must be longer than "dados-" plus ".sqlite" (13 characters), so the middle is never
  // empty. The middle may hold only ASCII letters, digits and hyphens: "dados-x.sqlite" passes,
  // while "dados-.sqlite" and "dados-a_b.sqlite" fail.
  if (nome.size() <= inicio.size() + fim.size() || !nome.starts_with(inicio) || !nome.ends_with(fim)) return false;
  std::string_view meio = nome.substr(inicio.size(), nome.size() - inicio.size() - fim.size());
  return std::all_of(meio.begin(), meio.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Status gravar_ficha(Es& es, const std::string& pasta, const Ficha& f) {
  const std::string final = (fs::path(pasta) / (f.arquivo + ".json")).string();
  // Any failure of the temporary write is reported in the words of a file error; a failed folder
  // sync afterwards is ignored.
  if (auto r = gravar_por_temporario(es, final, final + ".part", texto_da_ficha(f)); !r)
    return falha(erro_de_arquivo(texto_da_falha(r.erro())));
  (void)es.sincronizar_pasta(pasta);
  return {};
}

std::vector<Ficha> listar_copias(Es& es, const std::string& pasta) {
  std::vector<Ficha> fichas;
  auto lista = es.listar_pasta(pasta);
  if (!lista) return fichas;
  for (const std::string& nome : lista->nomes) {
    if (!nome.ends_with(".json")) continue;
    // Drops the five characters of ".json", so "dados-x.sqlite.json" yields the copy name
    // "dados-x.sqlite".
    const std::string copia = nome.substr(0, nome.size() - 5);
    if (!e_arquivo_de_copia(copia)) continue;
    if (!es.metadados((fs::path(pasta) / copia).string(), true)) continue;
    auto conteudo = ler_arquivo(es, (fs::path(pasta) / nome).string());
    if (!conteudo) continue;
    auto ficha = ler_ficha(std::string_view(reinterpret_cast<const char*>(conteudo->data()), conteudo->size()));
    // A sidecar whose arquivo names another copy is skipped, as is any unreadable or invalid one.
    if (!ficha || ficha->arquivo != copia) continue;
    fichas.push_back(std::move(*ficha));
  }
  // The instant with its fraction, so that two copies made within one second (at the opening and by
  // hand) list the later first; unparsable times sort after every parsable one.
  auto chave = [](const Ficha& f) -> std::optional<Instante> {
    auto m = ler_rfc3339(f.criado);
    if (!m) return std::nullopt;
    return m->instante;
  };
  std::vector<std::pair<std::optional<Instante>, Ficha>> ordenadas;
  ordenadas.reserve(fichas.size());
  for (auto& f : fichas) ordenadas.emplace_back(chave(f), std::move(f));
  // Both times parsed: later first. A parsed time comes before an unparsed one, and two unparsed
  // ones compare equal, so stable_sort leaves them in the folder listing's order.
  std::stable_sort(ordenadas.begin(), ordenadas.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first > *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  fichas.clear();
  for (auto& [k, f] : ordenadas) fichas.push_back(std::move(f));
  return fichas;
}

}  // namespace zelt
