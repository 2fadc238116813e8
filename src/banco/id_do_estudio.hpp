// Which studio a database belongs to. Each studio database keeps its studio's id (the name of the
// studio's folder) in `estado`, and the opening checks it before anything is written, copied or
// renamed: a dados.sqlite, or a log beside it, of another studio never opens as this one.
//
// A log is judged by what SQLite would show with it replayed. Every write of the program changes the
// page of `estado` that holds the id (the triggers count each document and attachment change there,
// the copies record their latest name there), so a log of another studio that holds any write holds
// that page with the other id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"

namespace zelt {

inline constexpr std::string_view TEXTO_BANCO_DE_OUTRO_ESTUDIO =
    "O arquivo de dados desta pasta (dados.sqlite) é de outro estúdio. Nada foi aberto, copiado nem alterado.";
inline constexpr std::string_view TEXTO_REGISTRO_DE_OUTRO_ESTUDIO =
    "O registro de alterações ao lado do arquivo de dados (dados.sqlite-wal) é de outro estúdio. Nada foi aberto, "
    "copiado nem alterado.";

// Studio ids compared as the folders name them: letters in either case.
bool mesmo_estudio(std::string_view a, std::string_view b);

// The id the database holds; nothing when it has no `estado` table or no id there (a database from
// before ids, or not yet created). Read from the table itself, not through its key's index, so that a
// log replayed over a file of another studio shows the table's own page. Error: "Erro no banco: {}".
Resultado<std::optional<std::string>> ler_id_do_estudio(sqlite::Conexao& conexao);

// Writes `id` (lower case) when the database holds none; the id it holds afterwards.
Resultado<std::string> firmar_id_do_estudio(sqlite::Conexao& conexao, std::string_view id);

// Whether the existing database `caminho` is the studio `id`'s, before it is opened for writing:
// `com_registro` is a connection that shows it with its log applied and writes nothing; the file
// alone is read immutable. Another id in the file gives TEXTO_BANCO_DE_OUTRO_ESTUDIO; another id
// with the log applied, or none there while the file has this one, TEXTO_REGISTRO_DE_OUTRO_ESTUDIO.
// A database without id passes, and so does one whose `estado` does not read: the integrity check
// names that.
Status conferir_dono_do_banco(sqlite::Conexao& com_registro, const std::string& caminho, std::string_view id);

}  // namespace zelt
