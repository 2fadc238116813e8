// Making and verifying one safety copy of the studio database (VACUUM INTO a ".part", verified on a
// connection of its own, flushed, digested before and after its rename, described by its sidecar),
// copying the vault's attachments next to the copies, and repeating a copy into a second folder.
// Every file operation goes through the file seam the caller hands in; SQLite writes the copy itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"
#include "comum/tempo.hpp"
#include "copias/ficha.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* PASTA_COPIAS = "copias";

// A copy the disk had no room for (followed by " Texto técnico: " and the system's or the library's
// text): nothing of it stays, and nothing of the studio changed.
inline constexpr std::string_view TEXTO_SEM_ESPACO_PARA_COPIA =
    "O disco está cheio: a cópia de segurança não pôde ser feita. Nada foi alterado no estúdio: libere espaço no "
    "disco e faça a cópia de novo.";

struct OpcoesCopia {
  Instante agora = instante_atual();  // the copy's time: its name's stamp and its `criado`
  // Called with the ".part" path between VACUUM INTO and the verification (tests alter the file).
  std::function<void(const std::string& parte)> antes_da_conferencia;
};

// With the database lock held by the caller: copies the database into pasta_dados/copias, verifies
// the copy and writes its sidecar and its copias_banco row. On failure no sidecar exists and the
// files of this attempt are removed; a disk without room for the copy is named as such
// (TEXTO_SEM_ESPACO_PARA_COPIA), never with a save's words.
Resultado<Ficha> criar_copia(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados, MotivoCopia motivo,
                             const OpcoesCopia& opcoes = {});

// Opens the copy on its own connection, switches it to a rollback journal and checks integrity,
// row counts and schema version.
Status conferir_copia(const std::string& arquivo, std::int64_t documentos, std::int64_t arquivos,
                      std::int64_t versao);

// "SELECT count(*) FROM {tabela}" (tabela is one of the program's own table names).
Resultado<std::int64_t> contar_linhas(sqlite::Conexao& conexao, const char* tabela);

// contador_alteracoes; 0 when absent or not a decimal integer.
std::int64_t ler_contador_alteracoes(sqlite::Conexao& conexao);

// SHA-256 of the file as stored on the device, 64 lowercase hex digits. Error "Erro de arquivo: {}".
Resultado<std::string> sha256_do_arquivo(Es& es, const std::string& caminho);

struct AnexosCopiados {
  std::uint64_t novos = 0;              // files newly placed in the destination
  std::vector<std::string> diferentes;  // one text per attachment whose content no longer matches its id
};

// Copies every vault file (named by 64 lowercase hex digits) missing from `destino`. An attachment
// whose content does not match its id is skipped and reported; any other failure ends the call.
Resultado<AnexosCopiados> copiar_anexos(Es& es, const std::string& origem, const std::string& destino);

// Removes what interrupted copies left in pasta_dados/copias: a copy's "{name}.part" with the journal
// files SQLite keeps beside it, a sidecar's "{name}.json.part", and the temporary files of the
// attachment copies; and, in pasta_dados, the temporary file of an interrupted restore of a studio
// that did not open. Called when the studio opens, before the first copy; finished copies and
// sidecars are never touched. Returns how many files went.
std::size_t remover_restos_de_copias(Es& es, const std::string& pasta_dados);

// Repeats a finished copy into the second folder: the copy file (digest compared with the sidecar's)
// and its sidecar.
Status copiar_para_segunda_pasta(Es& es, const std::string& pasta_copias, const Ficha& ficha,
                                 const std::string& segunda);

}  // namespace zelt
