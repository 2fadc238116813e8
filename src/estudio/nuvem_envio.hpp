// Sending a project's validated local backup to Google Drive: which files make it up and where their
// verified copies are (`achar_backup_validado`, from the backup journal and the drives mounted now),
// and the two ways they enter the transfer queue as one group: at once after a backup was validated
// (the project's Drive folder found or created when it has none), and to the folder the user chose
// for the project. Nothing is uploaded here; the engine's workers read the copies later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "estudio/estudio.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"

namespace zelt {

inline constexpr const char* kTextoSemBackupLocal = "Este projeto ainda não tem backup local.";
inline constexpr const char* kTextoNenhumaMidiaValidada = "Nenhuma mídia com backup validado neste projeto.";

// The files of the project's newest backup job, one transfer each: every validated medium once, from
// the first destination (by destination id) that holds all its files verified and whose medium folder
// exists (the drive found by its id wherever it is mounted now, else the folder the job recorded);
// media in their order, files by their journal path. The journal's SHA-256 is the one expected. When
// nothing can be sent: "Conecte um disco com o backup validado de: …" naming the validated media
// whose drives are missing, else kTextoNenhumaMidiaValidada; no job: kTextoSemBackupLocal.
Resultado<std::vector<NovaTransferencia>> achar_backup_validado(Estudio& estudio, const std::string& projeto);

struct EnvioDoBackup {
  std::int64_t itens = 0;
  std::int64_t bytes = 0;
  std::string caminho;  // the Drive folder's path as the user reads it
};

// The backup sent at once to account `conta`: refused while the project's transfers to that account
// are still to be sent; the project's destination on the account, or else its folder found or created
// in the program's Drive folder (named `titulo` made safe) and stored as its destination; then the
// backup queued as "Backup de {titulo}".
Resultado<EnvioDoBackup> enviar_backup_agora(Estudio& estudio, MotorNuvem& motor, const std::string& projeto,
                                             const std::string& conta, const std::string& titulo);

// The backup queued to the folder chosen for the project on account `conta` (kTextoEscolhaAPasta
// without one), refused while the project's transfers to that account are still to be sent. The
// number of files queued.
Resultado<std::int64_t> enviar_projeto(Estudio& estudio, MotorNuvem& motor, const std::string& projeto,
                                       const std::string& conta, const std::string& titulo);

}  // namespace zelt
