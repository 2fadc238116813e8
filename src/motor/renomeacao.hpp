// The rename of a medium's folder on the destinations as one journaled step. Before any folder moves,
// the journal records the rename (the card, the new name, every folder to move and every destination
// of every job of the card it concerns) and the verified copies of those jobs stop counting as
// verified. Then the folders move; then, in one transaction, the jobs take the new name, those copies
// count as verified again and the record goes. A record found later (the program stopped part-way) is
// finished where every folder can take the new name, or undone on every destination that moved. While
// a record stands, none of its jobs takes a step and none of its copies is "verificado".
//
// A destination is read only on the drive the job wrote to: the drive listed now under the recorded
// identity, still mounted where the listing says, its mount point opened once and every folder reached
// from that descriptor, and checked again after each read to be that drive. A drive not connected, an
// empty mount-point folder left in its place or another drive at its path is absent, never empty: the
// record stays, nothing is called missing, and the steps of the card say which drive to connect. A
// drive back at another mount point takes the recorded paths with it. A drive lost for good is let go
// only when the owner says so (`deixar_disco_na_renomeacao`): the rename then goes on without it, the
// card's copies there stop counting for the jobs, and nothing on that drive is read or touched again.
//
// All of it runs holding the card's turn (vez_dos_cartoes.hpp), so two renames of one card (or a
// rename and the finishing of a pending one) never interleave, while other cards go on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "motor/diario.hpp"
#include "plataforma/es.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

// One folder to move on one destination.
struct PastaARenomear {
  std::string destino;      // the destination's name
  std::string nome_antigo;  // the medium's folder name before
  std::string antigo;
  std::string novo;
  bool existia = true;  // false: the folder was never created on this destination, nothing moves
  std::string unidade_id;  // the destination's drive, and its mount point when the rename was recorded
  std::string montagem;
};

// One destination of one job of the card: where its copies are looked for after the rename, and its
// manifests rewritten.
struct DestinoDaRenomeacao {
  std::string trabalho;
  std::string destino_id;
  std::string destino;  // its name
  std::string base;     // the destination folder as found on its drive
  std::string unidade_id;
  std::string montagem;
};

struct PedidoDeRenomeacao {
  std::string origem_id;
  std::string apelido;  // the new folder name
  std::vector<std::string> trabalhos;
  std::vector<PastaARenomear> pastas;
  std::vector<DestinoDaRenomeacao> destinos;
};

// The drives listed now, and whether one of them is still mounted where the listing says (nothing:
// taken as mounted).
struct UnidadesDaRenomeacao {
  std::vector<Unidade> unidades;
  std::function<bool(const Unidade&)> montada;
};

// Records the rename, moves every folder, then lets the journal follow. A folder that does not move
// moves back every one moved before it and the journal keeps the old name; the text then names the
// destination and says why in Portuguese, the system's text after it. Afterwards every verified
// copy is looked for in its renamed folder by name and size (one not there fails, saying so), and the
// manifests are rewritten.
Status renomear_pastas_da_midia(Es& es, Diario& diario, const PedidoDeRenomeacao& pedido,
                                const UnidadesDaRenomeacao& unidades);

// The outcome of one pending rename found in the journal.
struct RenomeacaoRetomada {
  std::string origem_id;
  std::string apelido;  // the name it was to give
  enum class Fim { feita, desfeita, pendente } fim = Fim::pendente;
  std::string motivo;  // why it was undone or is still pending
};

// Finishes or undoes every rename the journal still records of the cards `cartoes` (of every card
// when none is given), each holding its card's turn: finished when every folder that existed is found
// under one of its two names and the ones not moved yet move; otherwise what moved goes back. A drive
// that is absent, or a folder that cannot be read, leaves the record standing, its reason kept with
// it and shown among the warnings of the card's jobs; a rename finished or undone here is said on its
// jobs.
std::vector<RenomeacaoRetomada> concluir_renomeacoes_pendentes(Es& es, Diario& diario,
                                                               const UnidadesDaRenomeacao& unidades,
                                                               const std::vector<std::string>& cartoes = {});

// Whether the journal records a rename still standing of one of the cards `cartoes` (of any card when
// none is given).
Resultado<bool> ha_renomeacao_registrada(Diario& diario, const std::vector<std::string>& cartoes = {});

// A rename standing for a job, as the job's state shows it: the card, the name it gives, why it waits,
// and every drive it still reads (where it was last mounted).
struct DiscoDaRenomeacao {
  std::string unidade_id;
  std::string destino;  // the destination's name
  std::string montagem;
};
struct RenomeacaoDoTrabalho {
  std::string origem_id;
  std::string apelido;
  std::string motivo;
  std::vector<DiscoDaRenomeacao> discos;
};
Resultado<std::vector<RenomeacaoDoTrabalho>> renomeacoes_do_trabalho(Diario& diario, const std::string& trabalho);

inline constexpr const char* TEXTO_SEM_RENOMEACAO_A_ESPERA =
    "A renomeação da pasta desta mídia já terminou; nenhum disco foi deixado de lado.";
inline constexpr const char* TEXTO_DISCO_FORA_DA_RENOMEACAO =
    "A renomeação da pasta desta mídia não usa esse disco; nada foi deixado de lado.";

// The owner lets drive `unidade_id` go for card `origem_id` in the rename that job `trabalho` stands
// in: in one transaction (a stop at any moment leaves the rename waiting for the drive, or the drive
// let go, never half of it) the rename stops naming the drive's folders and destinations, the card's
// copies on those destinations leave every job of the rename (kept aside in `copias_deixadas`), and
// each such destination is recorded as let go for the card. Nothing on the drive is read or touched.
// Gives the names of the destinations let go; the rename itself goes on at its next finishing.
Resultado<std::vector<std::string>> deixar_disco_na_renomeacao(Diario& diario, const std::string& trabalho,
                                                               const std::string& origem_id,
                                                               const std::string& unidade_id);

// Why job `trabalho` (or, when empty, any job of card `origem_id`) may take no step now: a rename of
// its medium's folder still recorded, with the drive to connect when that is what it waits for.
// Nothing when none stands.
Resultado<std::optional<std::string>> renomeacao_pendente(Diario& diario, const std::string& trabalho,
                                                          const std::string& origem_id);

// "Não foi possível renomear a pasta «{}» em «{}»: {} ({})." with the Portuguese for the failure and
// the system's text.
std::string texto_da_renomeacao_recusada(const std::string& nome_antigo, const std::string& destino, const ErroEs& erro);

// "Conecte «{destino}»: é o disco em que o backup gravou as cópias desta mídia, e a renomeação da pasta
// dela para «{apelido}» só termina com ele conectado."
std::string texto_conecte_o_disco(const std::string& destino, const std::string& apelido);

// When a connected drive other than `unidade_id` has the destination's name `destino` as its volume
// name, or is mounted at `montagem` (where that drive last was): the sentence that says it is another
// drive. Empty when there is none.
std::string texto_de_outro_disco(const std::vector<Unidade>& unidades, const std::string& unidade_id,
                                 const std::string& destino, const std::string& montagem);

// Why a rename to `apelido` waits for drive `unidade_id`: another drive is where it was (said as such),
// or the drive is to be connected.
std::string texto_da_espera_pelo_disco(const std::vector<Unidade>& unidades, const std::string& unidade_id,
                                       const std::string& destino, const std::string& montagem,
                                       const std::string& apelido);

}  // namespace zelt::motor
