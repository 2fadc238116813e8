// The download run of a claimed transfer whose `tipo` is not "envio": the Drive file is fetched into a
// hidden temporary file beside its destination, resuming from whatever an earlier attempt left there,
// hashed as it is written, flushed, compared with Google's SHA-256, and only then given its final
// name (a free one when the name is taken; a file that appears at the name meanwhile is never
// replaced). Pause and cancel requests and the speed limit are honoured between pieces.
//
// The temporary file is ".{nome}.{id}.raruziv-part": the transfer id keeps two downloads of the same
// name into the same folder from ever sharing one. A file whose size Drive does not report is asked
// for it first, and downloaded whole when it still has none; a file that changed on Drive after it was
// queued (another size, another SHA-256, more bytes than it had) ends with a clear text.
//
// Names fit the destination's file system: a name too long for it is cut (its extension kept) and the
// row says so; a temporary name that would not fit is ".{id}.raruziv-part"; a folder name taken by a
// file leads to "name (2)" and on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

Desfecho executar_download(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor);

// The temporary file of transfer `id` named `nome`, in `pasta`: ".{nome}.{id}.raruziv-part", or
// ".{id}.raruziv-part" when that is longer than `limite` bytes (the file system's longest name).
std::string arquivo_temporario(const std::string& pasta, const std::string& nome, std::int64_t id,
                               std::uint64_t limite = 255);

// The temporary file of download `t` in its destination folder; nothing when the row names a folder or
// a file that would leave its chosen folder.
std::optional<std::string> temporario_do_download(Es& es, const Transferencia& t);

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
