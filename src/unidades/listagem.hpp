// The drive listing: every mounted volume a user could back up from or to, as a `Unidade` with its
// identity, kind, file-size limit, destination verdict, automatic role and eject verdict, sorted for
// the pages. Stateless and reentrant. It fails only when the mount source cannot say what is mounted:
// the callers then keep what they knew rather than take every drive for gone.
#pragma once

#include <optional>
#include <string>

#include "comum/resultado.hpp"
#include "unidades/fonte.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

// The largest file a FAT file system holds.
inline constexpr std::uint64_t LIMITE_FAT = 4294967295ull;

// One volume turned into a record (every field but the order); `home` is the home folder.
Unidade descrever_volume(const VolumeBruto& v, const std::optional<std::string>& home);

// Stable order: cards and removable media, external disks, images, network, internal, the rest;
// within a kind by `nome_volume` byte by byte.
void ordenar_unidades(std::vector<Unidade>& us);

// The failure is "Não foi possível listar as unidades: {why}. Tente de novo em instantes."
Resultado<ListaUnidades> listar_volumes(FonteMontagens& fonte);

}  // namespace zelt
