// Putting a safety copy in the place of a studio database that does not open at all (its header
// overwritten, pages that fail the integrity check, another studio's file or log), with no connection
// to it. The copy is checked
// first (a listed copy of this folder, its SHA-256 against its sidecar, integrity, this program's
// schema version) and written beside the database through a temporary name, flushed and read back.
// Then the file in place keeps its bytes under a new name in the same folder (a hard link, so that
// dados.sqlite never goes missing), SQLite's files beside it follow it under that name, and the copy
// is renamed over dados.sqlite. Nothing that was in the folder is deleted or written over.
#pragma once

#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "copias/ficha.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// The temporary name of the copy being put in place, in the studio folder. What an interrupted
// restore leaves there is only ever a copy of a safety copy, removed at the next start.
inline constexpr const char* TEMPORARIO_DA_RECUPERACAO = "dados.sqlite.restaurando.part";

struct Recuperacao {
  Ficha copia;           // the copy now in place
  std::string guardado;  // the new name of the file it took the place of; empty when there was none
};

// A listed copy that a restore would refuse, with the refusal's text.
struct CopiaRecusada {
  Ficha copia;
  std::string erro;
};

// The copies of pasta_dados/copias a restore of the studio can take, newest first, each checked as the
// restore checks it (verified when made, SHA-256 against its sidecar, integrity, this program's schema
// version), and those it would refuse.
struct CopiasParaRecuperar {
  std::vector<Ficha> conferidas;
  std::vector<CopiaRecusada> recusadas;
};
CopiasParaRecuperar copias_para_recuperar(Es& es, const std::string& pasta_dados);

// What the file the copy takes the place of is, which names it where it is kept: a damaged file, or
// (sound or not) another studio's file, or this studio's with another studio's log beside it.
enum class ArquivoNoLugar { danificado, de_outro_estudio };

// `arquivo` is a name the page chose; only a copy listed in pasta_dados/copias is taken. `agora`
// stamps the new name of the file in place, "dados.sqlite.danificado-YYYYMMDD-HHMMSS", or
// "dados.sqlite.outro-estudio-…" for another studio's (then "-2", "-3"… while taken); its "-wal",
// "-shm" and "-journal" keep those endings after it. On failure the text says, in Portuguese, where
// that file is, named for what it is.
Resultado<Recuperacao> recuperar_estudio(Es& es, const std::string& pasta_dados, const std::string& arquivo,
                                         Instante agora, ArquivoNoLugar no_lugar = ArquivoNoLugar::danificado);

}  // namespace zelt
