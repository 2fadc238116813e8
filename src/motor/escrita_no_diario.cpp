/*
 * Writes the journal records of one medium of one job from a background thread. Callers queue copy
 * states, source SHA-256s and placements under `mutex_`; `rodar` swaps the whole queue out,
 * `gravar` writes it in one transaction, and `rodar` then waits briefly to gather more. `esperar`
 * blocks until everything queued before it is written. The destructor stops the thread only after
 * the queue is drained.
 */
#include "motor/escrita_no_diario.hpp"

#include <chrono>

#include "comum/tempo.hpp"

namespace zelt::motor {

namespace {

// After a commit the thread waits this long for more records before the next one, unless many are
// queued already or someone waits for them: a few commits a second instead of one per record.
constexpr std::chrono::milliseconds kJanela{20};
// Queue length at which the gathering window after a commit ends early.
constexpr std::size_t kMuitos = 2048;

}  // namespace

EscritaNoDiario::EscritaNoDiario(DiarioPtr diario, std::string trabalho, std::string origem_id,
                                 AndamentoBackup& andamento)
    : diario_(std::move(diario)),
      trabalho_(std::move(trabalho)),
      origem_id_(std::move(origem_id)),
      andamento_(andamento) {
  // The thread starts last, after every member it uses is initialised.
  fio_ = std::thread([this] { rodar(); });
}

EscritaNoDiario::~EscritaNoDiario() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The thread sees `parar_` only once the queue is empty, so records still queued are written
    // before `join` returns.
    parar_ = true;
    ha_registros_.notify_all();
  }
  fio_.join();
}

void EscritaNoDiario::estado(const std::string& rel, const std::string& destino_id, EstadoDaCopia estado,
                             const std::string& erro, const std::optional<std::string>& sha, std::uint64_t em_curso) {
  // The instant is taken now, not at write time, so `atualizado` tells when the state changed even
  // if the batch commits later.
  Registro r{Registro::Tipo::estado, rel, destino_id, estado, erro, sha, agora_rfc3339(), {}, em_curso};
  enfileirar(std::move(r));
}

void EscritaNoDiario::sha_da_origem(const std::string& rel, const std::string& sha) {
  // The SHA travels in the `sha` field; destination and state are unused for this kind.
  enfileirar(Registro{Registro::Tipo::sha_da_origem, rel, {}, EstadoDaCopia::pendente, {}, sha, {}, {}, 0});
}

void EscritaNoDiario::colocacao(const std::string& rel, const std::string& destino_id, const IdentidadeDoArquivo& id,
                                const std::optional<std::string>& sha_lido) {
  enfileirar(Registro{Registro::Tipo::colocacao, rel, destino_id, EstadoDaCopia::pendente, {}, sha_lido, {}, id, 0});
}

void EscritaNoDiario::enfileirar(Registro r) {
  std::lock_guard<std::mutex> l(mutex_);
  fila_.push_back(std::move(r));
  // Every record ever queued, which `esperar` takes as its target.
  ++enfileirados_;
  ha_registros_.notify_all();
}

void EscritaNoDiario::esperar() {
  std::unique_lock<std::mutex> l(mutex_);
  // Example: with 5 queued and 3 written, this waits until `gravados_` reaches 5; records queued
  // later do not extend the wait.
  const std::uint64_t alvo = enfileirados_;
  ++esperando_;
  // Wakes the thread out of its gathering window, since `esperando_` ends that wait.
  ha_registros_.notify_all();
  gravados_cv_.wait(l, [&] { return gravados_ >= alvo; });
  --esperando_;
}

void EscritaNoDiario::rodar() {
  std::unique_lock<std::mutex> l(mutex_);
  for (;;) {
    ha_registros_.wait(l, [&] { return !fila_.empty() || parar_; });
    if (fila_.empty()) return;
    std::vector<Registro> lote;
    lote.swap(fila_);
    // Unlocked while writing so producers keep queuing into the now empty `fila_`.
    l.unlock();
    try {
      gravar(lote);
    } catch (...) {
      // A record that cannot be written is dropped, as every journal write of the copy is.
    }
    l.lock();
    // Counted even when the batch was dropped, so `esperar` never waits for records that will not
    // come.
    gravados_ += lote.size();
    gravados_cv_.notify_all();
    // Gather the next records for a moment, unless someone waits for them or there are many.
    ha_registros_.wait_for(l, kJanela, [&] { return parar_ || esperando_ > 0 || fila_.size() >= kMuitos; });
  }
}

void EscritaNoDiario::gravar(const std::vector<Registro>& lote) {
  std::vector<std::pair<std::string, std::uint64_t>> a_liberar;
  (void)diario_->com_conexao([&](sqlite::Conexao& c) -> Status {
    // IMMEDIATE takes the write lock at the start, so the batch does not fail halfway on a lock
    // upgrade.
    auto t = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!t) return falha(t.erro());
    for (const Registro& r : lote) {
      switch (r.tipo) {
        case Registro::Tipo::estado: {
          auto q = c.guardado(
              "UPDATE copias SET estado=?5, erro=?6, sha=COALESCE(?7, sha), atualizado=?8, "
              "tentativas=tentativas+(CASE WHEN ?5 IN ('gravado','falhou') THEN 1 ELSE 0 END) "
              "WHERE trabalho=?1 AND origem_id=?2 AND rel=?3 AND destino_id=?4");
          if (!q) return falha(q.erro());
          (*q)->ligar(1, trabalho_).ligar(2, origem_id_).ligar(3, r.rel).ligar(4, r.destino_id);
          (*q)->ligar(5, texto_do_estado(r.estado)).ligar(6, r.erro).ligar(8, r.atualizado);
          if (r.sha)
            (*q)->ligar(7, *r.sha);
          else
            (*q)->ligar_nulo(7);
          (void)(*q)->executar();
          // Bytes of this copy still counted as in flight, released only after the transaction.
          if (r.em_curso > 0) a_liberar.emplace_back(r.destino_id, r.em_curso);
          break;
        }
        case Registro::Tipo::sha_da_origem: {
          auto q = c.guardado("UPDATE arquivos SET sha=?4 WHERE trabalho=?1 AND origem_id=?2 AND rel=?3");
          if (!q) return falha(q.erro());
          (*q)->ligar(1, trabalho_).ligar(2, origem_id_).ligar(3, r.rel).ligar(4, *r.sha);
          (void)(*q)->executar();
          break;
        }
        case Registro::Tipo::colocacao: {
          auto q = c.guardado(
              "INSERT OR REPLACE INTO colocacoes(trabalho, origem_id, rel, destino_id, dispositivo, inode, bytes, "
              "mtime_ns, sha_lido) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
          if (!q) return falha(q.erro());
          (*q)->ligar(1, trabalho_).ligar(2, origem_id_).ligar(3, r.rel).ligar(4, r.destino_id);
          (*q)->ligar(5, static_cast<std::int64_t>(r.id.dispositivo)).ligar(6, static_cast<std::int64_t>(r.id.inode));
          (*q)->ligar(7, r.id.bytes).ligar(8, r.id.mtime_ns);
          if (r.sha)
            (*q)->ligar(9, *r.sha);
          else
            (*q)->ligar_nulo(9);
          (void)(*q)->executar();
          break;
        }
      }
    }
    return t->confirmar();
  });
  // The committed copies' bytes leave the in-flight count: the journal counts them now. (After a
  // failed commit too: those copies are no longer in flight either.)
  for (auto& [destino, bytes] : a_liberar) andamento_.subtrair_em_curso(origem_id_ + "|" + destino, bytes);
}

}  // namespace zelt::motor
