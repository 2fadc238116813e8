// The backup journal (jornal-backup.sqlite): the crash-safe record of every media backup job of the
// open studio. This module owns the file, its schema, its one connection (`Diario`), the job and copy
// states, and the small readers and writers that several parts of the backup share. Besides the job's
// own tables, `colocacoes` records per copy which file the job itself moved under the final name
// (device, inode, size, modification time): the only file a later attempt of that copy may replace.
//
// Lock discipline: every operation takes the connection's lock, runs its statements and releases it
// before doing anything else. No file-system work happens under it, except job creation, which holds
// it for its whole transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"

namespace zelt::motor {

inline constexpr const char* TEXTO_DIARIO_TRAVADO = "Diário travado por um erro anterior.";
inline constexpr const char* NOME_DO_DIARIO = "jornal-backup.sqlite";
// What a read that requires a row says when there is none (inside "Erro no diário da cópia: {}").
inline constexpr const char* TEXTO_SEM_LINHA = "nenhum registro encontrado";

struct MapaDeCopias;

// "Erro no diário da cópia: {}".
std::string erro_no_diario(const std::string& detalhe);

// The one connection, shared by reference count. Every use goes through `com_conexao`, which
// serialises on the mutex. An exception that escapes while the mutex is held poisons it: from then on
// every operation answers TEXTO_DIARIO_TRAVADO until the program restarts.
class Diario {
 public:
  explicit Diario(sqlite3* db) : db_(db) {}
  ~Diario() { sqlite3_close_v2(db_); }
  Diario(const Diario&) = delete;
  Diario& operator=(const Diario&) = delete;

  // f(sqlite3*) returns a Resultado<T>; a poisoned lock answers the poisoned text instead.
  template <class F>
  auto com_conexao(F&& f) -> decltype(f(static_cast<sqlite3*>(nullptr))) {
    std::lock_guard<std::mutex> trava(mutex_);
    if (envenenado_) return falha(TEXTO_DIARIO_TRAVADO);
    Veneno veneno(envenenado_);
    return f(db_);
  }

  bool envenenado() {
    std::lock_guard<std::mutex> trava(mutex_);
    return envenenado_;
  }

  // What never changes after a job is created (which copy belongs to which file and medium), kept per
  // job so that the job's state is not rebuilt from a join on every progress tick. Touched only
  // inside `com_conexao`.
  std::map<std::string, std::shared_ptr<MapaDeCopias>>& mapas_de_copias() { return mapas_; }

 private:
  // Marks the lock poisoned when it is left by an exception.
  struct Veneno {
    explicit Veneno(bool& alvo) : alvo_(alvo), antes_(std::uncaught_exceptions()) {}
    ~Veneno() {
      if (std::uncaught_exceptions() > antes_) alvo_ = true;
    }
    bool& alvo_;
    int antes_;
  };

  std::mutex mutex_;
  bool envenenado_ = false;
  sqlite3* db_;
  std::map<std::string, std::shared_ptr<MapaDeCopias>> mapas_;
};

using DiarioPtr = std::shared_ptr<Diario>;

// The process-wide journal: the first successful call opens <pasta_dados>/jornal-backup.sqlite and
// keeps the handle; every later call returns the same handle, whatever folder it is given. A failed
// open leaves the slot empty and the next call tries again.
Resultado<DiarioPtr> abrir_diario(const std::filesystem::path& pasta_dados);

// Opens a fresh connection on the given SQLite file name (URI names allowed) with the full open
// order of the journal, outside the process-wide slot.
Resultado<DiarioPtr> abrir_diario_no_arquivo(const std::string& arquivo);

// Empties the process-wide slot (tests that need a journal of their own).
void esquecer_diario_aberto();

// One medium of a job as the journal holds it, with the job's folder name beside it.
struct MidiaDoTrabalho {
  std::string origem_id;
  std::string nome;
  std::string apelido;
  std::string id_midia;
  std::string pasta_trabalho;
};

struct DestinoDoTrabalho {
  std::string destino_id;
  std::string unidade_id;
  std::string nome;
  std::string pasta;
  std::string relativo;
};

struct TrabalhoCarregado {
  std::string pasta_trabalho;
  std::vector<MidiaDoTrabalho> midias;      // by id_midia
  std::vector<DestinoDoTrabalho> destinos;  // by destino_id
};

struct ArquivoDaMidia {
  std::string rel;  // exact bytes of the path below the medium's root
  std::int64_t bytes = 0;
  std::string sha;  // empty when the source was never read
};

// The newest job of a project by creation instant, among those neither discarded nor dismissed.
Resultado<std::optional<std::string>> ultimo_trabalho_do_projeto(Diario& diario, const std::string& projeto_id);

// The job's folder name, media and destinations; an unknown id fails.
Resultado<TrabalhoCarregado> carregar_trabalho(Diario& diario, const std::string& id);

Resultado<std::vector<ArquivoDaMidia>> arquivos_da_midia(Diario& diario, const std::string& id,
                                                         const std::string& origem_id);

// Sets the job's stored state and its `atualizado`; an unknown id changes nothing and is no error.
Status mudar_estado_do_trabalho(Diario& diario, const std::string& id, const std::string& estado);

// The copy-state update: sets estado, erro, sha (kept when none is given) and atualizado of one copy,
// and counts one more attempt when the new state is "gravado" or "falhou".
Status gravar_estado_da_copia(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& rel, const std::string& destino_id, const std::string& estado,
                              const std::string& erro, const std::optional<std::string>& sha);

// --- Where media of earlier jobs went ---

// The process-wide journal when it was opened in this run, else null; never opens it.
DiarioPtr diario_aberto();

// One medium of a job beside one destination folder of that job.
struct MidiaEmDestino {
  MidiaDoTrabalho midia;
  std::string pasta_destino;  // the destination folder as the job recorded it
};

// Every pair of medium `origem_id` and destination folder over all jobs of the journal, whatever
// their state (an interrupted or discarded job leaves a media folder without manifests behind).
Resultado<std::vector<MidiaEmDestino>> destinos_da_midia(Diario& diario, const std::string& origem_id);

// --- Journal operations of the commands on existing jobs ---

// Makes the job's failed copies pending again and gives how many there were; `tentativas` keep their
// counts and `erro` is emptied.
Resultado<std::int64_t> tornar_falhas_pendentes(Diario& diario, const std::string& trabalho);

// One copy that may have left a temporary file behind ("pendente" or "falhou").
struct CopiaPorTerminar {
  std::string origem_id;
  std::string rel;
  std::string destino_id;
};
Resultado<std::vector<CopiaPorTerminar>> copias_nao_terminadas(Diario& diario, const std::string& trabalho);

// The medium's nickname, and so its folder name on the destinations.
Status mudar_apelido_da_midia(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& apelido);

// Per project, its newest job among those not discarded (a dismissed one counts) with the counts of
// that job's copies.
struct LinhaDaSituacao {
  std::string projeto_id;
  std::string trabalho;
  std::string atualizado;
  std::int64_t copias = 0;
  std::int64_t verificadas = 0;
  std::int64_t gravadas = 0;
  std::int64_t falhas = 0;
  std::int64_t pendentes_ou_gravadas = 0;
};
Resultado<std::vector<LinhaDaSituacao>> situacao_dos_trabalhos(Diario& diario);

}  // namespace zelt::motor
