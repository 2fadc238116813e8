/*
 * Reads, writes and removes the workspace-ativo.json record in the base folder, which names the
 * active studio. Reading returns nothing when the file is absent, unparsable, has a field of the
 * wrong type, or carries an id that fails `uuid_valido`. Writing refuses such an id, then writes
 * the record through a temporary file and syncs the folder. Every read and write goes through the
 * given `Es`.
 */
#include "conta/ativo.hpp"

#include <filesystem>

#include "comum/json.hpp"
#include "plataforma/es.hpp"

namespace zelt {

namespace fs = std::filesystem;

bool uuid_valido(std::string_view t) {
  // Only the length and the character set are checked: any 36 characters from hex digits of either
  // case and hyphens pass, wherever the hyphens stand.
  if (t.size() != 36) return false;
  for (char c : t) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<Ativo> ler_workspace_ativo(Es& es, const std::string& pasta_base) {
  auto bytes = ler_arquivo(es, (fs::path(pasta_base) / "workspace-ativo.json").string());
  if (!bytes) return std::nullopt;
  json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);  // trailing text other than white space fails
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("id");
  if (id == j.end() || !id->is_string()) return std::nullopt;
  Ativo a;
  a.id = id->get<std::string>();
  struct Campo { const char* nome; std::string Ativo::*membro; };
  static constexpr Campo campos[] = {{"nome_zuduvaz", &Ativo::nome_zuduvaz}, {"responsavel", &Ativo::responsavel},
                                     {"atividade", &Ativo::atividade},       {"pais", &Ativo::pais},
                                     {"moeda", &Ativo::moeda},               {"fuso", &Ativo::fuso}};
  // A missing field keeps its empty default, but a present field that is not a string refuses the
  // whole record.
  for (auto& c : campos) {
    auto it = j.find(c.nome);
    if (it == j.end()) continue;
    if (!it->is_string()) return std::nullopt;
    a.*c.membro = it->get<std::string>();
  }
  if (!uuid_valido(a.id)) return std::nullopt;
  auto aqui = j.find("aberto_neste_computador");
  // Only a JSON boolean true counts; a missing key or any other value gives false.
  a.aberto_aqui = aqui != j.end() && aqui->is_boolean() && aqui->get<bool>();
  return a;
}

Status gravar_workspace_ativo(Es& es, const std::string& pasta_base, const Ativo& a) {
  if (!uuid_valido(a.id)) return falha("Estúdio inválido.");
  json_ordenado j;
  j["id"] = a.id;
  j["nome_zuduvaz"] = a.nome_zuduvaz;
  j["responsavel"] = a.responsavel;
  j["atividade"] = a.atividade;
  j["pais"] = a.pais;
  j["moeda"] = a.moeda;
  j["fuso"] = a.fuso;
  // The key is written only when true, matching the read that treats its absence as false.
  if (a.aberto_aqui) j["aberto_neste_computador"] = true;
  // Indented by two spaces; invalid UTF-8 in a field is replaced rather than making the dump
  // throw.
  std::string texto = j.dump(2, ' ', false, json_ordenado::error_handler_t::replace);
  const std::string final = (fs::path(pasta_base) / "workspace-ativo.json").string();
  // Flushed before the rename, and the folder after it: a crash never leaves a half-written record.
  if (auto r = gravar_por_temporario(es, final, final + ".tmp", texto, 0600); !r) return falha(texto_da_falha(r.erro()));
  (void)es.sincronizar_pasta(pasta_base);
  return {};
}

// The removal's result is dropped, so a missing file is not reported.
void apagar_workspace_ativo(Es& es, const std::string& pasta_base) {
  (void)es.remover((fs::path(pasta_base) / "workspace-ativo.json").string());
}

}  // namespace zelt
