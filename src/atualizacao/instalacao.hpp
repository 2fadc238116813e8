// Putting an unpacked package in place of the installed program files, so that the installation
// folder holds either the old set whole or the new set whole, whatever moment the program is ended
// at. The working folder (inside the installation folder, so on the same file system) holds:
//   novo/     the unpacked package, every file already flushed;
//   antigos/  the replaced files, each under its position in the plan ("0", "1", …);
//   plano     the record of the replacement: every item with whether the installation had it. It is
//             written whole (temporary name, flush, rename) before the first move and removed only
//             once every move is flushed: its removal is the moment the new set takes over.
// A working folder with a plan is a replacement that did not finish: it is undone from the plan and
// the folder's contents (a file still under novo/ was not moved in). Without a plan, nothing of it
// was moved or all of it was, and the folder can simply go. Files of the installation that the
// package does not name are left alone. A link at a path the package replaces is a file like any
// other here: it moves aside into antigos/ as the link it is, and an undo puts it back as that link. Every path is opened from the installation folder's
// descriptor one part at a time without following a link (a plan, a working folder or an item
// path through a link is refused, nothing moved), so nothing here reaches outside that folder.
#pragma once

#include <string>
#include <vector>

#include "atualizacao/pacote.hpp"
#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* kPlanoDaTroca = "plano";

// Whether the current user may create and rename entries in `pasta`.
bool pasta_gravavel(const std::string& pasta);

// Checks, before anything moves, that every item of the package fits the installation open at
// `raiz`: a file where a folder is installed (or the reverse), something that is neither a file nor
// a link where a file goes, a path through a link, a folder that refuses this user's writing are
// refused.
Status conferir_encaixe(Es& es, int raiz, const std::vector<ItemPacote>& itens);

// A replacement that did not go through.
struct FalhaDaTroca {
  std::string erro;
  bool alterada = false;  // files had moved and could not all be put back: the plan stays for the next start
};

// Moves the items unpacked under the working folder `trabalho`/novo into the installation open at
// `raiz` by the plan above (`onde` is the working folder's path, for texts). On failure the
// replacement is undone; when even the undoing fails, the plan stays for the next start to finish it.
Resultado<void, FalhaDaTroca> substituir_arquivos(Es& es, int raiz, int trabalho, const std::string& onde,
                                                  const std::vector<ItemPacote>& itens);

// Whether the working folder `trabalho` holds a plan that reads: what shows a folder of the earlier
// layout to be the program's.
bool plano_legivel(Es& es, int trabalho);

// Undoes the replacement whose plan is in the working folder `trabalho`, then removes the plan. Safe
// to run again after it was cut at any point. A plan that cannot be read, or anything on its way
// that is a link, is an error and nothing is touched.
Status desfazer_substituicao(Es& es, int raiz, int trabalho, const std::string& onde);

}  // namespace zelt
