// What a damaged document still shows of itself, and the one rule by which a text that comes from
// stored bytes (a damaged document, a record on disk) is made fit to show: such bytes may hold
// anything, so only valid UTF-8 passes, control and direction-changing characters do not, and the
// length is capped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt {

inline constexpr std::size_t kMostraMaxima = 80;  // characters of what a damaged document shows

// `bruto` made fit to show: bytes that do not form valid UTF-8 dropped, control characters (C0, DEL,
// C1, line and paragraph separators) read as spaces, direction overrides and isolates dropped, runs of
// white space folded into one space, both ends trimmed, and cut at `maximo` characters with "…".
std::string texto_para_mostrar(std::string_view bruto, std::size_t maximo);

// What the stored bytes of a document that does not read still show: a project's client (its
// "nomes"), a note's first line (its "texto"); "" for other collections or when the bytes show nothing.
// Read by pattern, without a JSON reader: the bytes are damaged.
std::string mostra_do_danificado(std::string_view colecao, std::string_view texto);

}  // namespace zelt
