// Readiness checks of backup destinations: before a backup may start, every chosen destination folder
// is examined against the chosen source media (drive connected, folder there and writable, room with a
// margin, names and sizes the file system accepts, no collision with what already lies there). Each
// problem becomes a finding; nothing here fails and nothing on a destination changes except a
// short-lived test file.
//
// Owns `testes_de_gravacao`, the process-wide cache of write tests (one lock, held across a whole test,
// so at most one write test runs at a time): a folder's answer is the same whatever studio asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motor/diario.hpp"
#include "unidades/destinos.hpp"
#include "motor/leitura.hpp"
#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"
#include "unidades/operacoes.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

enum class Nivel : int { ok = 0, pendente = 1, aviso = 2, bloqueio = 3 };
const char* texto_do_nivel(Nivel n);

struct ItemConferencia {
  std::string chave;  // "conexao", "pasta", "unidade", "origem", "escrita", "espaco", "sistema", "projeto", "colisao"
  Nivel nivel = Nivel::ok;
  std::string texto;
  std::vector<std::string> detalhe;
};

struct ConferenciaDestino {
  std::string destino_id;
  std::string unidade_id;
  std::string caminho;
  std::string estado;  // "pronto", "avisos", "incompleto", "bloqueado", "indisponivel"
  std::vector<ItemConferencia> itens;
  std::uint64_t necessario = 0;
  std::uint64_t necessario_no_disco = 0;
  std::optional<std::uint64_t> livre;
};

// A chosen source drive with its reading.
struct OrigemConferida {
  Unidade unidade;
  LeituraMidia leitura;
};

struct MidiaDoPlano {
  std::string origem_id;
  std::string pasta;
};

struct PlanoDePastas {
  std::string pasta_projeto;
  std::vector<MidiaDoPlano> midias;
};

// The outside world of the checks: the process's seam and clock, and hooks for tests.
struct AmbienteConferencia {
  // The seam is shared with the write test's thread, which may outlive a hung check; the clock and the
  // busy-drive registry are the process's.
  AmbienteConferencia(std::shared_ptr<Es> es, Relogio& relogio, OperacoesEmUnidades& operacoes)
      : es(std::move(es)), relogio(&relogio), operacoes(&operacoes) {}

  // The file seam of the write test and of every look at the destinations; never null.
  std::shared_ptr<Es> es;
  // The monotonic clock that dates a write test; never null.
  Relogio* relogio;
  // The busy-drive registry; never null.
  OperacoesEmUnidades* operacoes;
  // Marks the drive busy during the write test; the function returned ends the mark. By default an
  // entry "Testando a gravação na pasta de destino" in `operacoes`.
  std::function<std::function<void()>(const std::string& unidade_id)> ocupar;
  std::function<std::optional<EspacoLivre>(const std::string& pasta)> espaco_livre;
  std::function<bool(const std::string& pasta, const std::string& sistema)> distingue_maiusculas;
  // The longest name in bytes the destination's file system takes (FAT-like ones count 255 UTF-16
  // code units instead).
  std::function<std::uint64_t(const std::string& pasta)> limite_de_nome;
  // Whether a media folder without a manifest was left there by a job of this same medium (the
  // studio's journal knows: `pasta_de_trabalho_da_midia`); such a folder is the medium's own, not
  // another medium's. Empty: no journal to ask, and the answer is no.
  std::function<bool(const std::string& origem_id, const std::string& pasta_da_midia)> pasta_da_mesma_midia;
  // Called inside the write test, before the test file is created (tests make it hang).
  std::function<void(const std::string& pasta)> antes_do_teste;
  // A write test that has not ended by then counts as failed, so a hung network share never holds
  // every other validation behind the cache's lock.
  std::chrono::milliseconds limite_do_teste{20000};
};

struct ResultadoConferencia {
  std::vector<ConferenciaDestino> destinos;
  std::string resumo;
  bool pronto = false;
};

inline constexpr long long VALIDADE_DO_TESTE_S = 119;
inline constexpr std::uint64_t MARGEM_MINIMA = 1000000000ull;  // 1 GB, decimal
inline constexpr const char* UNIDADE_SEM_NOME = "unidade sem nome";
inline constexpr const char* PASTA_DE_MANIFESTOS = ".raruziv-backup";

ResultadoConferencia conferir_destinos(const std::vector<DestinoBackup>& destinos,
                                       const std::vector<Unidade>& unidades,
                                       const std::vector<OrigemConferida>& origens,
                                       const std::optional<PlanoDePastas>& plano, bool forcar,
                                       const AmbienteConferencia& ambiente);

// One destination; `total_do_disco` is the need of every destination on its drive, when computed.
ConferenciaDestino conferir_destino(const DestinoBackup& destino, const std::vector<Unidade>& unidades,
                                    const std::vector<OrigemConferida>& origens,
                                    const std::optional<PlanoDePastas>& plano, bool forcar,
                                    std::optional<std::uint64_t> total_do_disco, const AmbienteConferencia& ambiente);

// Bytes the sources need on a destination with this block size, margin included.
std::uint64_t necessidade(const std::vector<OrigemConferida>& origens, std::uint64_t bloco);

struct TesteDeGravacao {
  std::optional<std::string> erro;  // absent: the test passed
  bool reaproveitado = false;
};

// The write test of a folder, or the cached result of one at most 119 whole seconds old unless
// `forcar`.
TesteDeGravacao testar_gravacao(const std::string& pasta, bool forcar, const AmbienteConferencia& ambiente);

// Whether some job in the journal copied medium `origem_id` into the folder `pasta_da_midia` (whatever
// became of that job); no when the journal cannot answer.
bool pasta_de_trabalho_da_midia(Diario& diario, const std::string& origem_id, const std::string& pasta_da_midia);

}  // namespace zelt::motor
