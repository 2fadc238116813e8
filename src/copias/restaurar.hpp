// Restoring the documents of a safety copy into the open studio database. The file is never
// replaced: after checking the copy (listed, digest, integrity, version) a verified
// "antes-restauracao" copy of the present is made, then, in one transaction, every document is
// replaced by the copy's and the copy's missing attachment rows are added. The database lock is
// held throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "banco/banco.hpp"
#include "comum/resultado.hpp"
#include "copias/ficha.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr std::string_view TEXTO_COPIA_DE_OUTRO_ESTUDIO = "A cópia é de outro estúdio. Nada foi restaurado.";

// Checks the copy file at `caminho` against its sidecar before anything is restored from it: its
// SHA-256, then, on a read-only connection of its own, integrity, schema version `versao` and that it
// is a copy of the studio `id` (a copy from before ids, which holds none, is taken).
Status conferir_antes_de_restaurar(Es& es, const std::string& caminho, const Ficha& ficha, std::int64_t versao,
                                   std::string_view id);

// The "antes-restauracao" copy's sidecar, or the error text.
Resultado<Ficha> restaurar_copia(Es& es, BancoZuduvaz& banco, const std::string& pasta_dados,
                                 const std::string& arquivo);

// With the copy attached as "restaurar": the replacement batch and the count check. On failure the
// transaction may be left open; the caller rolls it back.
Status substituir_documentos(sqlite::Conexao& conexao);

}  // namespace zelt
