/*
 * Routes a page's call by name to its command body on a worker queue. The constructor sorts the
 * table by name so lookups can binary-search it. On each dispatch, the current state is copied
 * under the mutex, then the body is wrapped in a task that turns thrown errors into failure
 * replies and always hands a reply to the responder. The task is then posted to the executor queue
 * named by the entry's mode. A later registrar_estado affects only calls dispatched after it.
 */
#include "app/comando.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zelt {

Despachante::Despachante(std::vector<EntradaComando> tabela, Aplicacao& app, Executores& executores,
                         ServicosDoProcesso servicos)
    : tabela_(std::move(tabela)), estado_(std::make_shared<EstadoApp>(std::move(servicos))), app_(app), exec_(executores) {
  // procurar's lower_bound depends on this order; with duplicate names it finds the first of them.
  std::sort(tabela_.begin(), tabela_.end(),
            [](const EntradaComando& a, const EntradaComando& b) { return a.nome < b.nome; });
}

void Despachante::registrar_estado(std::shared_ptr<EstadoApp> estado) {
  std::lock_guard lk(mu_);
  estado_ = std::move(estado);
}

std::shared_ptr<EstadoApp> Despachante::estado() const {
  std::lock_guard lk(mu_);
  return estado_;
}

const EntradaComando* Despachante::procurar(std::string_view nome) const {
  // Any name under 7 or over 25 characters is answered as not found without searching, so a table
  // entry outside that range can never be reached.
  if (nome.size() < 7 || nome.size() > 25) return nullptr;
  auto it = std::lower_bound(tabela_.begin(), tabela_.end(), nome,
                             [](const EntradaComando& e, std::string_view n) { return e.nome < n; });
  if (it == tabela_.end() || it->nome != nome) return nullptr;
  return &*it;
}

std::string Despachante::texto_nao_encontrado(std::string_view nome) {
  return "Command " + std::string(nome) + " not found";
}

bool Despachante::despachar(Requisicao req, Responder responder) {
  const EntradaComando* e = procurar(req.nome);
  if (e == nullptr) return false;
  std::shared_ptr<EstadoApp> estado;
  {
    std::lock_guard lk(mu_);
    // Holding this copy keeps that state alive for the task even if registrar_estado replaces it
    // meanwhile.
    estado = estado_;
  }
  auto tarefa = [corpo = e->corpo, estado = std::move(estado), &app = app_, req = std::move(req),
                 responder = std::move(responder)]() {
    Resposta r;
    try {
      Contexto ctx{req, *estado, app};
      r = corpo(ctx);
    } catch (const ErroArgumento& a) {
      r = Resposta::falha(a.texto);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "[comando] %s falhou: %s\n", req.nome.c_str(), ex.what());
      r = Resposta::falha(std::string("Erro interno: ") + ex.what());
    }
    // Every path above leaves r set, so each dispatched call gets exactly one reply.
    responder(std::move(r));
  };
  switch (e->modo) {
    case Modo::sincrono: exec_.comandos.enviar(std::move(tarefa)); break;
    case Modo::assincrono: exec_.tarefas.enviar(std::move(tarefa)); break;
    case Modo::bloqueante: exec_.bloqueantes.enviar(std::move(tarefa)); break;
  }
  return true;
}

}  // namespace zelt
