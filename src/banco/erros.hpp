// The studio data subsystem's texts for failures that have no wording of their own.
#pragma once

#include <string>
#include <string_view>

namespace zelt {

inline constexpr std::string_view TEXTO_BANCO_TRAVADO = "Banco travado por um erro anterior.";

// The beginning of every text that says the studio's disk is full.
inline constexpr std::string_view TEXTO_DISCO_CHEIO = "O disco está cheio";
// A write the disk had no room for: nothing of it was stored (SQLite rolls the statement back), and
// the page that asked keeps what was typed.
inline constexpr std::string_view TEXTO_SEM_ESPACO_PARA_GRAVAR =
    "O disco está cheio: não houve espaço para gravar no estúdio. Nada foi gravado; o que foi digitado continua "
    "na tela: libere espaço no disco e salve de novo.";

// "Erro no banco: {}" with the database library's own text; the library's text for a full disk
// (SQLITE_FULL) is named as such, with it after.
inline std::string erro_no_banco(std::string_view texto) {
  if (texto == "database or disk is full") return std::string(TEXTO_SEM_ESPACO_PARA_GRAVAR) + " Texto técnico: " + std::string(texto);
  return "Erro no banco: " + std::string(texto);
}
// The system's or the library's part of a failure text: what follows " Texto técnico: ", or all of it.
inline std::string_view tecnico_de(std::string_view texto) {
  constexpr std::string_view marca = " Texto técnico: ";
  const auto i = texto.find(marca);
  return i == std::string_view::npos ? texto : texto.substr(i + marca.size());
}
// "Erro de arquivo: {}" with the system's text for a failed file operation.
inline std::string erro_de_arquivo(std::string_view texto) { return "Erro de arquivo: " + std::string(texto); }

}  // namespace zelt
