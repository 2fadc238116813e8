// Ejecting a drive: the checks that may refuse it (not ejectable, busy with one of the program's own
// operations, a backup of it not yet validated), the confirmation answer with its warnings, and the
// ejection itself: unmount the whole disk, eject it, and wait for the volume to leave the listing.
// The whole disk is unmounted, so every other listed volume of the same disk goes through the same
// checks. The system's part goes through an `Ejetor`; the listing, the clock and the pause between
// listings are seams, so that tests run without a disk service and without real waiting. What the
// studio knows (its chosen destinations, its pending backups) comes in with the request.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/ejetor.hpp"
#include "plataforma/relogio.hpp"
#include "unidades/destinos.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/operacoes.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

inline constexpr const char* NOME_SEM_NOME = "unidade sem nome";
inline constexpr const char* TEXTO_CONTINUA_MONTADO = "o sistema respondeu, mas o volume continua montado";
inline constexpr auto LIMITE_SAIDA_DO_VOLUME = std::chrono::seconds(5);
inline constexpr auto PAUSA_SAIDA_DO_VOLUME = std::chrono::milliseconds(150);

// The system's part of an ejection.
struct ResultadoEjecao {
  enum class Tipo { Ejetada, Desmontada, Ocupada, Falhou, NaoEncontrada };
  Tipo tipo = Tipo::Ejetada;
  std::string detalhe;  // Desmontada, Ocupada, Falhou
};

// `Ejetada`, `NaoEncontrada`, or `Ocupada { detalhe: "…" }` and the like: the form of the log line.
std::string forma_de_depuracao(const ResultadoEjecao& r);

// What the ejection works with. `listar` (a fresh listing of the process's mount source; one that
// fails says nothing of any drive), `relogio`
// (the process's clock: the wait for the volume to leave), `memoria` (the studio's drive memory) and
// `operacoes` (the process's busy-drive registry) are the caller's, and required; an empty `ejetor`
// takes the system's.
struct AmbienteEjecao {
  std::shared_ptr<Ejetor> ejetor;
  std::function<Resultado<ListaUnidades>()> listar;
  Relogio* relogio = nullptr;
  MemoriaUnidades* memoria = nullptr;
  OperacoesEmUnidades* operacoes = nullptr;
};

AmbienteEjecao completar(AmbienteEjecao a);

// The answer of an ejection: `resultado` and the members of its case (the eject command replies with
// exactly the members set).
struct RespostaEjecao {
  // desconectada, nao_compativel, em_uso, backup_pendente, confirmar, ejetada, desmontada, ocupada, falhou
  std::string resultado;
  std::string unidade_id;
  std::optional<std::string> nome;                    // every case but desconectada
  std::optional<std::string> motivo;                  // nao_compativel
  std::optional<std::vector<std::string>> operacoes;  // em_uso
  std::optional<std::string> texto;                   // backup_pendente
  std::optional<std::vector<std::string>> avisos;     // confirmar
  std::optional<std::string> detalhe;                 // desmontada, ocupada, falhou
  bool sistema_chamado = false;       // the disk service was asked: drives may have changed
  std::optional<std::string> erro;    // the ejection itself broke: the command fails with this text
};

struct PedidoEjecao {
  std::string id;
  bool confirmado = false;
  ListaUnidades lista;  // the drives with their roles, remembered absent ones included
  // What the running backup job does on each drive id (empty when none runs): stands in for the
  // busy-drive entries while the job has not registered them yet.
  std::map<std::string, std::vector<std::string>> usos_do_trabalho;
  // The studio's chosen destinations at the moment of the confirmation answer.
  std::function<std::vector<DestinoBackup>()> destinos;
  // The sentence saying that a drive's newest backup is not yet validated (the studio's journal
  // knows), or nothing; empty: none is.
  std::function<std::optional<std::string>(const std::string& id)> backup_pendente;
};

// The checks, then the confirmation answer or the ejection.
RespostaEjecao decidir_ejecao(const PedidoEjecao& p, AmbienteEjecao amb);

// Warnings of the confirmation answer: one per chosen destination on the drive or on another volume
// of its disk (`ids_do_disco`, the drive first), in list order; then the drive's pending backup.
std::vector<std::string> avisos_da_ejecao(const std::vector<std::string>& ids_do_disco,
                                          const std::vector<DestinoBackup>& destinos,
                                          const std::optional<std::string>& pendente);

// Unmounts and ejects the drive's whole disk while the drive and `outras` (the other listed volumes
// of the disk) are registered as busy, logs the outcome, waits for the drive to leave the listing
// and remembers it as ejected. Gives the final answer.
RespostaEjecao ejetar_volume(const Unidade& u, const std::vector<Unidade>& outras, const AmbienteEjecao& amb);

// The id left the listing within LIMITE_SAIDA_DO_VOLUME, listing every PAUSA_SAIDA_DO_VOLUME.
bool aguardar_saida_do_volume(const std::string& id, const AmbienteEjecao& amb);

}  // namespace zelt
