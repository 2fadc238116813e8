// The Drive side of a studio project: the folder it goes to on each connected account (its
// destination, table `destinos_projeto` of the queue), how far its transfers have got, and whether it
// is being sent now. A project is known here only by its document id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/sqlite.hpp"
#include "comum/tempo.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/provedor.hpp"

namespace zelt {

inline constexpr const char* kTextoEscolhaAPasta = "Escolha antes a pasta do projeto no Google Drive.";

// One project's folder on one account.
struct DestinoDoProjeto {
  std::string conta;
  std::string pasta_id;
  std::string caminho;  // the folder's path as the user reads it
};

// Every destination of the project, in no particular order; a failure is SQLite's text.
Resultado<std::vector<DestinoDoProjeto>> destino_do_projeto(FilaNuvem& fila, const std::string& projeto);
// The first of `destinos` on account `conta`.
std::optional<DestinoDoProjeto> destino_na_conta(const std::vector<DestinoDoProjeto>& destinos,
                                                 const std::string& conta);
// Stores (replacing the account's earlier one) the project's destination on the account.
Status gravar_destino_do_projeto(FilaNuvem& fila, const std::string& projeto, const std::string& conta,
                                 const std::string& pasta_id, const std::string& caminho, Instante agora);

// One (state, verification) pair of the project's transfers: how many, their bytes, the bytes done.
struct ContagemDoProjeto {
  std::string estado;
  std::string verificacao;
  std::int64_t n = 0;
  std::int64_t bytes = 0;
  std::int64_t feitos = 0;
};
// The project's transfers (those of groups queued for the project) counted by state and verification.
Resultado<std::vector<ContagemDoProjeto>> contagem_do_projeto(FilaNuvem& fila, const std::string& projeto);

// The project's transfers to account `conta` that are still to be sent: queued, running, paused,
// waiting for the network, for a drive or for the account to be connected again.
Resultado<std::int64_t> envios_em_andamento(sqlite::Conexao& c, const std::string& projeto, const std::string& conta);
Resultado<std::int64_t> envios_em_andamento(FilaNuvem& fila, const std::string& projeto, const std::string& conta);
// "Este projeto já está sendo enviado para o Google Drive ({n} arquivo(s) na fila)."
std::string texto_ja_enviando(std::int64_t n);

// The folder `nome` directly under `pai`: the first one found, else a new one.
ResultadoNuvem<Item> achar_ou_criar_pasta(ProvedorNuvem& provedor, const std::string& pai, const std::string& nome);

}  // namespace zelt
