// The walk of a source medium, shared by the source reading and job creation so that both apply one
// and the same rules: depth first with an explicit stack, metadata read without following links,
// symbolic links and special files left out, and nothing silently dropped: a folder that cannot be
// listed, an entry the listing cannot deliver, an item whose metadata cannot be read and a folder
// deeper than the limit are all unreadable items.
//
// Relative paths (`rel`) are the exact bytes of the names below the root joined by "/"; a backslash
// is an ordinary character of a name. Every listing and every look at an item goes through the file
// seam the caller hands in.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "plataforma/es.hpp"

namespace zelt::motor {

// Folders down to this many levels below the root are listed; a folder one level deeper is counted
// and reported unreadable with " (profundidade máxima)" after its path.
inline constexpr int PROFUNDIDADE_MAXIMA = 64;
inline constexpr const char* SUFIXO_PROFUNDIDADE = " (profundidade máxima)";

enum class Tratamento { normal, do_sistema, pular };

class VisitaDaCaminhada {
 public:
  virtual ~VisitaDaCaminhada() = default;
  // Before the entries of each listed folder.
  virtual void nova_pasta() {}
  // Decides an entry by its name before its metadata is read.
  virtual Tratamento nome(std::string_view nome, const std::string& rel, bool na_raiz) = 0;
  // A system item (not a link); a system folder is not entered.
  virtual void do_sistema(const std::string& /*rel*/, const struct stat& /*st*/) {}
  virtual void pasta(const std::string& rel) = 0;
  virtual void arquivo(const std::string& rel, const std::string& caminho, const struct stat& st) = 0;
  virtual void ilegivel(const std::string& rel) = 0;
};

void caminhar(Es& es, const std::string& raiz, VisitaDaCaminhada& visita);

// Milliseconds since the Unix epoch of the modification time, 0 when earlier.
std::int64_t mtime_ms(const struct stat& st);

}  // namespace zelt::motor
