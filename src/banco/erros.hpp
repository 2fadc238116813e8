// The studio data subsystem's texts for failures that have no wording of their own.
#pragma once

#include <string>
#include <string_view>

namespace zelt {

inline constexpr std::string_view TEXTO_BANCO_TRAVADO = "Banco travado por um erro anterior.";

// "Erro no banco: {}" with the database library's own text.
inline std::string erro_no_banco(std::string_view texto) { return "Erro no banco: " + std::string(texto); }
// "Erro de arquivo: {}" with the system's text for a failed file operation.
inline std::string erro_de_arquivo(std::string_view texto) { return "Erro de arquivo: " + std::string(texto); }

}  // namespace zelt
