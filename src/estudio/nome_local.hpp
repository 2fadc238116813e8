// The studio's name as the studio itself last gave it, kept on this computer apart from the account.
//
// The account's record of a studio keeps the name it was created with, and the backend offers no way
// to rename it; the studio is renamed in its own documents (the profile's "nome", else the settings'
// "zuduvaz"). Each time those documents change, and at every opening, that name is written to
// nome-do-estudio.json {id, nome} in the studio's folder and into the active-studio record, so that
// every place that names a studio without reading its database (the welcome page's list and failure
// box, the seeding of a removed profile, the name of a studio that cannot be read) shows the name the
// user gave. The file lives beside the database, so a studio that does not open is still named.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"
#include "conta/ativo.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* ARQUIVO_NOME_LOCAL = "nome-do-estudio.json";
// Characters of a studio's name kept and shown: far above any name typed, so that a name is the same
// in every place; a bound all the same, since the name file and the documents are outside input.
inline constexpr std::size_t kNomeMaximo = 10000;

// The one rule for a studio's name wherever the program keeps or shows it without the pages (the name
// file, the active-studio record, the failure box): made fit to show (texto_para_mostrar) and bounded
// at kNomeMaximo characters.
std::string nome_do_estudio(std::string_view bruto);

// The name in the studio folder's nome-do-estudio.json when the file names this studio (`id`, letters
// in either case); nothing when it is missing, unreadable, of another studio or names nothing. The
// file is read as outside input: the name comes back through nome_do_estudio.
std::optional<std::string> ler_nome_local(Es& es, const std::string& pasta_estudio, std::string_view id);

// Writes {id, nome} through a temporary name, flushed, renamed, the folder flushed.
Status gravar_nome_local(Es& es, const std::string& pasta_estudio, std::string_view id, std::string_view nome);

// The name the studio's documents give it: the profile's (sistema/workspace) "nome", else the
// settings' (sistema/ajustes) "zuduvaz"; a document that does not read gives none. Any name typed
// counts, "Meu estúdio" as any other. Nothing when neither gives one.
std::optional<std::string> nome_dos_documentos(sqlite::Conexao& c);

// The record with the name its studio's folder keeps, when that differs; workspace-ativo.json is then
// rewritten with it (a failure is written to standard error: the name shown is right either way).
void reconciliar_ativo(Es& es, const std::string& pasta_base, Ativo& ativo);

// Reads the name the documents give the studio in `pasta_estudio` (its folder is named by its id) and,
// when there is one, keeps it in nome-do-estudio.json and, when the active-studio record is of this
// studio, in workspace-ativo.json. The caller holds the database's lock. Failures go to standard error:
// the documents were written, and the next opening tries again.
void acompanhar_nome(Es& es, sqlite::Conexao& c, const std::string& pasta_base, const std::string& pasta_estudio);

// Adds "nome_local" to each studio of an account's list whose folder under pasta_base keeps a name
// that differs from the account's "nome_zuduvaz".
void anotar_nomes_locais(Es& es, const std::string& pasta_base, json& workspaces);

}  // namespace zelt
