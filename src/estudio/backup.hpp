// The backup commands of the open studio, each one whole: validating a selection, starting a backup
// (the runner on a thread of its own), a project's backup state, resuming a job, trying its failed
// copies again, closing or discarding it, renaming a medium's folder on every destination, and every
// project's backup situation. They put the engine's pieces (motor/) together with the studio's
// journal, live record, destinations, drive memory and database; the command bodies only decode,
// gate and encode.
#pragma once

#include <chrono>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "estudio/estudio.hpp"
#include "motor/andamento.hpp"
#include "motor/eventos.hpp"
#include "motor/validacao.hpp"

namespace zelt {

inline constexpr const char* TEXTO_JA_HA_BACKUP = "Já há um backup em andamento.";
inline constexpr const char* TEXTO_ESPERE_TERMINAR = "O backup está em andamento; espere terminar.";
inline constexpr const char* TEXTO_RENOMEIE_DEPOIS = "O backup está em andamento; renomeie depois que terminar.";
inline constexpr const char* TEXTO_NOME_EM_BRANCO = "Dê um nome para a pasta.";
inline constexpr const char* TEXTO_MIDIA_FORA_DO_BACKUP = "Mídia não encontrada neste backup.";
inline constexpr const char* TEXTO_RENOMEACAO_EM_ANDAMENTO =
    "A pasta desta mídia está sendo renomeada nos destinos. Tente de novo daqui a pouco.";
// How long a step of a card waits for a rename of the card under way.
inline constexpr std::chrono::milliseconds ESPERA_PELA_RENOMEACAO{20000};

// The whole validation: drive list, project folder name, then the checks of the chosen destinations.
Resultado<motor::RelatorioDeValidacao> validar_selecao(Estudio& estudio, const std::vector<std::string>& origens,
                                                       bool forcar, const std::optional<std::string>& projeto);

// The whole start, each refusal its text: running job, project, drives, sources, checks, job
// creation, the new job's state; then the runner on a thread of its own, telling `eventos`. The state
// returned is the one computed before the runner began.
Resultado<motor::EstadoBackup> iniciar_backup(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos,
                                              const std::vector<std::string>& origens, const std::string& projeto);

// The running job's state whatever the project; otherwise the state of the project's newest job
// that is neither discarded nor dismissed; nothing when there is none or no project is given.
Resultado<std::optional<motor::EstadoBackup>> estado_do_backup(Estudio& estudio,
                                                               const std::optional<std::string>& projeto);

// Starts the runner of job `id` with a fresh drive list and returns at once. Refused while any job
// runs or is being started (the check and the reservation of the running slot are one step); the
// runner itself loads the job and reports its own failures.
Status retomar_trabalho(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos, const std::string& id);

// Makes the job's failed copies pending again, then resumes the job (the slot reserved first, so a
// refused retry changes nothing). Gives how many copies were made pending; they stay pending when the
// resume fails later. A file at a copy's name is replaced only when the journal proves this job put
// it there.
Resultado<std::int64_t> retentar_trabalho(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos,
                                          const std::string& id);

// Dismisses the job ("dispensado"), or discards it ("descartado"): then the temporary files its
// unfinished copies may have left are removed; final files and folders are never touched.
Status encerrar_trabalho(Estudio& estudio, const std::string& id, bool descartar);

// Renames the medium's folder on every destination of the job and of every other job of that card in
// the same project (not discarded): all of them then name the new folder. Every destination is planned
// before any folder moves: a disconnected destination, a name already taken, two of the card's folders
// that would become one, a folder that a running job writes into (its own, or the same media folder
// of another job), or a disk whose driver loses what a renamed folder holds refuses the whole rename.
// Then the journal follows; every verified copy is looked for in the renamed folder by name and size,
// and one that is not there fails, saying so; then the manifests and the drive's remembered nickname.
// Gives the folder name used.
Resultado<std::string> renomear_midia(Estudio& estudio, const std::string& id, const std::string& origem_id,
                                      const std::string& nome);

// Finishes or undoes every rename of a medium's folder that a stop left recorded in the studio's
// journal, of the cards `cartoes` (of every card when none is given; nothing when the journal does
// not exist yet); the drive of one finished remembers the new name. Called when the studio opens, and
// before every step of a backup job for that job's cards.
void concluir_renomeacoes(Estudio& estudio, const std::vector<std::string>& cartoes = {});

// The owner lets drive `unidade_id` go for card `origem_id` of job `id` while a rename of the card's
// folder waits for that drive: never for a drive connected now, and only after the rename was tried
// with the drives there now (a drive back finishes it, and nothing is let go). The card's copies on
// that drive then stop counting for every job of the rename, which goes on with the other drives; if
// the drive comes back, nothing on it is read, moved or called missing. Gives what happened, to say.
Resultado<std::string> deixar_disco(Estudio& estudio, const std::string& id, const std::string& origem_id,
                                    const std::string& unidade_id);

struct SituacaoDoProjeto {
  std::string projeto_id;
  std::string trabalho;
  std::string atualizado;
  std::int64_t arquivos = 0;     // copies of the job
  std::int64_t verificados = 0;
  std::int64_t falhas = 0;
  std::string situacao;          // em_andamento, validado, copiado_aguardando, com_falhas, parcial
};

// The backup situation of every project that has a job, from its newest job not discarded.
Resultado<std::vector<SituacaoDoProjeto>> situacao_dos_projetos(Estudio& estudio);

// The situation of one journal row, the running job's id given.
std::string situacao_da_linha(const motor::LinhaDaSituacao& l, const std::optional<std::string>& em_andamento);

}  // namespace zelt
