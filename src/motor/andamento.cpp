/*
 * Tracks the single backup job allowed to run at a time, and reports a job's state.
 * `AndamentoBackup` holds, under its mutex, either the running job's id or a reservation, along
 * with live counters: read samples, bytes in flight per key, the current file per medium,
 * destinations taken out, and warnings. Writes to these counters are ignored unless a job is
 * claimed, and they are emptied on claim and on release. The expected order is `reservar`, then
 * `reivindicar` (or `desfazer_reserva`), then `liberar`. `estado_do_trabalho` reads the job,
 * counts copy states through a cached copy map, and merges those counts with the live snapshot to
 * derive states, speed and time left.
 */
#include "motor/andamento.hpp"

#include <algorithm>
#include <unordered_map>

#include "motor/mapa_de_copias.hpp"

namespace zelt::motor {

// ---- AndamentoBackup -------------------------------------------------------------------------------

void AndamentoBackup::esvaziar() {
  // Callers hold `mutex_`. The id and the reservation are left for the caller to set.
  amostras_.clear();
  bytes_lidos_ = 0;
  avisos_do_trabalho_.clear();
  bytes_em_curso_.clear();
  destinos_fora_.clear();
  arquivos_atuais_.clear();
}

// Returns nullopt only when it took the reservation. Otherwise it returns the occupant, which is
// the running job or the reserved one, even when that is this same id.
std::optional<std::string> AndamentoBackup::reservar(const std::string& id_trabalho) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) return id_trabalho_;
  if (reserva_) return reserva_;
  reserva_ = id_trabalho;
  return std::nullopt;
}

// Only the holder's own id clears the reservation.
void AndamentoBackup::desfazer_reserva(const std::string& id_trabalho) {
  std::lock_guard<std::mutex> t(mutex_);
  if (reserva_ == id_trabalho) reserva_.reset();
}

// Succeeds when nothing runs and there is no reservation, or the reservation is this job's. A
// claim with no prior reservation also succeeds. The previous job's counters are wiped here.
std::optional<std::string> AndamentoBackup::reivindicar(const std::string& id_trabalho) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) return id_trabalho_;
  if (reserva_ && *reserva_ != id_trabalho) return reserva_;
  reserva_.reset();
  esvaziar();
  id_trabalho_ = id_trabalho;
  return std::nullopt;
}

void AndamentoBackup::liberar() {
  std::lock_guard<std::mutex> t(mutex_);
  esvaziar();
  id_trabalho_.reset();
}

std::optional<std::string> AndamentoBackup::id_trabalho() const {
  std::lock_guard<std::mutex> t(mutex_);
  return id_trabalho_;
}

std::optional<std::string> AndamentoBackup::ocupante() const {
  std::lock_guard<std::mutex> t(mutex_);
  return id_trabalho_ ? id_trabalho_ : reserva_;
}

// Each sample stores the running total, so speed is the difference between two samples.
void AndamentoBackup::registrar_leitura(std::uint64_t bytes, InstanteMonotonico agora) {
  std::lock_guard<std::mutex> t(mutex_);
  if (!id_trabalho_) return;
  bytes_lidos_ += bytes;
  amostras_.emplace_back(agora, bytes_lidos_);
}

void AndamentoBackup::somar_em_curso(const std::string& chave, std::uint64_t bytes) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) bytes_em_curso_[chave] += bytes;
}

void AndamentoBackup::subtrair_em_curso(const std::string& chave, std::uint64_t bytes) {
  std::lock_guard<std::mutex> t(mutex_);
  if (!id_trabalho_) return;
  auto it = bytes_em_curso_.find(chave);
  if (it == bytes_em_curso_.end()) return;
  // Subtracting at least what is held erases the key instead of wrapping below zero.
  if (it->second <= bytes) bytes_em_curso_.erase(it);
  else it->second -= bytes;
}

void AndamentoBackup::definir_atual(const std::string& origem_id, const std::string& rel) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) arquivos_atuais_[origem_id] = rel;
}

void AndamentoBackup::remover_atual(const std::string& origem_id) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) arquivos_atuais_.erase(origem_id);
}

void AndamentoBackup::tirar_destino(const std::string& destino_id, const std::string& motivo) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) destinos_fora_[destino_id] = motivo;
}

// Does not check the claim, but `liberar` already emptied this map.
std::optional<std::string> AndamentoBackup::motivo_fora(const std::string& destino_id) const {
  std::lock_guard<std::mutex> t(mutex_);
  auto it = destinos_fora_.find(destino_id);
  if (it == destinos_fora_.end()) return std::nullopt;
  return it->second;
}

void AndamentoBackup::avisar(const std::string& texto) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_) avisos_do_trabalho_.push_back(texto);
}

std::uint64_t AndamentoBackup::bytes_lidos() const {
  std::lock_guard<std::mutex> t(mutex_);
  return bytes_lidos_;
}

// Gives a copy of the live maps, and only for the claimed job. A reserved job gets nullopt.
std::optional<RetratoDoAndamento> AndamentoBackup::retrato(const std::string& id_trabalho) const {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_ != id_trabalho) return std::nullopt;
  return RetratoDoAndamento{bytes_em_curso_, destinos_fora_, arquivos_atuais_, avisos_do_trabalho_};
}

double AndamentoBackup::velocidade(const std::string& id_trabalho, InstanteMonotonico agora) {
  std::lock_guard<std::mutex> t(mutex_);
  if (id_trabalho_ != id_trabalho) return 0;
  // A sample exactly five seconds old stays.
  while (amostras_.size() >= 2 && agora - amostras_.front().first > std::chrono::seconds(5)) amostras_.pop_front();
  if (amostras_.size() < 2) return 0;
  auto& [t0, b0] = amostras_.front();
  auto& [t1, b1] = amostras_.back();
  // Equal times would divide by zero.
  if (t1 <= t0) return 0;
  double segundos = std::chrono::duration<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0)).count();
  // Example with now at 10 s and samples (4 s, 0), (6 s, 50 MB), (9 s, 200 MB). The 4 s sample is
  // popped, giving (200 − 50) MB / 3 s = 50 MB/s.
  return (static_cast<double>(b1) - static_cast<double>(b0)) / segundos;
}

// ---- estado_do_trabalho ----------------------------------------------------------------------------

namespace {

// Filled in the column order of the `trabalhos` query.
struct LinhaDoTrabalho {
  std::string estado, criado, projeto_id, pasta_trabalho;
};

struct ContagemDoDestino {
  // `pendentes` counts pending and written copies alike.
  std::int64_t arquivos = 0, bytes = 0, copiados = 0, verificados = 0, erros = 0, pendentes = 0, feitos = 0;
};

struct ContagemDaMidia {
  // `arquivos` and `bytes` come from the `arquivos` table. The other fields come from copy states.
  std::int64_t arquivos = 0, bytes = 0, nao_verificadas = 0, feitos = 0, total = 0, verificados = 0, erros = 0,
               copias = 0;
};

using Falhas = std::vector<std::array<std::string, 4>>;

struct Contagens {
  std::map<std::string, ContagemDoDestino> destinos;
  std::map<std::string, ContagemDaMidia> midias;
  Falhas falhas;
  std::map<std::string, std::vector<std::string>> deixados;  // medium → destinations let go for it
};

}  // namespace

// At most this many jobs' maps are cached. When a new job arrives with the cache full, all cached
// maps are dropped.
constexpr std::size_t MAPAS_GUARDADOS = 4;

void MapaDeCopias::preencher(std::vector<std::pair<std::int64_t, Copia>>& lidas) {
  if (lidas.empty()) return;
  auto [menor, maior] = std::minmax_element(lidas.begin(), lidas.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // Chooses dense storage when the rowid range is at most 2n + 1024. For example, rowids 1..1000
  // give a range of 1000, which is at most 3024, so the vector has 1000 slots indexed by rowid −
  // 1. Two rowids, 1 and 1,000,000, go into the sparse map.
  std::int64_t faixa = maior->first - menor->first + 1;
  if (faixa <= 2 * static_cast<std::int64_t>(lidas.size()) + 1024) {
    base = menor->first;
    densas.resize(static_cast<std::size_t>(faixa));
    for (auto& [rowid, c] : lidas) densas[static_cast<std::size_t>(rowid - base)] = c;
  } else {
    for (auto& [rowid, c] : lidas) esparsas[rowid] = c;
  }
}

void guardar_mapa_de_copias(Diario& diario, const std::string& id, std::shared_ptr<MapaDeCopias> mapa) {
  auto& mapas = diario.mapas_de_copias();
  // Replacing the map of an id already cached keeps the others.
  if (mapas.size() >= MAPAS_GUARDADOS && mapas.find(id) == mapas.end()) mapas.clear();
  mapas.insert_or_assign(id, std::move(mapa));
}

namespace {

// Each copy row gives its rowid, the index of its medium (each name stored once in `origens`), and
// its file's size. The size is −1 when the LEFT JOIN found no `arquivos` row. A second query gives
// file count and byte sum per medium.
Resultado<std::shared_ptr<MapaDeCopias>> ler_mapa(sqlite::Conexao& c, const std::string& id) {
  auto m = std::make_shared<MapaDeCopias>();
  std::map<std::string, std::int32_t, std::less<>> indices;
  std::vector<std::pair<std::int64_t, MapaDeCopias::Copia>> lidas;
  {
    auto q = c.preparar(
        "SELECT c.rowid, c.origem_id, a.bytes FROM copias c LEFT JOIN arquivos a USING(trabalho, origem_id, rel) "
        "WHERE c.trabalho=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, id);
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) break;
      std::string_view origem = q->texto_view(1);
      auto it = indices.find(origem);
      if (it == indices.end()) {
        // The index is the name's position in `origens`, so `origens[index]` gives the name back.
        it = indices.emplace(std::string(origem), static_cast<std::int32_t>(m->origens.size())).first;
        m->origens.emplace_back(origem);
      }
      lidas.push_back({q->inteiro(0), {it->second, q->nulo(2) ? -1 : q->inteiro(2)}});
    }
  }
  m->preencher(lidas);
  // COALESCE makes the sum 0 when every size is null.
  auto q = c.preparar("SELECT origem_id, COUNT(*), COALESCE(SUM(bytes),0) FROM arquivos WHERE trabalho=?1 GROUP BY origem_id");
  if (!q) return falha(erro_no_diario(q.erro()));
  q->ligar(1, id);
  for (;;) {
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) break;
    m->arquivos[q->texto(0)] = {q->inteiro(1), q->inteiro(2)};
  }
  return m;
}

// The failed copies, at most LIMITE_DE_FALHAS, the smallest rel first: read per destination that has
// any, through the index of states, and merged.
Resultado<Falhas> ler_falhas(sqlite::Conexao& c, const std::string& id, const std::vector<std::string>& com_falhas) {
  // Prepared once and reset for each destination. Each destination gives at most 200 rows, already
  // ordered by rel.
  auto q = c.preparar(
      "SELECT origem_id, rel, destino_id, erro FROM copias WHERE trabalho=?1 AND destino_id=?2 AND "
      "estado='falhou' ORDER BY rel LIMIT 200");
  if (!q) return falha(erro_no_diario(q.erro()));
  Falhas v;
  for (auto& d : com_falhas) {
    q->reiniciar();
    q->ligar(1, id).ligar(2, d);
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) break;
      v.push_back({q->texto(0), q->texto(1), q->texto(2), q->texto(3)});
    }
  }
  // The stable sort keeps destination order among equal rels. The merged list is then cut to
  // `LIMITE_DE_FALHAS`.
  std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a[1] < b[1]; });
  if (v.size() > static_cast<std::size_t>(LIMITE_DE_FALHAS)) v.resize(LIMITE_DE_FALHAS);
  return v;
}

// The counts of every destination and medium of the job in one pass over the copy states, read from
// the covering index of states, with sizes and media from the job's map; then the failure list. The
// results are those of counting over copias joined with arquivos per destination and per medium.
Resultado<Contagens> contar(Diario& diario, sqlite::Conexao& conexao, const std::string& id) {
  auto& mapas = diario.mapas_de_copias();
  // The first pass uses the cached map. If a copy row has a rowid the map lacks, the map is reread
  // and the count starts over once.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    auto it = mapas.find(id);
    // On the second pass the map is always reread, even when it is cached.
    if (it == mapas.end() || tentativa == 1) {
      auto m = ler_mapa(conexao, id);
      if (!m) return falha(m.erro());
      guardar_mapa_de_copias(diario, id, m.valor());
      it = mapas.find(id);
    }
    const MapaDeCopias& mapa = *it->second;
    // A rename of a medium's folder standing holds the verified copies of its jobs out of "verificado"
    // while folders may be between two names; they are shown as what they are, verified copies.
    auto retidas = conexao.preparar("SELECT EXISTS (SELECT 1 FROM renomeacoes_copias WHERE trabalho=?1)");
    if (!retidas) return falha(erro_no_diario(retidas.erro()));
    retidas->ligar(1, id);
    auto lr = retidas->passo();
    if (!lr) return falha(erro_no_diario(lr.erro()));
    // EXISTS returns 0 or 1. With no rename pending, the plain query is used.
    const bool com_retidas = *lr && retidas->inteiro(0) != 0;
    auto q = conexao.preparar(
        com_retidas ? "SELECT c.rowid, c.destino_id, CASE WHEN c.estado='gravado' AND r.rel IS NOT NULL THEN "
                      "'verificado' ELSE c.estado END FROM copias c INDEXED BY copias_estado LEFT JOIN "
                      "renomeacoes_copias r ON r.trabalho=c.trabalho AND r.origem_id=c.origem_id AND r.rel=c.rel AND "
                      "r.destino_id=c.destino_id WHERE c.trabalho=?1"
                    : "SELECT rowid, destino_id, estado FROM copias INDEXED BY copias_estado WHERE trabalho=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, id);
    std::vector<ContagemDaMidia> por_origem(mapa.origens.size());
    Contagens c;
    std::vector<std::string> com_falhas;
    ContagemDoDestino* destino = nullptr;
    std::string destino_atual;
    bool incompleto = false;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) break;
      // A rowid the map doesn't know means copies were added after the map was read.
      const MapaDeCopias::Copia* copia = mapa.achar(q->inteiro(0));
      if (copia == nullptr) {
        incompleto = true;
        break;
      }
      std::string_view d = q->texto_view(1);
      // Looks up the destination only when `destino_id` changes from the previous row. The pointer
      // stays valid because `std::map` nodes don't move.
      if (destino == nullptr || d != destino_atual) {
        destino_atual = d;
        destino = &c.destinos[destino_atual];
      }
      std::string_view e = q->texto_view(2);
      // Each flag adds 0 or 1 to the counters below.
      bool verificado = e == "verificado", gravado = e == "gravado", falhou = e == "falhou", pendente = e == "pendente";
      if (falhou && std::find(com_falhas.begin(), com_falhas.end(), destino_atual) == com_falhas.end())
        com_falhas.push_back(destino_atual);
      std::int64_t b = copia->bytes;
      ContagemDaMidia& m = por_origem[static_cast<std::size_t>(copia->origem)];
      ++m.copias;
      m.verificados += verificado;
      m.erros += falhou;
      m.nao_verificadas += !verificado;
      // A copy without a file row still counts in its medium's copies, verified, errors and
      // unverified. It is left out of bytes and of every destination count.
      if (b < 0) continue;
      m.total += b;
      if (verificado || gravado) m.feitos += b;
      ++destino->arquivos;
      destino->bytes += b;
      destino->copiados += verificado || gravado;
      destino->verificados += verificado;
      destino->erros += falhou;
      destino->pendentes += pendente || gravado;
      if (verificado || gravado) destino->feitos += b;
    }
    if (incompleto) continue;
    // Media with no copies get their entry from the file counts below, which overwrite `arquivos`
    // and `bytes`.
    for (std::size_t i = 0; i < mapa.origens.size(); ++i) c.midias[mapa.origens[i]] = por_origem[i];
    for (auto& [origem, a] : mapa.arquivos) {
      c.midias[origem].arquivos = a.first;
      c.midias[origem].bytes = a.second;
    }
    auto f = ler_falhas(conexao, id, com_falhas);
    if (!f) return falha(f.erro());
    c.falhas = std::move(f.valor());
    auto qd = conexao.preparar("SELECT origem_id, destino_id FROM discos_deixados WHERE trabalho=?1 ORDER BY destino_id");
    if (!qd) return falha(erro_no_diario(qd.erro()));
    qd->ligar(1, id);
    for (;;) {
      auto l = qd->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) break;
      c.deixados[qd->texto(0)].push_back(qd->texto(1));
    }
    return c;
  }
  // Reached only when the freshly read map also missed a rowid.
  return falha(erro_no_diario("as cópias do trabalho mudaram durante a contagem"));
}

// Clamps at INT64_MAX instead of wrapping negative.
std::int64_t como_int(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

}  // namespace

Resultado<EstadoBackup> estado_do_trabalho(Diario& diario, const std::string& id, AndamentoBackup& andamento,
                                           const RelogioMonotonico& agora) {
  // 1. The job.
  auto linha = diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<LinhaDoTrabalho> {
    auto q = c.preparar("SELECT estado, criado, projeto_id, pasta_trabalho FROM trabalhos WHERE id=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    // A job id with no row is an error, not an empty state.
    if (!*l) return falha(erro_no_diario(TEXTO_SEM_LINHA));
    return LinhaDoTrabalho{q->texto(0), q->texto(1), q->texto(2), q->texto(3)};
  });
  if (!linha) return falha(linha.erro());

  // 2. Media and destinations.
  auto trabalho = carregar_trabalho(diario, id);
  if (!trabalho) return falha(trabalho.erro());

  // 3 and 4. Whether it runs, and what the live record says of it.
  std::optional<RetratoDoAndamento> vivo = andamento.retrato(id);
  // The job counts as running only while it is the claimed job.
  bool roda = vivo.has_value();
  RetratoDoAndamento r = vivo.value_or(RetratoDoAndamento{});

  EstadoBackup e;
  e.id = id;
  e.projeto_id = linha->projeto_id;
  e.pasta_projeto = linha->pasta_trabalho;
  e.criado = linha->criado;

  // 5, 6 and 7. Per destination, per medium, and the failure list, in one hold of the journal.
  auto contagens = diario.com_conexao([&](sqlite::Conexao& c) { return contar(diario, c, id); });
  if (!contagens) return falha(contagens.erro());
  for (std::size_t i = 0; i < trabalho->destinos.size(); ++i) {
    auto& d = trabalho->destinos[i];
    ContagemDoDestino c;
    if (auto it = contagens->destinos.find(d.destino_id); it != contagens->destinos.end()) c = it->second;
    EstadoDestino ed;
    ed.destino_id = d.destino_id;
    ed.unidade_id = d.unidade_id;
    ed.nome = d.nome;
    ed.pasta = d.pasta;
    if (auto it = r.destinos_fora.find(d.destino_id); it != r.destinos_fora.end()) ed.motivo = it->second;
    ed.arquivos = c.arquivos;
    ed.bytes = c.bytes;
    ed.copiados = c.copiados;
    ed.verificados = c.verificados;
    ed.erros = c.erros;
    ed.pendentes = c.pendentes;
    std::int64_t em_curso = 0;
    // In-flight keys are matched by the suffix "|destino_id" here and by the prefix "origem_id|"
    // below. A key of the form "origem|destino" counts toward both.
    std::string sufixo = "|" + d.destino_id;
    for (auto& [chave, b] : r.bytes_em_curso)
      if (chave.ends_with(sufixo)) em_curso += como_int(b);
    ed.bytes_feitos = c.feitos + em_curso;
    // Zero files with zero verified also counts as "validado". For example, with 10 files, 6
    // verified and 4 pending, a running job with no `motivo` is "copiando". The same destination
    // after the run, or one taken out, is "interrompido". With 0 pending it is "com_erros".
    if (ed.arquivos == ed.verificados)
      ed.estado = "validado";
    else if (roda && ed.motivo.empty() && ed.pendentes > 0)
      ed.estado = "copiando";
    else
      ed.estado = ed.pendentes > 0 ? "interrompido" : "com_erros";
    e.destinos.push_back(std::move(ed));
  }

  for (std::size_t i = 0; i < trabalho->midias.size(); ++i) {
    auto& m = trabalho->midias[i];
    ContagemDaMidia c;
    if (auto it = contagens->midias.find(m.origem_id); it != contagens->midias.end()) c = it->second;
    EstadoMidia em;
    em.origem_id = m.origem_id;
    em.nome = m.nome;
    em.apelido = m.apelido;
    em.id_midia = m.id_midia;
    em.arquivos = c.arquivos;
    em.bytes = c.bytes;
    // A medium with no copies counts as validated.
    em.validada = c.nao_verificadas == 0;
    std::int64_t em_curso = 0;
    std::string prefixo = m.origem_id + "|";
    for (auto it = r.bytes_em_curso.lower_bound(prefixo); it != r.bytes_em_curso.end() && it->first.starts_with(prefixo);
         ++it)
      em_curso += como_int(it->second);
    em.bytes_total = c.total;
    // Media bytes are capped at the total. Destination `bytes_feitos` above is not capped.
    em.bytes_feitos = std::min(c.feitos + em_curso, c.total);
    em.verificados = c.verificados;
    em.erros = c.erros;
    em.copias = c.copias;
    if (auto it = r.arquivos_atuais.find(m.origem_id); it != r.arquivos_atuais.end()) em.atual = it->second;
    if (auto it = contagens->deixados.find(m.origem_id); it != contagens->deixados.end()) em.deixados = it->second;
    e.midias.push_back(std::move(em));
  }

  // 7. Failures, read with the counts above.
  e.falhas = std::move(contagens->falhas);

  // 8. Totals.
  for (auto& d : e.destinos) {
    e.arquivos += d.arquivos;
    e.copiados += d.copiados;
    e.verificados += d.verificados;
    e.erros += d.erros;
  }

  // 9. The job's shown state.
  bool todos_validados = std::all_of(e.destinos.begin(), e.destinos.end(), [](auto& d) { return d.estado == "validado"; });
  bool algum_pendente = std::any_of(e.destinos.begin(), e.destinos.end(), [](auto& d) { return d.pendentes > 0; });
  // "descartado" wins even over a running job. With no destinations and no run, `algum_pendente`
  // is false, so the state is "com_erros".
  if (linha->estado == "descartado")
    e.estado = "descartado";
  else if (roda)
    e.estado = "copiando";
  else if (!e.destinos.empty() && todos_validados)
    e.estado = "validado";
  else if (algum_pendente)
    e.estado = "interrompido";
  else
    e.estado = "com_erros";

  if (!roda) {
    // The last run's warnings, kept with the job: why a job stopped is still said after its run.
    if (auto a = avisos_guardados(diario, id)) e.avisos = std::move(a).valor();
  } else {
    // One current file per medium, in medium-id order.
    for (auto& [origem, rel] : r.arquivos_atuais) e.atual.push_back(rel);
    e.avisos = r.avisos;
    // 10. Speed.
    e.velocidade = andamento.velocidade(id, agora());
    // 11. Time left, by the slowest destination still copying.
    std::optional<std::int64_t> resto;
    for (auto& d : e.destinos)
      if (d.estado == "copiando") resto = std::max(resto.value_or(INT64_MIN), d.bytes - d.bytes_feitos);
    if (resto && e.velocidade > 1 && *resto >= 1) e.eta_s = static_cast<double>(*resto) / e.velocidade;
  }
  return e;
}

}  // namespace zelt::motor
