// The attachment vault: files the studio attaches to its projects (contract PDFs, receipts, a logo),
// kept in pasta_dados/arquivos under the lowercase hexadecimal SHA-256 of their content and registered
// in the table `arquivos` of the studio database.
//
// A vault file never changes once placed. Storing writes a temporary file created exclusively,
// flushes it, re-reads it from the device and compares its digest, then moves it to its final name
// without ever replacing one (the file seam's exclusive move) and flushes the folder. Readers
// therefore see either no file or a complete, flushed one, and need no lock. Two writers of the same
// content cannot damage each other: the second finds an identical file and succeeds.
//
// Every file operation goes through the file seam the caller hands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"
#include "comum/tempo.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr std::size_t TAMANHO_MAXIMO_ANEXO = 209'715'200;  // 200 MiB

inline constexpr std::string_view kArquivoVazio = "Arquivo vazio.";
inline constexpr std::string_view kArquivoGrandeDemais = "Arquivo grande demais (máximo 200 MB).";
inline constexpr std::string_view kGravadoDiferente = "O arquivo gravado ficou diferente do enviado.";
inline constexpr std::string_view kIdAnexoInvalido = "Endereço de anexo inválido.";
inline constexpr std::string_view kAnexoNaoEncontrado = "Anexo não encontrado neste computador.";
inline constexpr std::string_view kAnexoCorrompido =
    "Anexo corrompido: o conteúdo não confere com o SHA-256 registrado.";

struct AnexoGuardado {
  std::string id;
  std::string url;  // "/_blob/" + id
};

// Outcome of the start-up audit.
struct ConferenciaAnexos {
  std::int64_t registrados = 0;          // rows in arquivos
  std::int64_t ok = 0;                   // rows whose file is present with the registered size
  std::vector<std::string> recuperados;  // restored from copias/arquivos
  std::vector<std::string> ausentes;     // neither present nor recoverable, or malformed ids
};

std::string sha256_hex(std::span<const std::uint8_t> conteudo);

// Exactly 64 characters, each 0-9 or a-f. Keeps any path separator out of a vault file name.
bool id_de_anexo_valido(std::string_view id);

// Checks the size, places the file and registers it with INSERT OR IGNORE (the first name, type and
// time stay). The caller holds the database lock.
Resultado<AnexoGuardado> guardar_anexo(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados,
                                       std::string_view nome, std::string_view tipo,
                                       std::span<const std::uint8_t> conteudo);

// Places pasta/<id>: true when newly placed, false when an identical file was already there.
Resultado<bool> gravar_anexo_no_disco(Es& es, const std::string& pasta, const std::string& id,
                                      std::span<const std::uint8_t> conteudo);

// SHA-256 of a file as stored on the device (cached pages dropped first). Error: "Erro de arquivo: {}".
Resultado<std::string> resumo_do_arquivo(Es& es, const std::string& caminho);

// Moves the temporary file to pasta/<id> without replacing; when an identical file is there, removes
// the temporary name. true: placed; false: an identical file was there; a different file gives its
// text, untouched.
Resultado<bool> mover_sem_sobrescrever(Es& es, const std::string& temporario, const std::string& pasta,
                                       const std::string& id);

// The verified content of pasta_dados/arquivos/<id>, or one of the four attachment error texts.
Resultado<std::vector<std::uint8_t>> localizar_anexo(Es& es, const std::string& pasta_dados, std::string_view id);


// A temporary name of a store: <id>.<pid>.<n>.part. The vault and the copies' attachment folder use
// the same form.
bool e_temporario_de_anexo(std::string_view nome);

// Removes every temporary file of a store from the folder (the vault, or the copies' attachments),
// whatever its age: called when the studio opens, before anything is stored, by the one process
// that owns the data folder, so any such file was left by an interrupted store. Returns how many.
std::size_t remover_temporarios_de_anexos(Es& es, const std::string& pasta);

// Compares every registered attachment with its vault file (presence and size only) and restores a
// missing one from pasta_dados/copias/arquivos when the copy's digest matches. Never changes the table.
Resultado<ConferenciaAnexos> conferir_anexos(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados);

}  // namespace zelt
