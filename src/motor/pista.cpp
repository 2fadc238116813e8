#include "motor/pista.hpp"

#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "motor/leitura.hpp"
#include "motor/nomes.hpp"
#include "motor/trabalhador.hpp"

namespace zelt::motor {

namespace {

// Written copies awaiting their flush, in bytes (each counts at least a block), and what one flush of
// the destination covers at most: large enough that a card of small files costs few flushes, small
// enough that flushing goes on while the rest is written, and little is left for the end.
constexpr std::size_t kBytesAFinalizar = 96u << 20;
constexpr std::size_t kBytesPorLote = 48u << 20;
constexpr std::size_t kLoteMaximo = 4096;          // copies in one flush
constexpr std::size_t kConferenciasNaFila = 4096;  // copies awaiting their re-read
constexpr std::size_t kConferirAdiante = 16;       // copies asked of the device ahead of the one re-read, per checker
constexpr std::uint64_t kBytesAdiante = 32u << 20;

std::size_t peso_da_escrita(std::int64_t bytes) {
  return static_cast<std::size_t>(std::max<std::int64_t>(bytes, 4096));
}
constexpr std::size_t kNenhuma = std::numeric_limits<std::size_t>::max();

std::string pasta_do_rel(const std::string& rel) {
  auto b = rel.find_last_of('/');
  return b == std::string::npos ? std::string() : rel.substr(0, b);
}

std::string nome_do_rel(const std::string& rel) {
  auto b = rel.find_last_of('/');
  return b == std::string::npos ? rel : rel.substr(b + 1);
}

timespec mtime_de(const FichaDoArquivo& f) {
  const std::int64_t ms = f.mtime_ms < 0 ? 0 : f.mtime_ms;
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
}

// The first component of `rel` that a FAT-family file system cannot hold, if any.
std::optional<std::string> componente_proibido(const std::string& rel) {
  std::size_t i = 0;
  for (;;) {
    std::size_t fim = rel.find('/', i);
    const std::string parte = rel.substr(i, fim == std::string::npos ? std::string::npos : fim - i);
    if (nome_proibido(parte)) return parte;
    if (fim == std::string::npos) return std::nullopt;
    i = fim + 1;
  }
}

}  // namespace

NomesRecusados nomes_recusados(const std::vector<std::string>& rels, bool restritos, DobraDeNomes dobra) {
  NomesRecusados r;
  const bool dobra_nomes = dobra != DobraDeNomes::nenhuma;
  std::unordered_map<std::string, const std::string*> donos;  // folded path → the file that keeps it
  for (const auto& rel : rels) {
    std::string dobrado;
    if (dobra_nomes) {
      dobrado = caminho_dobrado(rel, dobra);
      if (auto it = donos.find(dobrado); it != donos.end()) {
        r.emplace(rel, FalhaDeCopia{TipoFalha::NomeRepetido, texto_exibivel(*it->second)});
        continue;
      }
    }
    // A name the drive cannot hold never lands, so it keeps no name from a later file.
    if (restritos)
      if (auto parte = componente_proibido(rel)) {
        r.emplace(rel, FalhaDeCopia{TipoFalha::NomeRecusado, texto_exibivel(*parte)});
        continue;
      }
    if (dobra_nomes) donos.emplace(std::move(dobrado), &rel);
  }
  return r;
}

// A copy on its way from the writer to the checker.
struct PistaDoDestino::Escrita {
  std::shared_ptr<FichaDoArquivo> ficha;
  PastaPtr pasta;
  int fd = -1;                        // the temporary file, while it is written
  std::string nome_temporario;        // of the temporary file, in `pasta`
  bool temporario = false;            // the temporary file is there (written whole and closed)
  std::uint64_t escritos = 0;         // bytes in the live record's in-flight count
  std::optional<FalhaDeCopia> falha;  // why it cannot be made (open, write)
  bool abandonada = false;            // out of the run: left as it was
  bool so_conferir = false;           // written by an earlier run: only re-read
};

// A copy moved into place, waiting for the flush of its folder.
struct PistaDoDestino::Colocada {
  Escrita escrita;
  std::optional<IdentidadeDoArquivo> identidade;  // the file this job put there (none: an identical one taken)
};

struct PistaDoDestino::Conferencia {
  Escrita copia;
  // The file this job put under the name: moved there in this run, else as the journal recorded it.
  std::optional<IdentidadeDoArquivo> colocada;
  std::optional<std::string> sha;
  ResultadoEs<int> fd = falha_es(EBADF);  // the copy opened for its re-read
};

PistaDoDestino::PistaDoDestino(Contexto ctx, PastaPtr pasta_da_midia)
    : ctx_(std::move(ctx)),
      pastas_(ctx_.es, std::move(pasta_da_midia), ctx_.fixacao ? ctx_.fixacao->dispositivo_pasta : 0),
      fora_a_partir_de_(kNenhuma),
      entrada_(CAPACIDADE_DO_CANAL * TAMANHO_DO_PEDACO),
      escritas_(kBytesAFinalizar),
      conferencias_(kConferenciasNaFila) {
  try {
    for (auto& t : conferentes_) t = std::thread([this] { conferir(); });
    finalizador_ = std::thread([this] { finalizar(); });
    escritor_ = std::thread([this] { escrever(); });
  } catch (...) {
    // No thread to be had: the stages started end at once, and the lane is not made.
    escritas_.fechar_envio();
    conferencias_.fechar_envio();
    juntar();
    throw;
  }
}

PistaDoDestino::~PistaDoDestino() { juntar(); }

void PistaDoDestino::juntar() {
  encerrar();
  for (auto* t : {&escritor_, &finalizador_})
    if (t->joinable()) t->join();
  for (auto& t : conferentes_)
    if (t.joinable()) t.join();
}

void PistaDoDestino::encerrar() { entrada_.fechar_envio(); }

bool PistaDoDestino::aceita(std::size_t ordem) const {
  return !fora(ordem) && !ctx_.andamento.motivo_fora(ctx_.destino_id);
}

void PistaDoDestino::enviar(Entrega e) {
  const std::size_t peso = e.pedaco ? e.pedaco->tamanho : 0;
  (void)entrada_.enviar(std::move(e), peso);
}

void PistaDoDestino::fora_a_partir_de(std::size_t ordem) {
  std::size_t atual = fora_a_partir_de_.load();
  while (ordem < atual && !fora_a_partir_de_.compare_exchange_weak(atual, ordem)) {
  }
}

void PistaDoDestino::sair(std::size_t ordem, const char* motivo) {
  fora_a_partir_de(ordem);
  ctx_.andamento.tirar_destino(ctx_.destino_id, motivo);
}

void PistaDoDestino::registrar_falha(const FichaDoArquivo& f, const FalhaDeCopia& falha) {
  ctx_.diario.estado(f.rel, ctx_.destino_id, EstadoDaCopia::falhou, falha.texto(), std::nullopt);
  if (tira_o_destino(falha.tipo)) sair(f.ordem + 1, motivo_da_saida(falha.tipo));
}

TarefaDeCopia PistaDoDestino::tarefa(const Escrita& e) const {
  const FichaDoArquivo& f = *e.ficha;
  const auto& copia = f.copias.at(ctx_.indice);
  TarefaDeCopia t;
  t.destino_id = ctx_.destino_id;
  t.caminho_final = juntar_caminho(e.pasta->caminho(), nome_do_rel(f.rel));
  t.raiz = ctx_.raiz;
  t.temporario = e.nome_temporario;
  if (copia) {
    t.colocada = copia->colocada;
    t.sha_lido = copia->sha_lido;
  }
  // Moves go through the folder opened on the pinned drive: no pin to check at the move.
  return t;
}

// --- The writer ---

void PistaDoDestino::escrever() {
  Escrita atual;
  try {
    while (auto e = entrada_.receber()) {
      if (e->tipo == Entrega::Tipo::conferir) {
        Escrita c;
        c.ficha = e->ficha;
        c.so_conferir = true;
        if (fora(c.ficha->ordem)) continue;
        auto p = pastas_.abrir(pasta_do_rel(c.ficha->rel), false);
        if (p)
          c.pasta = *p;
        else
          c.falha = classificar_erro_de_destino(ctx_.es, p.erro(), ctx_.raiz, ctx_.fixacao.get());
        (void)escritas_.enviar(std::move(c));
        continue;
      }
      if (e->ficha != atual.ficha) {
        atual = Escrita{};
        atual.ficha = e->ficha;
        comecar(atual);
      }
      if (e->tipo == Entrega::Tipo::dados) {
        gravar(atual, *e->pedaco);
      } else {
        terminar(atual);
        atual = Escrita{};
      }
    }
  } catch (...) {
    // The queue or the live record failed beyond repair: what this lane holds stays as it was.
    if (atual.fd >= 0) descartar(atual);
    entrada_.fechar_recepcao();
  }
  if (atual.ficha) descartar(atual);
  escritas_.fechar_envio();
}

void PistaDoDestino::comecar(Escrita& e) {
  const FichaDoArquivo& f = *e.ficha;
  if (fora(f.ordem)) {
    e.abandonada = true;
    return;
  }
  // Put out by another medium's lane: from here on this one takes nothing there either.
  if (ctx_.andamento.motivo_fora(ctx_.destino_id)) {
    e.abandonada = true;
    fora_a_partir_de(f.ordem);
    return;
  }
  // A drive that left its mount point takes nothing new; this copy waits for a resume.
  if (ctx_.fixacao && !fixacao_vale(ctx_.es, *ctx_.fixacao)) {
    e.abandonada = true;
    sair(f.ordem, MOTIVO_DESCONECTADO);
    return;
  }
  // A name the drive cannot hold, or takes for another file's: nothing is made of it there.
  if (ctx_.recusados)
    if (auto it = ctx_.recusados->find(f.rel); it != ctx_.recusados->end()) {
      e.falha = it->second;
      return;
    }
  std::string componente;
  auto pasta = pastas_.abrir(pasta_do_rel(f.rel), true, &componente);
  if (!pasta) {
    // A folder of the card whose name the drive refused: its files fail saying so.
    const bool no_disco = !ctx_.fixacao || fixacao_vale(ctx_.es, *ctx_.fixacao);
    e.falha = recusa_o_nome(pasta.erro()) && no_disco
                  ? FalhaDeCopia{TipoFalha::NomeNaoAceito, texto_exibivel(componente)}
                  : classificar_erro_de_destino(ctx_.es, pasta.erro(), ctx_.raiz, ctx_.fixacao.get());
    return;
  }
  e.pasta = *pasta;
  e.nome_temporario = nome_temporario_da_copia(ctx_.trabalho, ctx_.origem_id, ctx_.destino_id, f.rel);
  (void)ctx_.es.remover_em(e.pasta->fd(), e.nome_temporario);  // left by a stopped run
  auto fd = ctx_.es.abrir_em(e.pasta->fd(), e.nome_temporario, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) {
    e.falha = classificar_erro_de_destino(ctx_.es, fd.erro(), ctx_.raiz, ctx_.fixacao.get());
    return;
  }
  e.fd = *fd;
}

void PistaDoDestino::gravar(Escrita& e, const Pedaco& p) {
  if (e.fd < 0 || e.falha || e.abandonada) return;  // after the first error the chunks are dropped
  try {
    if (auto r = ctx_.es.escrever(e.fd, p.dados.get(), p.tamanho); !r) {
      e.falha = classificar_erro_de_destino(ctx_.es, r.erro(), ctx_.raiz, ctx_.fixacao.get());
      return;
    }
  } catch (...) {
    e.falha = FalhaDeCopia{TipoFalha::Leitura, INTERNA_GRAVACAO};
    return;
  }
  // A large file starts reaching the device while the rest of it is read, not only at its flush.
  if (p.tamanho >= TAMANHO_DO_PEDACO) ctx_.es.adiantar_gravacao(e.fd, e.escritos, p.tamanho);
  e.escritos += p.tamanho;
  ctx_.andamento.somar_em_curso(ctx_.origem_id + "|" + ctx_.destino_id, p.tamanho);
}

// Closes and removes the temporary file (through its folder, on the drive's own file system) and
// takes the copy's bytes off the in-flight count.
void PistaDoDestino::descartar(Escrita& e) {
  if (e.fd >= 0) {
    (void)ctx_.es.fechar(e.fd);
    e.fd = -1;
    e.temporario = true;
  }
  if (e.temporario) {
    (void)ctx_.es.remover_em(e.pasta->fd(), e.nome_temporario);
    e.temporario = false;
  }
  if (e.escritos > 0) ctx_.andamento.subtrair_em_curso(ctx_.origem_id + "|" + ctx_.destino_id, e.escritos);
  e.escritos = 0;
}

void PistaDoDestino::terminar(Escrita& e) {
  const FichaDoArquivo& f = *e.ficha;
  const auto leitura = f.leitura();
  // The source stopped, or the destination went out meanwhile: left as it was.
  if (leitura == FichaDoArquivo::Leitura::parou || e.abandonada || fora(f.ordem)) {
    descartar(e);
    return;
  }
  if (leitura != FichaDoArquivo::Leitura::completa) e.falha = f.falha();
  if (!e.falha) {
    // The time first, so that the flush carries it too; then the file is closed: its flush comes
    // with the others of its batch.
    (void)ctx_.es.definir_mtime(e.fd, mtime_de(f));
    (void)ctx_.es.fechar(e.fd);
    e.fd = -1;
    e.temporario = true;
    // Written while the drive left its mount point: this copy failed with it.
    if (ctx_.fixacao && !fixacao_vale(ctx_.es, *ctx_.fixacao)) e.falha = FalhaDeCopia{TipoFalha::Desconectado, {}};
  }
  if (e.falha) {
    // Recorded by the finisher in the files' order; the copies after it are not begun meanwhile.
    descartar(e);
    if (tira_o_destino(e.falha->tipo)) fora_a_partir_de(f.ordem + 1);
  }
  const std::size_t peso = e.falha ? 1 : peso_da_escrita(f.bytes);
  if (escritas_.enviar(e, peso)) {
    e.temporario = false;
    e.escritos = 0;
  } else {
    descartar(e);  // the finisher is gone: nothing more is finished in this lane
  }
}

// --- The finisher ---

void PistaDoDestino::finalizar() {
  // Copies moved into place whose folders the next flush makes durable: one flush of the file system
  // carries a batch's data and the previous batch's moves.
  std::vector<Colocada> colocadas;
  try {
    for (;;) {
      // With moves waiting for their flush, only what is queued now: they are not kept waiting.
      auto lote = escritas_.receber_varios(kLoteMaximo, kBytesPorLote, colocadas.empty());
      if (lote.empty() && colocadas.empty()) break;
      finalizar_lote(lote, colocadas);
    }
  } catch (...) {
    escritas_.fechar_recepcao();
  }
  conferencias_.fechar_envio();
}

void PistaDoDestino::finalizar_lote(std::vector<Escrita>& lote, std::vector<Colocada>& colocadas) {
  Es& es = ctx_.es;
  // Copies only to be re-read go on at once; the written ones are flushed below.
  std::vector<Escrita> escritas;
  for (auto& e : lote) {
    if (e.so_conferir)
      (void)conferencias_.enviar(conferencia(std::move(e), std::nullopt));
    else
      escritas.push_back(std::move(e));
  }

  // 1. Every file written whole in this batch, and the folders the earlier moves went into, to the
  //    device together; each keeps its own failure.
  std::vector<std::pair<int, std::string>> arquivos;
  std::vector<std::optional<std::size_t>> flush_de(escritas.size());
  for (std::size_t k = 0; k < escritas.size(); ++k) {
    const Escrita& e = escritas[k];
    if (e.falha || fora(e.ficha->ordem)) continue;
    flush_de[k] = arquivos.size();
    arquivos.emplace_back(e.pasta->fd(), e.nome_temporario);
  }
  std::vector<PastaPtr> pastas;
  std::set<const PastaAberta*> vistas;
  for (auto& c : colocadas)
    if (vistas.insert(c.escrita.pasta.get()).second) pastas.push_back(c.escrita.pasta);
  std::vector<int> fds_das_pastas;
  for (auto& p : pastas) fds_das_pastas.push_back(p->fd());
  auto flush = es.sincronizar_lote(pastas_.base()->fd(), arquivos, fds_das_pastas);

  // 2. The earlier moves, durable now, recorded "gravado" and re-read. A folder that could not be
  //    flushed (its device failing) leaves its copies unproven: they fail.
  std::map<const PastaAberta*, FalhaDeCopia> sem_flush;
  for (std::size_t i = 0; i < pastas.size(); ++i)
    if (const auto& r = flush[arquivos.size() + i]; !r)
      sem_flush.emplace(pastas[i].get(), classificar_erro_de_destino(es, r.erro(), ctx_.raiz, ctx_.fixacao.get()));
  for (auto& c : colocadas) registrar_colocada(c, sem_flush);
  colocadas.clear();

  // 3. In the files' order: a copy that failed before its flush is recorded; a flushed one moves into
  //    place, to be recorded after the next flush. Those out of the run are left as they were.
  for (std::size_t k = 0; k < escritas.size(); ++k) {
    Escrita& e = escritas[k];
    const FichaDoArquivo& f = *e.ficha;
    if (fora(f.ordem) || (!e.falha && !flush_de[k])) {
      descartar(e);
      continue;
    }
    if (e.falha) {
      registrar_falha(f, *e.falha);
      continue;
    }
    if (const StatusEs& r = flush[*flush_de[k]]; !r) {
      // The temporary file stays: the next attempt removes it before writing.
      e.temporario = false;
      descartar(e);
      registrar_falha(f, classificar_erro_de_destino(es, r.erro(), ctx_.raiz, ctx_.fixacao.get()));
      continue;
    }
    if (auto colocada = colocar(e)) colocadas.push_back(std::move(*colocada));
  }
}

// Moves a flushed copy into place; a failure is recorded.
std::optional<PistaDoDestino::Colocada> PistaDoDestino::colocar(Escrita& e) {
  const FichaDoArquivo& f = *e.ficha;
  auto sha = f.sha_conhecido();
  if (!sha) {
    descartar(e);
    registrar_falha(f, FalhaDeCopia{TipoFalha::Leitura, INTERNA_FINALIZAR});
    return std::nullopt;
  }
  auto r = colocar_copia(ctx_.es, tarefa(e), e.pasta->fd(), *sha, f.bytes);
  e.temporario = false;  // moved into place, or removed by the move's failure
  if (!r) {
    descartar(e);
    registrar_falha(f, r.erro());
    return std::nullopt;
  }
  return Colocada{std::move(e), r->identidade};
}

void PistaDoDestino::registrar_colocada(Colocada& c, const std::map<const PastaAberta*, FalhaDeCopia>& sem_flush) {
  Escrita& e = c.escrita;
  const FichaDoArquivo& f = *e.ficha;
  if (fora(f.ordem)) {
    descartar(e);
    return;
  }
  if (auto it = sem_flush.find(e.pasta.get()); it != sem_flush.end()) {
    descartar(e);
    registrar_falha(f, it->second);
    return;
  }
  if (c.identidade) ctx_.diario.colocacao(f.rel, ctx_.destino_id, *c.identidade, std::nullopt);
  ctx_.diario.estado(f.rel, ctx_.destino_id, EstadoDaCopia::gravado, "", std::nullopt, e.escritos);
  e.escritos = 0;  // the journal takes them off the in-flight count
  (void)conferencias_.enviar(conferencia(std::move(e), c.identidade));
}

PistaDoDestino::Conferencia PistaDoDestino::conferencia(Escrita e, std::optional<IdentidadeDoArquivo> colocada) const {
  if (!colocada)
    if (const auto& copia = e.ficha->copias.at(ctx_.indice)) colocada = copia->colocada;
  return Conferencia{std::move(e), std::move(colocada), std::nullopt, falha_es(EBADF)};
}

// --- The checker ---

void PistaDoDestino::conferir() {
  std::deque<Conferencia> adiante;
  std::uint64_t bytes_adiante = 0;
  try {
    for (;;) {
      // The next copies asked of the device while this one is read and hashed.
      while (adiante.size() < kConferirAdiante && bytes_adiante < kBytesAdiante) {
        auto c = adiante.empty() ? conferencias_.receber() : conferencias_.tentar_receber();
        if (!c) break;
        preparar(*c);
        bytes_adiante += static_cast<std::uint64_t>(std::max<std::int64_t>(c->copia.ficha->bytes, 0));
        adiante.push_back(std::move(*c));
      }
      if (adiante.empty()) break;
      Conferencia c = std::move(adiante.front());
      adiante.pop_front();
      bytes_adiante -= static_cast<std::uint64_t>(std::max<std::int64_t>(c.copia.ficha->bytes, 0));
      reler(c);
    }
  } catch (...) {
    conferencias_.fechar_recepcao();
  }
  for (auto& c : adiante)
    if (c.fd) (void)ctx_.es.fechar(*c.fd);
}

void PistaDoDestino::preparar(Conferencia& c) {
  const FichaDoArquivo& f = *c.copia.ficha;
  if (fora(f.ordem) || c.copia.falha) return;
  // A copy left by an earlier run is re-read only while its drive is where it was.
  if (c.copia.so_conferir && ctx_.fixacao && !fixacao_vale(ctx_.es, *ctx_.fixacao)) {
    c.copia.abandonada = true;
    sair(f.ordem, MOTIVO_DESCONECTADO);
    return;
  }
  c.sha = f.sha_conhecido();
  if (!c.sha) return;
  c.fd = ctx_.es.abrir_em(c.copia.pasta->fd(), nome_do_rel(f.rel), O_RDONLY, 0);
  if (c.fd)
    ctx_.es.antecipar_leitura(
        *c.fd, 0,
        static_cast<std::uint64_t>(std::min<std::int64_t>(std::max<std::int64_t>(f.bytes, 0), TAMANHO_DO_PEDACO)),
        true);
}

void PistaDoDestino::reler(Conferencia& c) {
  Es& es = ctx_.es;
  const FichaDoArquivo& f = *c.copia.ficha;
  struct Fechar {
    Es& es;
    ResultadoEs<int>& fd;
    ~Fechar() {
      if (fd) (void)es.fechar(*fd);
    }
  } fechar{es, c.fd};
  if (c.copia.abandonada || fora(f.ordem)) return;  // a copy already "gravado" stays so, for the next run
  if (c.copia.falha) {
    registrar_falha(f, *c.copia.falha);
    return;
  }
  if (!c.sha) {
    // No hash of the source is known: the copy is written again next time.
    ctx_.diario.estado(f.rel, ctx_.destino_id, EstadoDaCopia::pendente, "", std::nullopt);
    return;
  }
  ResultadoEs<Resumo> lido = c.fd ? resumo_do_aberto(es, *c.fd, true) : ResultadoEs<Resumo>(falha_es(c.fd.erro()));
  auto r = conferir_releitura(es, lido, *c.sha, f.bytes, ctx_.raiz, ctx_.fixacao.get());
  if (r) {
    ctx_.diario.estado(f.rel, ctx_.destino_id, EstadoDaCopia::verificado, "", *c.sha);
    return;
  }
  if (r.erro().tipo == TipoFalha::Divergente) {
    // The file re-read is the one this job put there when it kept the size and time it had then (the
    // inode number is not compared: FAT and exFAT drivers renumber files whenever their cached inodes
    // go). What was read then proves, at a retry, that the file under the name is this job's own copy;
    // a file the job found there and took as identical never gets that proof.
    if (auto st = es.metadados_do_aberto(*c.fd);
        st && S_ISREG(st->st_mode) && c.colocada && identidade_de(*st).bytes == c.colocada->bytes &&
        identidade_de(*st).mtime_ns == c.colocada->mtime_ns)
      ctx_.diario.colocacao(f.rel, ctx_.destino_id, identidade_de(*st), lido->sha);
  }
  registrar_falha(f, r.erro());
}

}  // namespace zelt::motor
