// Texts that reach the vault from outside: the file name and media type of a stored attachment,
// sent by the page as percent-encoded request headers or given by the import window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelt {

inline constexpr std::size_t MAXIMO_NOME_ANEXO = 255;  // characters (Unicode scalar values)
inline constexpr std::size_t MAXIMO_TIPO_ANEXO = 100;

// Reads bytes as UTF-8, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::u32string utf8_tolerante(std::string_view bytes);
std::string para_utf8(std::u32string_view texto);

// Drops the control characters (below U+0020 and U+007F to U+009F) and keeps at most `maximo`
// characters of what remains.
std::string limpar_texto_anexo(std::string_view texto, std::size_t maximo);

// The value of an "x-nome" / "x-tipo" header: used only when every byte is visible ASCII (0x20 to
// 0x7E) or a tab; then percent-decoded and read as UTF-8 with replacement. Anything else, and a
// missing header, is the empty text.
std::string texto_do_cabecalho(const std::optional<std::string>& valor);

// The first `n` characters of a text (for log lines); invalid UTF-8 comes out replaced.
std::string primeiros_caracteres(std::string_view texto, std::size_t n);

}  // namespace zelt
