// Unpacking an update package, a gzip-compressed tar archive of the program's files, into a folder.
// Only plain files and folders under relative UTF-8 paths are accepted; links, devices, absolute
// paths and ".." are refused, and so are archives that unpack to more than the limits below. The
// whole archive is read and checked before anything is written, so a refused package writes nothing.
// The gzip stream is read to its end after the tar's end marker, so that its trailer (CRC and size)
// is checked too. Every file is written and flushed before the unpacking reports success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

struct LimitesPacote {
  std::uint64_t bytes = 4ull << 30;  // unpacked bytes in all
  std::size_t itens = 20000;
};

struct ItemPacote {
  std::string caminho;  // relative, "/"-separated, no "." or ".." parts
  bool pasta = false;
};

// The archive path as a clean relative path: "./" prefixes and a trailing "/" removed; nothing when
// it is not UTF-8, absolute, empty, or has "..", "." inside, an empty part or a control character.
std::optional<std::string> caminho_de_pacote(std::string_view caminho);

// Unpacks the archive at `arquivo` into the existing empty folder `destino`, writing through `es`.
// The items in archive order, each once; entries may begin with "./" (the archive's own "./" is
// skipped), and an archive that names the same path twice is refused.
Resultado<std::vector<ItemPacote>> desempacotar(Es& es, const std::string& arquivo, const std::string& destino,
                                                const LimitesPacote& limites = {});

}  // namespace zelt
