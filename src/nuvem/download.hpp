// The download run of a claimed transfer whose `tipo` is not "envio": the Drive file is fetched into a
// hidden temporary file beside its destination, resuming from whatever an earlier attempt left there,
// hashed as it is written, flushed, compared with Google's SHA-256, and only then given its final
// name (a free one when the name is taken; a file that appears at the name meanwhile is never
// replaced). Pause and cancel requests and the speed limit are honoured between pieces.
//
// The temporary file is ".{nome}.{id}.raruziv-part": the transfer id keeps two downloads of the same
// name into the same folder from ever sharing one. A download that starts from byte 0 records the
// version of the Drive file it fetches (size, MD5, modification time, SHA-256, as Google gives them);
// a later attempt resumes by range only while Google still describes that version, and starts again
// from byte 0 otherwise. A partial reply is appended only when it is the part asked for (the client
// checks its Content-Range). A file that is no longer the one queued (another size or SHA-256 than the
// queue knew) ends with a clear text; a reply longer than the file is a passing fault, tried again by
// the queue from byte 0. Google refusing to resume (it says the file ends before the part already
// here) is one too: the part goes and the next attempt starts from byte 0; a file Google then still
// serves shorter than it says ends the download with a clear text instead of going round for ever.
// The file is compared with Google's SHA-256, or with its MD5 where it gives none; with neither it is
// 'sem_verificacao'.
//
// Just before the final move the row records what that move is about to name (folder, name, size and
// SHA-256 of the file as written): a run killed after the move finds the file at that name or a
// numbered one after it and ends 'concluida' without fetching it again. A resumed download hashes its
// part read-only and then reopens the file to append (a FAT driver refuses to append through a
// descriptor read to its end), and reads the finished file back: a drive that lost part of what was
// appended has it downloaded again from byte 0.
//
// Names fit the destination's file system: what a FAT or exFAT disk refuses is replaced as ext4's
// "/" is (and, where its driver refuses letters outside ASCII, those letters too), a name too long for
// the disk is cut (its extension kept); a temporary name that would not fit is ".{id}.raruziv-part"; a
// folder name taken by a file leads to "name (2)" and on, as a file name taken by anything does. The
// row says what the file was saved as whenever its path is not the one Drive gave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"
#include "nuvem/trabalhadores.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* kSufixoTemporario = ".raruziv-part";
inline constexpr const char* kTextoMudouNoDrive =
    "O arquivo mudou no Google Drive depois de entrar na fila. Baixe de novo.";
inline constexpr const char* kTextoBaixadoDiferente =
    "O arquivo baixado não confere com o SHA-256 do Google. Tente de novo.";
inline constexpr const char* kTextoBaixadoDiferenteMd5 =
    "O arquivo baixado não confere com o MD5 do Google. Tente de novo.";
inline constexpr const char* kTextoRetomadoDiferente =
    "O disco não guardou o download retomado como ele foi recebido; o download recomeça do início.";
inline constexpr const char* kTextoRespostaMaior =
    "O Google Drive enviou mais bytes do que o arquivo tem (uma falha passageira do serviço); o download "
    "recomeça sozinho.";

// A download that ends short again after Google refused to resume the same version: what Google serves
// is shorter than the size it states.
inline std::string texto_drive_entrega_menos(std::uint64_t recebidos, std::uint64_t total) {
  return "O Google Drive entregou só " + std::to_string(recebidos) + " dos " + std::to_string(total) +
         " bytes que informa para este arquivo, também recomeçando do início. Tente de novo mais tarde.";
}

Desfecho executar_download(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor);

// The last step of a download: `temporario` moved to `nome` in `pasta`, or, when anything stands
// there, to the first free numbered name ("foto (2).jpg", "foto (3).jpg"…, cut to fit in `limite`
// bytes); never over anything, also what appears at a name meanwhile. The path it got, or "Não foi
// possível dar o nome final: …" (the temporary file then stays).
Resultado<std::string> dar_nome_final(Es& es, const std::string& temporario, const std::string& pasta,
                                      const std::string& nome, std::uint64_t limite = 255);

// The temporary file of transfer `id` named `nome`, in `pasta`: ".{nome}.{id}.raruziv-part", or
// ".{id}.raruziv-part" when that is longer than `limite` bytes (the file system's longest name).
std::string arquivo_temporario(const std::string& pasta, const std::string& nome, std::int64_t id,
                               std::uint64_t limite = 255);

// The temporary files download `t` may have in its destination folder: one per way its names can be
// made to fit a disk (as they come, as FAT holds them, in ASCII) where that changes them; none when the
// row names a folder or a file that would leave its chosen folder.
std::vector<std::string> temporarios_do_download(MotorNuvem& motor, const Transferencia& t);

// `nome` when it fits in `limite` bytes; otherwise cut to fit, its extension kept (an extension longer
// than half the room is cut with the rest), never splitting a UTF-8 character.
std::string nome_que_cabe(const std::string& nome, std::uint64_t limite);

// "{radical} ({n}){extensao}" in `pasta`: the n-th name tried when a name is taken ("foto (2).jpg"),
// the stem cut so that the name fits in `limite` bytes.
std::string nome_numerado(const std::string& pasta, const std::string& radical, const std::string& extensao, int n,
                          std::uint64_t limite = 255);

// `nome` split at its last "." for a free name: "foto.jpg" → ("foto", ".jpg"); "LEIAME" and ".config"
// keep the whole name as the stem and have no extension.
std::pair<std::string, std::string> radical_e_extensao(const std::string& nome);

}  // namespace zelt
