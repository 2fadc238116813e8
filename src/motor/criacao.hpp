// Job creation: lists every chosen source medium once more, refuses to start when anything on a medium
// cannot be read, gives the job and each medium their ids, and writes the job, its media, destinations,
// folders, files and one pending copy per file and destination in one transaction. Nothing is written
// on any failure.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/tempo.hpp"
#include "motor/diario.hpp"
#include "motor/leitura.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

// A connected source drive with the nickname the studio remembers for it ("" when none).
struct MidiaDaCriacao {
  std::string id;        // drive id
  std::string uuid;      // volume UUID, may be empty
  std::string caminho;   // the drive's root
  std::string nome_volume;
  std::string apelido;
};

inline MidiaDaCriacao midia_da_unidade(const Unidade& u, std::string apelido) {
  return {u.id, u.uuid, u.caminho, u.nome_volume, std::move(apelido)};
}

struct DestinoDaCriacao {
  std::string destino_id;
  std::string unidade_id;
  std::string nome;
  std::string caminho;   // the destination folder
  std::string relativo;  // the same folder relative to its drive's mount point
};

struct EntradaDeCriacao {
  std::string projeto_id;
  std::string pasta_trabalho;
  std::vector<MidiaDaCriacao> midias;
  std::vector<DestinoDaCriacao> destinos;
};

struct OpcoesDeCriacao {
  EhItemDoSistema do_sistema;             // the system-item rule; `nome_ignorado` when empty
  // Called under the journal's lock before each statement of the transaction, counted from 1 (the
  // commit included); a failure rolls the job back. For fault-injection tests.
  std::function<Status(int)> antes_do_comando;
};

inline constexpr const char* TEXTO_SEM_MIDIA_OU_DESTINO = "Escolha ao menos uma mídia e um destino.";
inline constexpr const char* SUFIXO_TEMPORARIO = ".raruziv-part";

// "T-" + local "%Y%m%d-%H%M%S" + "-" + the microseconds of that second modulo 65536 as four
// lowercase hexadecimal digits.
std::string id_do_trabalho(Instante t);
// Up to four ASCII letters or digits of the UUID (of the drive id when the UUID is empty), upper-cased.
std::string etiqueta_da_midia(std::string_view uuid, std::string_view id);
// "C-" + local "%Y%m%d" + "-" + the day sequence (two digits at least) + "-" + the tag.
std::string id_da_midia(Instante t, long long sequencia, std::string_view uuid, std::string_view id);

// The new job's id, or the Portuguese error text. `criado` is the creation instant (the caller reads
// its clock once): every id and time of the job comes from it.
// Every listing and every opening of a source file goes through `es`.
Resultado<std::string> criar_trabalho(Es& es, Diario& diario, const EntradaDeCriacao& entrada, Instante criado,
                                      const OpcoesDeCriacao& opcoes = {});

}  // namespace zelt::motor
