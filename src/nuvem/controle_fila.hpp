// What the pages read and steer of a studio's transfer engine: the queue as the Cloud Backup view
// shows it (with the live speeds), the actions on one transfer or on the whole queue (pause, resume,
// cancel, retry, clear) and the shared speed limit. These are the only writers of the `config` keys
// `limite_bps` and `pausa_geral`.
//
// An action on one transfer never answers "done" while nothing happened: a transfer that is running
// gets the request (its worker pauses or cancels it between two pieces); one that was claimed or is
// ending just now is tried again until its state settles, and reported as not applied when it does
// not settle in time. Cancelling a download that is not running also removes its temporary file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/transferencias_ativas.hpp"

namespace zelt {

inline constexpr const char* kTextoAcaoDesconhecida = "ação desconhecida";
inline constexpr std::size_t kLimiteItensDaFila = 400;
inline constexpr std::size_t kLimiteGruposDaFila = 200;

struct GrupoDaPagina {
  std::string id;
  std::string titulo;
  std::string tipo;
  std::string caminho;  // the Drive path shown (`remoto_caminho`)
};

struct FilaDaPagina {
  // Running first, then waiting, then paused or needing the account, then failed, then the rest;
  // newest first within each. The upload address (`sessao`) is never given to the pages: it is emptied.
  std::vector<Transferencia> itens;
  std::vector<GrupoDaPagina> grupos;  // newest first
  std::vector<TransferenciaAtiva> ativas;  // the registry's snapshot, taken before the queue was read
  std::uint64_t limite_bps = 0;
  bool pausa_geral = false;
};

Resultado<FilaDaPagina> ler_fila_da_pagina(MotorNuvem& motor);

// `acao` on transfer `id` ("pausar", "cancelar", "retomar", "tentar"), or with no id on the whole queue
// ("pausar", "retomar", "tentar", "limpar"); anything else is kTextoAcaoDesconhecida and changes
// nothing. On success the pages are told ("nuvem-mudou"). `espera` bounds how long a transfer caught
// between states is tried again.
Status agir_na_fila(MotorNuvem& motor, std::optional<std::int64_t> id, const std::string& acao,
                    std::chrono::milliseconds espera = std::chrono::seconds(3));

// The queue-wide statement of an action ("retomar", "tentar", "limpar"); the ids of the rows it changed
// are not needed. Unknown actions are kTextoAcaoDesconhecida.
Status acao_em_todas(FilaNuvem& fila, const std::string& acao, Instante agora);

// The shared speed limit in bytes per second (0: none), read by the running transfers at their next
// piece.
Status gravar_limite(MotorNuvem& motor, std::uint64_t bps);

}  // namespace zelt
