// Where the studios live on this computer: each studio's folder under the base folder, and what is
// known of the studios this program has opened here. A studio opened here whose folder is gone or
// empty (a drive not connected, a folder moved) is never taken for a new one: its opening fails and
// says where the folder was looked for.
//
// Two signs say a studio was opened here, both kept in the base folder outside every studio's own:
// the list estudios-abertos.json, and the mark its opening writes into the active-studio record. A
// list that is there but does not read (damaged, oversized, a folder in its place, refused by the
// system) tells nothing about any studio: it may have named the one at hand, so that studio is in
// doubt, and it is never written over with less than it held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comum/resultado.hpp"
#include "conta/ativo.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* ARQUIVO_ESTUDIOS_ABERTOS = "estudios-abertos.json";

// The folder of the studio `id` under pasta_base: workspaces/ and the id with its letters lower-cased;
// nothing when the id is not a UUID.
std::optional<std::string> pasta_do_estudio(const std::string& pasta_base, const std::string& id);

// What the list says of one studio: named there (`sim`), not named by a list that reads or by no list
// at all (`nao`), or unknown because something stands at the list's name that does not read as the
// list (`incerto`, with why in `ilegivel`, in Portuguese).
struct AberturaAqui {
  enum Resposta { sim, nao, incerto };
  Resposta resposta = nao;
  std::string ilegivel;
};

// estudios-abertos.json is outside input: only {"estudios": [...]} within 1 MiB reads; an entry that is
// not a studio id names none.
AberturaAqui aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id);

// What an opening that found the studio's folder missing or unused must take for the studio: the
// list's answer, made `sim` by the record's own mark when the record is of this studio.
AberturaAqui aberto_neste_computador(Es& es, const std::string& pasta_base, const Ativo& ativo);

// After the studio opened: adds it to the list, keeping everything the list held as it was, through a
// temporary name unique to the write, flushed, renamed, the folder flushed; and marks the
// active-studio record, when it is of this studio, as opened here. A list that does not read is left
// as it is and the failure says so; the mark is written either way. The first failure's text.
Status lembrar_aberto_neste_computador(Es& es, const std::string& pasta_base, std::string_view id);

// The failure of a studio whose folder at `pasta` is missing, or there with no sign of use, and that
// was opened here (`aqui` sim) or may have been (`aqui` incerto: the text says the list did not read).
std::string texto_da_pasta_ausente(const std::string& pasta, bool existe, const AberturaAqui& aqui = {});

}  // namespace zelt
