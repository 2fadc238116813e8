// The live record of the running backup job of a studio (`AndamentoBackup`, one per studio, beside
// its journal) and the state of a job as users see it (`EstadoBackup`), derived at the moment of
// asking from the journal's copy records and, while the job runs, from the live record.
//
// Lock rule: the live record's mutex and the journal's lock are never held together. Each is taken
// for one small step and released before the other is taken.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comum/resultado.hpp"
#include "motor/diario.hpp"

namespace zelt::motor {

using InstanteMonotonico = std::chrono::steady_clock::time_point;
using RelogioMonotonico = std::function<InstanteMonotonico()>;

// What `estado_do_trabalho` copies out of the live record for the job that runs.
struct RetratoDoAndamento {
  std::map<std::string, std::uint64_t> bytes_em_curso;   // "origem|destino" → bytes written of copies not yet recorded
  std::map<std::string, std::string> destinos_fora;      // destino_id → reason
  std::map<std::string, std::string> arquivos_atuais;    // origem_id → rel
  std::vector<std::string> avisos;
};

class AndamentoBackup {
 public:
  // A command that starts or resumes a job reserves the slot for that job before it prepares anything,
  // so that "no job runs" and taking the slot are one step: a second command at the same moment is
  // refused and creates nothing. When the slot is taken (a job runs, or another is reserved), nothing
  // changes and the holder's id comes back.
  std::optional<std::string> reservar(const std::string& id_trabalho);
  // Gives a reservation back when its job never reached the runner's claim.
  void desfazer_reserva(const std::string& id_trabalho);
  // The runner: claims the record for its job, taking over its own reservation. When another job
  // runs or is reserved, nothing changes and that job's id comes back.
  std::optional<std::string> reivindicar(const std::string& id_trabalho);
  // The runner, at its end: empties every field and frees the record.
  void liberar();
  // The job that runs now (claimed by its runner).
  std::optional<std::string> id_trabalho() const;
  // The job that holds the slot: the running one, or one reserved by a command that prepares it.
  std::optional<std::string> ocupante() const;

  // Writers below change the record only while a job holds it.
  // After each block read: the job's total of source bytes read, and a speed sample.
  void registrar_leitura(std::uint64_t bytes, InstanteMonotonico agora);
  void somar_em_curso(const std::string& chave, std::uint64_t bytes);
  // Takes one copy's bytes off the key's count (several copies of a medium may be in flight on one
  // destination); the key goes when nothing is left.
  void subtrair_em_curso(const std::string& chave, std::uint64_t bytes);
  void definir_atual(const std::string& origem_id, const std::string& rel);
  void remover_atual(const std::string& origem_id);
  // Puts a destination out of the run with its reason, replacing an earlier one.
  void tirar_destino(const std::string& destino_id, const std::string& motivo);
  std::optional<std::string> motivo_fora(const std::string& destino_id) const;
  void avisar(const std::string& texto);
  std::uint64_t bytes_lidos() const;

  // A copy of the live fields when `id_trabalho` runs; nothing otherwise.
  std::optional<RetratoDoAndamento> retrato(const std::string& id_trabalho) const;
  // Source bytes per second over the last five seconds of job `id_trabalho`. Drops from the record the
  // samples older than that, keeping at least two.
  double velocidade(const std::string& id_trabalho, InstanteMonotonico agora);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> id_trabalho_;
  std::optional<std::string> reserva_;
  std::deque<std::pair<InstanteMonotonico, std::uint64_t>> amostras_;
  std::uint64_t bytes_lidos_ = 0;
  std::vector<std::string> avisos_do_trabalho_;
  std::map<std::string, std::uint64_t> bytes_em_curso_;
  std::map<std::string, std::string> destinos_fora_;
  std::map<std::string, std::string> arquivos_atuais_;

  void esvaziar();
};

// A reservation of the running slot, given back when this guard goes unless the runner claimed it
// meanwhile (the claim takes it over; giving back a reservation that is gone changes nothing).
class ReservaDaVaga {
 public:
  ReservaDaVaga(AndamentoBackup& andamento, std::string id_trabalho)
      : andamento_(&andamento), id_(std::move(id_trabalho)) {}
  ~ReservaDaVaga() { andamento_->desfazer_reserva(id_); }
  ReservaDaVaga(const ReservaDaVaga&) = delete;
  ReservaDaVaga& operator=(const ReservaDaVaga&) = delete;

 private:
  AndamentoBackup* andamento_;
  std::string id_;
};

struct EstadoMidia {
  std::string origem_id;
  std::string nome;
  std::string apelido;
  std::string id_midia;
  std::int64_t arquivos = 0;
  std::int64_t bytes = 0;
  bool validada = false;
  std::int64_t bytes_feitos = 0;
  std::int64_t bytes_total = 0;
  std::int64_t verificados = 0;
  std::int64_t erros = 0;
  std::int64_t copias = 0;
  std::string atual;
  std::vector<std::string> deixados;  // destinations the owner let go for this medium (their ids)
};

struct EstadoDestino {
  std::string destino_id;
  std::string unidade_id;
  std::string nome;
  std::string pasta;
  std::string estado;
  std::string motivo;
  std::int64_t arquivos = 0;
  std::int64_t bytes = 0;
  std::int64_t copiados = 0;
  std::int64_t verificados = 0;
  std::int64_t erros = 0;
  std::int64_t pendentes = 0;
  std::int64_t bytes_feitos = 0;
};

struct EstadoBackup {
  std::string id;
  std::string projeto_id;
  std::string pasta_projeto;
  std::string estado;
  std::string criado;
  std::vector<EstadoMidia> midias;
  std::vector<EstadoDestino> destinos;
  std::vector<std::array<std::string, 4>> falhas;  // [origem_id, rel, destino_id, erro], by rel, at most 200
  std::int64_t arquivos = 0;
  std::int64_t copiados = 0;
  std::int64_t verificados = 0;
  std::int64_t erros = 0;
  double velocidade = 0;
  std::optional<double> eta_s;
  std::vector<std::string> atual;
  std::vector<std::string> avisos;  // the warnings of the run; of its last run when the job does not run
  // Renames of its media's folders standing, each with the drives it still reads and whether each is
  // connected now (filled by who can list the drives; empty otherwise).
  struct DiscoEsperado {
    std::string unidade_id;
    std::string nome;
    bool conectado = false;
    std::string outro;  // says that another drive is connected under its name or at its place
  };
  struct Renomeacao {
    std::string origem_id;
    std::string apelido;
    std::string motivo;
    std::vector<DiscoEsperado> discos;
  };
  std::vector<Renomeacao> renomeacoes;
};

inline constexpr int LIMITE_DE_FALHAS = 200;

// Builds the state of job `id` from the journal and the studio's live record; `agora` (the process's
// monotonic clock) dates the speed and the time left.
Resultado<EstadoBackup> estado_do_trabalho(Diario& diario, const std::string& id, AndamentoBackup& andamento,
                                           const RelogioMonotonico& agora);

}  // namespace zelt::motor
