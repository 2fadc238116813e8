// Sending local files and whole folders into a Drive folder: the chosen paths walked (folders to any
// depth, symbolic links never followed, the system's hidden bookkeeping files and the program's own
// temporary files skipped) and every regular file queued as one group of uploads. Nothing is read
// here beyond each file's status; the workers upload later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* kTextoNadaParaEnviar = "Nada para enviar (pastas vazias?).";

// Whether an entry found inside a chosen folder is left out: names beginning "._", the system's
// bookkeeping folders and files, and the program's temporary files (".raruziv-part").
bool nome_ignorado_no_envio(const std::string& nome);

// The uploads of the chosen paths, in the order found: a chosen file as itself; a chosen folder's
// files listed before its subfolders' (the subfolders last-found first). `rel` starts with the chosen
// item's name. Paths whose status cannot be read, and anything that is neither a folder nor a regular
// file, are skipped.
std::vector<NovaTransferencia> reunir_envio_local(Es& es, const std::vector<std::string>& escolhidos);

// The files of the chosen paths queued as one group "Enviar …" into Drive folder `pasta` (shown as
// `caminho`); the number queued. kTextoNadaParaEnviar when paths were chosen but hold no file.
Resultado<std::uint64_t> enviar_do_computador(MotorNuvem& motor, const std::string& conta, const std::string& pasta,
                                              const std::string& caminho, const std::vector<std::string>& escolhidos);

}  // namespace zelt
