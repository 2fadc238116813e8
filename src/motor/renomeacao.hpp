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
// drive back at another mount point takes the recorded paths with it.
//
// All of it runs under the journal's rename lock, so two renames (or a rename and the finishing of a
// pending one) never interleave.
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

// Finishes or undoes every rename the journal still records: finished when every folder that existed
// is found under one of its two names and the ones not moved yet move; otherwise what moved goes
// back. A drive that is absent leaves the record standing, its reason kept with it and shown among
// the warnings of the card's jobs; a rename finished or undone here is said on its jobs.
std::vector<RenomeacaoRetomada> concluir_renomeacoes_pendentes(Es& es, Diario& diario,
                                                               const UnidadesDaRenomeacao& unidades);

// Whether the journal records any rename still standing.
Resultado<bool> ha_renomeacao_registrada(Diario& diario);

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

}  // namespace zelt::motor
