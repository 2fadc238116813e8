// Opening an address in the user's browser, or a folder in the file manager: xdg-open started with
// the address or the folder as its only argument, never through a shell, and not waited for (the
// opened program's own success is not observed).
#pragma once

#include <optional>
#include <string>

namespace zelt {

// Nothing, or "Não foi possível abrir o navegador: {}" with the system's error. Only http and https
// addresses are opened. `programa` is looked up on PATH unless it holds a slash.
std::optional<std::string> abrir_navegador(const std::string& url, const std::string& programa = "xdg-open");

// The same, with xdg-open.
inline std::optional<std::string> abrir_navegador_do_sistema(const std::string& url) { return abrir_navegador(url); }

// Nothing, or "Não foi possível abrir a pasta: {}" with the system's error. Only an absolute path of an
// existing folder is opened.
std::optional<std::string> abrir_pasta(const std::string& pasta, const std::string& programa = "xdg-open");

}  // namespace zelt
