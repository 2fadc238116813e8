// The map of a job's copies that the job state counts with (internal to the backup engine).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "motor/diario.hpp"

namespace zelt::motor {

// Per copy row of a job, by rowid: its medium and its file's size. Copy rows are written only when the
// job is created, never deleted, and file sizes never change; the journal is never vacuumed, so rowids
// stay. The map is therefore read once per job; a copy row missing from it makes it be read again.
struct MapaDeCopias {
  struct Copia {
    std::int32_t origem = -1;  // index in `origens`; -1: no such row
    std::int64_t bytes = -1;   // -1: no file row, the copy drops out of the counts joined with the files
  };
  std::vector<std::string> origens;
  // Rows of one job are written in one transaction, so their rowids are dense: indexed from `base`.
  std::int64_t base = 0;
  std::vector<Copia> densas;
  std::unordered_map<std::int64_t, Copia> esparsas;  // when they are not
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> arquivos;  // origem_id → (files, bytes)

  // Takes the copies read as (rowid, copy).
  void preencher(std::vector<std::pair<std::int64_t, Copia>>& lidas);

  const Copia* achar(std::int64_t rowid) const {
    if (!densas.empty()) {
      if (rowid < base || rowid - base >= static_cast<std::int64_t>(densas.size())) return nullptr;
      const Copia& c = densas[static_cast<std::size_t>(rowid - base)];
      return c.origem < 0 ? nullptr : &c;
    }
    auto it = esparsas.find(rowid);
    return it == esparsas.end() ? nullptr : &it->second;
  }
};

// Keeps the map of job `id` with the connection; call only inside `com_conexao`.
void guardar_mapa_de_copias(Diario& diario, const std::string& id, std::shared_ptr<MapaDeCopias> mapa);

}  // namespace zelt::motor
