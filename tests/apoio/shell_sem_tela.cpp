/*
 * Implements the windowless test shell. Commands enter through the real Ponte as messages carrying
 * the key the bridge was built with, and replies come back through callbacks, which chamar and
 * chamar_bruto turn into a blocking wait on a promise. Everything a windowed shell would show is
 * recorded under one mutex instead: emitted events, with a condition variable that wakes
 * esperar_evento, windows, restarts, bring-forward counts, and folder and file picker requests,
 * whose answers a test queues beforehand with responder_seletor or responder_escolha.
 */
#include "apoio/shell_sem_tela.hpp"

#include <future>

namespace zelt {

namespace {
// A picker's queued reply, first in first out; `fechado` (closed without a choice) when none is queued.
template <class T>
Resultado<T> primeira_da_fila(std::vector<Resultado<T>>& fila, T fechado) {
  // With nothing queued, the caller's `fechado` value is the answer, e.g. an empty path list for
  // the open panel or an empty optional for the folder picker.
  if (fila.empty()) return fechado;
  Resultado<T> r = std::move(fila.front());
  fila.erase(fila.begin());
  return r;
}
}  // namespace

ShellSemTela::ShellSemTela(std::vector<EntradaComando> tabela, std::shared_ptr<EstadoApp> estado)
    : despachante_(std::move(tabela), *this, executores_, servicos_de_teste()), ponte_(gerar_chave_de_invocacao(), despachante_, *this) {
  if (estado) despachante_.registrar_estado(std::move(estado));
}

ShellSemTela::~ShellSemTela() = default;

void ShellSemTela::chamar_sem_esperar(const std::string& rotulo, const std::string& nome, json args,
                                      Responder responder) {
  // The message is built with ponte_.chave(), the same key the bridge holds, so a test never
  // handles the key itself.
  ponte_.receber(Ponte::mensagem(ponte_.chave(), nome, args), rotulo, true, std::move(responder));
}

Resposta ShellSemTela::chamar(const std::string& rotulo, const std::string& nome, json args) {
  // The promise sits in a shared_ptr owned by the callback, so it stays alive however long the
  // bridge keeps the responder. f.get waits with no time limit until the reply arrives.
  auto p = std::make_shared<std::promise<Resposta>>();
  auto f = p->get_future();
  chamar_sem_esperar(rotulo, nome, std::move(args), [p](Resposta r) { p->set_value(std::move(r)); });
  return f.get();
}

Resposta ShellSemTela::chamar_bruto(const std::string& rotulo, const std::string& nome, std::vector<std::uint8_t> corpo,
                                    std::map<std::string, std::string> cabecalhos) {
  auto p = std::make_shared<std::promise<Resposta>>();
  auto f = p->get_future();
  ponte_.receber_bruto(nome, ponte_.chave(), rotulo, std::move(corpo), std::move(cabecalhos),
                       [p](Resposta r) { p->set_value(std::move(r)); });
  return f.get();
}

std::vector<EventoEmitido> ShellSemTela::eventos() const {
  std::lock_guard lk(mu_);
  return eventos_;
}

bool ShellSemTela::esperar_evento(const std::function<bool(const EventoEmitido&)>& pred,
                                  std::chrono::milliseconds limite) {
  std::unique_lock lk(mu_);
  // The predicate scans every stored event on each wake-up, so an event emitted before this call
  // also satisfies it; false comes back only when the limit passes with no match.
  return cv_.wait_for(lk, limite, [&] {
    for (auto& e : eventos_)
      if (pred(e)) return true;
    return false;
  });
}

void ShellSemTela::emitir_para(const std::string& rotulo, const std::string& evento, const json& carga) {
  {
    std::lock_guard lk(mu_);
    // The event is stored under the lock, but waiters are notified after it is released, so they
    // do not wake only to block on mu_.
    eventos_.push_back({rotulo, evento, carga, json_texto(carga)});
  }
  cv_.notify_all();
}

void ShellSemTela::emitir_ordenado_para(const std::string& rotulo, const std::string& evento,
                                        const json_ordenado& carga) {
  // The ordered payload is serialised once; the stored json is parsed back from that same text, so
  // both fields describe identical content while texto keeps the typed record's member order.
  std::string texto = json_texto(carga);
  {
    std::lock_guard lk(mu_);
    eventos_.push_back({rotulo, evento, json::parse(texto), texto});
  }
  cv_.notify_all();
}

// Broadcasts go through emitir_para with an empty label, so they land in the same event list and
// wake the same waiters.
void ShellSemTela::emitir_para_todas(const std::string& evento, const json& carga) { emitir_para("", evento, carga); }

void ShellSemTela::emitir_ordenado_para_todas(const std::string& evento, const json_ordenado& carga) {
  emitir_ordenado_para("", evento, carga);
}

void ShellSemTela::reiniciar() {
  std::lock_guard lk(mu_);
  ++reinicios_;
}

Status ShellSemTela::criar_janela(const DefinicaoJanela& d) {
  std::lock_guard lk(mu_);
  for (auto& j : janelas_)
    if (j.rotulo == d.rotulo) return falha("já existe uma janela com o rótulo " + d.rotulo);
  janelas_.push_back(d);
  return {};
}

Resultado<bool> ShellSemTela::mostrar_ou_criar_janela(const DefinicaoJanela& d) {
  std::lock_guard lk(mu_);
  for (auto& j : janelas_)
    if (j.rotulo == d.rotulo) {
      // Returns false without adding anything when the label exists, counting one more
      // bring-forward for it; true means the window was created now.
      ++trazidas_[d.rotulo];
      return false;
    }
  janelas_.push_back(d);
  return true;
}

int ShellSemTela::trazidas_para_frente(const std::string& rotulo) const {
  std::lock_guard lk(mu_);
  auto it = trazidas_.find(rotulo);
  return it == trazidas_.end() ? 0 : it->second;
}

Resultado<std::vector<std::string>> ShellSemTela::escolher_caminhos(const PedidoDeEscolha& pedido) {
  std::lock_guard lk(mu_);
  // The request is recorded before the queue is consulted, so even a picker answered as closed
  // shows up in escolhas_pedidas.
  escolhas_.push_back(pedido);
  return primeira_da_fila(respostas_escolha_, std::vector<std::string>());
}

void ShellSemTela::responder_escolha(Resultado<std::vector<std::string>> resposta) {
  std::lock_guard lk(mu_);
  respostas_escolha_.push_back(std::move(resposta));
}

std::vector<PedidoDeEscolha> ShellSemTela::escolhas_pedidas() const {
  std::lock_guard lk(mu_);
  return escolhas_;
}

Resultado<std::optional<std::string>> ShellSemTela::escolher_pasta(const std::string& titulo, const std::string& inicio) {
  std::lock_guard lk(mu_);
  // Title and starting folder are kept in call order, whether or not a reply was queued.
  seletores_.emplace_back(titulo, inicio);
  return primeira_da_fila(respostas_seletor_, std::optional<std::string>());
}

void ShellSemTela::responder_seletor(Resultado<std::optional<std::string>> resposta) {
  std::lock_guard lk(mu_);
  respostas_seletor_.push_back(std::move(resposta));
}

std::vector<std::pair<std::string, std::string>> ShellSemTela::seletores_abertos() const {
  std::lock_guard lk(mu_);
  return seletores_;
}

std::vector<DefinicaoJanela> ShellSemTela::janelas() const {
  std::lock_guard lk(mu_);
  return janelas_;
}

int ShellSemTela::reinicios() const {
  std::lock_guard lk(mu_);
  return reinicios_;
}

}  // namespace zelt
