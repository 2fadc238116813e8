// The upload run of a claimed transfer whose `tipo` is "envio": the local file is checked against
// the one that was queued, the Drive folders of its relative path are found or created (once per
// group, under the engine's folder lock, cached in `pastas_remotas`), a resumable upload is started
// or resumed from the address the row keeps, the file is sent in chunks on a kept connection, read
// while each chunk goes out and hashed meanwhile on a second thread (pedaco_do_arquivo.hpp), the speed
// limit is honoured between chunks, and a pause or cancel request ends even a chunk in flight (sent
// again later from what the session holds). Only a whole, unchanged file can count as verified: a
// completion before the last byte was sent is a failure to retry, the file's metadata are checked
// again after the last chunk, and what Google stored is compared with what was read
// (`concluir_envio`). Google's word on what it holds is taken only for bytes that were sent: a claim
// beyond them, or a Range that names no offset, is asked of the session once more, and the upload
// starts again from byte 0 when it stands.
//
// Each upload session marks the Drive file it creates (a private property only this program sees),
// the mark kept in the row before the session starts. A file so marked that is not the whole file
// (Google called the upload done early, or stored another size) goes to the Drive trash: at once, and
// again before the next session starts, so that the whole file never lands beside a cut one of the
// same name. A file without this transfer's mark is never touched. A cut copy the trash refuses for
// good (a shared drive where the account may not trash) is recorded in the row (`copias_deixadas`),
// and the row's text says, from then on, that it stayed on the Drive and under which name.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "comum/sha256.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/provedor.hpp"
#include "nuvem/trabalhadores.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* kTextoArquivoSumiu = "O arquivo local não foi encontrado (foi apagado ou movido).";
inline constexpr const char* kTextoArquivoMudou = "O arquivo local mudou depois de entrar na fila. Envie de novo.";
inline constexpr const char* kTextoArquivoMudouNoEnvio = "O arquivo local mudou durante o envio. Envie de novo.";
inline constexpr const char* kTextoConcluidoAntesDoFim =
    "O Google Drive deu o envio por concluído antes de receber o arquivo inteiro; o envio recomeça.";
inline constexpr const char* kTextoAlemDoEnviado =
    "O Google Drive informou ter recebido mais do que foi enviado; o envio recomeça do início.";
inline constexpr const char* kTextoTamanhoDiferente = "O tamanho no Google Drive é diferente do arquivo local.";
inline constexpr const char* kTextoIncompletoFicou =
    "Não foi possível pôr na lixeira do Google Drive a cópia incompleta deixada por um envio anterior: ";
// The local copy of a validated backup no longer has the backup's SHA-256: compared before any of Google's sums.
inline constexpr const char* kTextoCopiaNaoConfere =
    "A cópia local não confere com o backup validado (SHA-256 diferente). Este envio NÃO conta como backup.";
inline constexpr const char* kTextoShaDiferente = "O SHA-256 informado pelo Google é diferente do arquivo local.";
inline constexpr const char* kTextoMd5Diferente = "O MD5 informado pelo Google é diferente do arquivo local.";

Desfecho executar_envio(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor);

// The final state of an upload Google holds whole: the expected checksum (a validated backup's), then
// Google's size and SHA-256 (asked once more when the reply had none) against what was read; where
// Google gives no SHA-256, its MD5 against the file's, read again only then. With neither (or a file
// that cannot be read again) the row is 'concluida'/'conferindo' for worker 0 to poll from 3 s on.
void concluir_envio(MotorNuvem& motor, ProvedorNuvem& provedor, const Transferencia& t, const std::string& sha_local,
                    Item item);

// Cut copies whose trash Google refused, and Google's text for the first refusal.
struct RecusadosNaLixeira {
  std::vector<Item> itens;
  std::string motivo;
};

// The Drive files upload mark `marca` names (and the file `id_dado`, when given and so marked) that are
// not the whole file (their size is not `total`), to the Drive trash. Nothing without a mark. Each
// is tried; a failure says so (kTextoIncompletoFicou followed by Google's text) with the kind of a
// refusal that may pass if there is one, else of the first, and `recusados` (when given) gets the
// files the trash refused.
StatusNuvem descartar_incompletos(ProvedorNuvem& provedor, const std::string& marca, std::uint64_t total,
                                  const std::string& id_dado = "", RecusadosNaLixeira* recusados = nullptr);

// The row's record of cut copies left on the Drive (`Transferencia::copias_deixadas`) with `novos`
// added (each file once), and the text the row shows for a record ('' for none).
std::string somar_copias_deixadas(const std::string& registro, const RecusadosNaLixeira& novos);
std::string texto_das_copias_deixadas(const std::string& registro);
// `texto` (a row's text, maybe '') followed by what the row's upload left on the Drive.
std::string com_copias_deixadas(const std::string& texto, const Transferencia& t);

// The SHA-256 of the next `n` bytes of `fd` (of a file just opened: its first `n` bytes), read in
// pieces of 1 MiB; fewer when the file ends first (`lidos` says how many). The read position is left
// after them.
struct SomaDoInicio {
  Sha256 soma;
  std::uint64_t lidos = 0;
};
ResultadoEs<SomaDoInicio> sha256_do_inicio(Es& es, int fd, std::uint64_t n);

// The part of `rel` before its last "/", '' when it has none.
std::string pasta_relativa(const std::string& rel);

// A file's modification time in whole milliseconds since 1970 (0 before 1970).
std::int64_t mtime_em_ms(const struct stat& st);

}  // namespace zelt
