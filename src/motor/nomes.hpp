// File names as the backup keeps them: the exact bytes for file access and the journal, a display
// form (invalid UTF-8 replaced) only for what users read and for JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plataforma/es.hpp"

namespace zelt::motor {

// Each maximal invalid UTF-8 subsequence becomes U+FFFD; valid text comes back unchanged.
std::string texto_exibivel(std::string_view bytes);

// Length of the display form in UTF-16 code units.
std::uint64_t unidades_utf16(std::string_view bytes);

// Unicode lower case of the valid characters; bytes that are not valid UTF-8 stay as they are, so two
// names that differ in those bytes never compare equal.
std::string minusculas(std::string_view bytes);

// exFAT's up-case table, as every exFAT volume is formatted with it: the form exFAT compares a UTF-16
// code unit by.
char16_t maiuscula_no_exfat(char16_t c);

// The form under which a file system with folding `dobra` takes a name: two names it holds as one
// have the same form. Bytes that are not valid UTF-8 stay as they are, so two names that differ in
// them never compare equal.
std::string nome_dobrado(std::string_view nome, DobraDeNomes dobra);

// The same for a "/"-separated path: with a folding, every component also without its trailing dots
// and spaces (FAT and exFAT drivers and SMB servers drop them). Two paths such a destination takes
// for one item have the same form; without a folding the path is its own form.
std::string caminho_dobrado(std::string_view caminho, DobraDeNomes dobra);

// Whether a file system ("vfat", "exfat"… as the drive list names it) refuses the characters
// \ / : * ? " < > |, control characters and a trailing dot or space in names: the FAT family, exFAT
// and NTFS.
bool nomes_restritos(std::string_view sistema);

// A name that can be one component of a "/"-separated relative path: not empty, not "." or "..", and
// without "/" or NUL.
bool nome_de_componente_valido(std::string_view nome);

}  // namespace zelt::motor
