// The journal writes of one medium's copy, committed by a thread of their own in transactions that
// each cover everything queued meanwhile (many files), instead of one durable commit per state.
//
// What is recorded before what holds as before: records are committed in the order they are queued,
// and the copy stages queue a state only after what it says is true on the disk (a copy "gravado"
// after its flush, move and folder flush; "verificado" after its re-read). A record may reach the
// journal later than its fact, never earlier: a crash in between leaves the copy in its older state,
// which the next run redoes.
//
// A failure to write is dropped, as every journal write of the copy is: the copy goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "motor/andamento.hpp"
#include "motor/diario.hpp"
#include "motor/finalizacao.hpp"

namespace zelt::motor {

class EscritaNoDiario {
 public:
  EscritaNoDiario(DiarioPtr diario, std::string trabalho, std::string origem_id, AndamentoBackup& andamento);
  // Commits what is queued, then stops.
  ~EscritaNoDiario();
  EscritaNoDiario(const EscritaNoDiario&) = delete;
  EscritaNoDiario& operator=(const EscritaNoDiario&) = delete;

  // The state of a copy (as `gravar_estado_da_copia`, timed now). `em_curso`: bytes of this copy in
  // the live record's in-flight count of its destination, taken off once the state is committed.
  void estado(const std::string& rel, const std::string& destino_id, EstadoDaCopia estado, const std::string& erro,
              const std::optional<std::string>& sha, std::uint64_t em_curso = 0);
  // The source file's SHA-256, once it was read whole with the expected size.
  void sha_da_origem(const std::string& rel, const std::string& sha);
  // Which file this job put under the copy's final name, and what a re-read found there when it
  // differed from the source: the proof that lets a retry replace that file.
  void colocacao(const std::string& rel, const std::string& destino_id, const IdentidadeDoArquivo& id,
                 const std::optional<std::string>& sha_lido);

  // Waits until everything queued so far is committed (or dropped).
  void esperar();

 private:
  struct Registro {
    enum class Tipo { estado, sha_da_origem, colocacao } tipo;
    std::string rel, destino_id;
    EstadoDaCopia estado = EstadoDaCopia::pendente;
    std::string erro;
    std::optional<std::string> sha;
    std::string atualizado;
    IdentidadeDoArquivo id;
    std::uint64_t em_curso = 0;
  };

  void enfileirar(Registro r);
  void rodar();
  void gravar(const std::vector<Registro>& lote);

  DiarioPtr diario_;
  const std::string trabalho_, origem_id_;
  AndamentoBackup& andamento_;
  std::mutex mutex_;
  std::condition_variable ha_registros_, gravados_cv_;
  std::vector<Registro> fila_;
  std::uint64_t enfileirados_ = 0, gravados_ = 0;
  int esperando_ = 0;
  bool parar_ = false;
  std::thread fio_;
};

}  // namespace zelt::motor
