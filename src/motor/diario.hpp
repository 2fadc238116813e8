// The backup journal (jornal-backup.sqlite): the crash-safe record of every media backup job of a
// studio. This module owns the file, its schema, its one connection (`Diario`), the job and copy
// states, and the small readers and writers that several parts of the backup share. Besides the job's
// own tables, `colocacoes` records per copy which file the job itself moved under the final name
// (device, inode, size, modification time) and, once a re-read found that file different from the
// source, the SHA-256 of what it read there (`sha_lido`): the only file a later attempt of that copy
// may replace is that one, unchanged. `avisos` keeps the warnings of each job's last run.
// The `renomeacoes` tables hold a rename of a medium's folder while it is being made (renomeacao.hpp).
// `discos_deixados` records each destination the owner let go for a medium of a job (a drive lost for
// good while a rename waited for it); that medium's copies there moved to `copias_deixadas`, so that
// nothing of the job counts, copies or checks them any more.
//
// Lock discipline: every operation takes the connection's lock, runs its statements and releases it
// before doing anything else. No file-system work happens under it, except job creation, which holds
// it for its whole transaction.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"
#include "motor/vez_dos_cartoes.hpp"

namespace zelt::motor {

inline constexpr const char* TEXTO_DIARIO_TRAVADO = "Diário travado por um erro anterior.";
inline constexpr const char* NOME_DO_DIARIO = "jornal-backup.sqlite";
// What a read that requires a row says when there is none (inside "Erro no diário da cópia: {}").
inline constexpr const char* TEXTO_SEM_LINHA = "nenhum registro encontrado";

struct MapaDeCopias;

// "Erro no diário da cópia: {}".
std::string erro_no_diario(const std::string& detalhe);

// The state of one copy (one file on one destination); the journal stores it as text.
enum class EstadoDaCopia { pendente, gravado, verificado, falhou };
const char* texto_do_estado(EstadoDaCopia e);
std::optional<EstadoDaCopia> estado_da_copia(std::string_view texto);

// The journal in the program's one holder (sqlite::Banco): one connection behind a mutex, shared by
// reference count. An exception that escapes while the lock is held poisons it: from then on every
// operation answers TEXTO_DIARIO_TRAVADO until the program restarts.
class Diario : public sqlite::Banco {
 public:
  explicit Diario(sqlite::Conexao conexao) : Banco(std::move(conexao), TEXTO_DIARIO_TRAVADO) {}

  // What never changes after a job is created (which copy belongs to which file and medium), kept per
  // job so that the job's state is not rebuilt from a join on every progress tick. Touched only
  // inside `com_conexao`.
  std::map<std::string, std::shared_ptr<MapaDeCopias>>& mapas_de_copias() { return mapas_; }

  // Whose turn it is with each card (vez_dos_cartoes.hpp): a rename of a card's folder holds its card,
  // each step of a job the cards of that job, so that a step reads the name a rename of its own
  // cards gave, and never waits for another card's.
  VezDosCartoes& vez_dos_cartoes() { return vez_; }

 private:
  std::map<std::string, std::shared_ptr<MapaDeCopias>> mapas_;
  VezDosCartoes vez_;
};

using DiarioPtr = std::shared_ptr<Diario>;

// Opens a connection on the journal file (URI names allowed) with the journal's full open order:
// WAL, synchronous FULL, the schema, and the jobs a crash left "copiando" marked interrupted. Who
// keeps the handle is the studio the journal belongs to (one per studio folder).
Resultado<DiarioPtr> abrir_diario_no_arquivo(const std::string& arquivo);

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

// The warnings of a job's last run (a medium not connected, or that stopped answering), kept after the
// run so that the job's state still says why it stopped: each text once, in the order they arose. A
// new run starts with none.
Status registrar_aviso(Diario& diario, const std::string& trabalho, const std::string& texto);
Status limpar_avisos(Diario& diario, const std::string& trabalho);
Resultado<std::vector<std::string>> avisos_guardados(Diario& diario, const std::string& trabalho);

// --- Where media of earlier jobs went ---

// One medium of a job beside one destination folder of that job.
struct MidiaEmDestino {
  MidiaDoTrabalho midia;
  std::string pasta_destino;  // the destination folder as the job recorded it
};

// Every pair of medium `origem_id` and destination folder over all jobs of the journal, whatever
// their state (an interrupted or discarded job leaves a media folder without manifests behind).
Resultado<std::vector<MidiaEmDestino>> destinos_da_midia(Diario& diario, const std::string& origem_id);

// The newest job (by instant) that has drive `origem_id` as a source, among those not discarded and,
// unless `dispensados_contam`, not dismissed: the medium's name there and how many of its copies
// there are and are verified. Nothing when there is no such job.
struct CopiasDaMidia {
  std::string nome;
  std::int64_t total = 0;
  std::int64_t verificadas = 0;
};
Resultado<std::optional<CopiasDaMidia>> copias_do_ultimo_backup(Diario& diario, const std::string& origem_id,
                                                                bool dispensados_contam);

// The destinations the owner let go for medium `origem_id` of the job (their ids).
Resultado<std::vector<std::string>> destinos_deixados(Diario& diario, const std::string& trabalho,
                                                      const std::string& origem_id);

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

// The medium's nickname, and so its folder name on the destinations, in every job of `trabalhos`
// at once.
Status mudar_apelido_da_midia(Diario& diario, const std::vector<std::string>& trabalhos, const std::string& origem_id,
                              const std::string& apelido);

// The jobs that copied medium `origem_id` into the project of job `trabalho` and were not discarded:
// `trabalho` itself first (alone when it has no project), then the others oldest first.
Resultado<std::vector<std::string>> trabalhos_da_midia_no_projeto(Diario& diario, const std::string& trabalho,
                                                                  const std::string& origem_id);

// One verified copy: the file's path below the medium's root and its size.
struct CopiaVerificada {
  std::string rel;
  std::int64_t bytes = 0;
};
// The verified copies of medium `origem_id` of the job on one destination.
Resultado<std::vector<CopiaVerificada>> copias_verificadas(Diario& diario, const std::string& trabalho,
                                                           const std::string& origem_id, const std::string& destino_id);
// Verified copies that are no longer where the job put them fail with `erro` (no attempt counted), all
// in one transaction.
Status copias_nao_encontradas(Diario& diario, const std::string& trabalho, const std::string& origem_id,
                              const std::string& destino_id, const std::vector<std::string>& rels,
                              const std::string& erro);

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
