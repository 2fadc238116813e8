// Name and path rules shared by the media backup and the cloud transfers: safe folder names, a stored
// relative folder found again on a drive mounted elsewhere, the system items a backup leaves out, an
// item's path relative to its medium, and the drive that holds a folder. Stateless; nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unidades/unidade.hpp"

namespace zelt {

// Control characters and / \ : * ? " < > | become "-"; Unicode white space is trimmed; trailing dots
// and spaces go; an empty result is "Mídia".
std::string nome_de_pasta_seguro(std::string_view nome);

// `montagem` joined with `relativo`; nothing when the mount path is empty or the relative folder is
// absolute, starts with "." or climbs with "..".
std::optional<std::string> juntar_na_unidade(std::string_view montagem, std::string_view relativo);

// A system item that never takes part in a backup.
bool nome_ignorado(std::string_view nome, bool na_raiz);

// `item` relative to the medium's root `raiz`, as valid UTF-8; the whole path when it is not under the
// root; "" for the root itself. The journal form turns backslashes into forward slashes.
std::string caminho_relativo(std::string_view raiz, std::string_view item);
std::string caminho_relativo_no_diario(std::string_view raiz, std::string_view item);

// The connected drive whose `caminho` lies on the folder's device (links followed); of several, the
// one with the longest `montagem`, the first on ties.
std::optional<Unidade> unidade_da_pasta(const std::string& pasta, const std::vector<Unidade>& unidades);

}  // namespace zelt
