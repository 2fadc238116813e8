// A shell without windows, for tests: the real dispatcher and bridge behind the same application
// interface. A test calls any command as any window label and collects the events emitted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apoio/ambiente_de_teste.hpp"
#include "app/comando.hpp"
#include "app/ponte.hpp"

namespace zelt {

struct EventoEmitido {
  std::string rotulo;  // empty: to every window
  std::string evento;
  json carga;
  std::string texto;  // the payload's text as sent (member order kept for typed records)
};

class ShellSemTela : public Aplicacao {
 public:
  explicit ShellSemTela(std::vector<EntradaComando> tabela, std::shared_ptr<EstadoApp> estado = nullptr);
  ~ShellSemTela() override;

  Despachante& despachante() { return despachante_; }
  Ponte& ponte() { return ponte_; }

  // Calls a command as the window `rotulo` through the bridge and waits for the reply.
  Resposta chamar(const std::string& rotulo, const std::string& nome, json args = json::object());
  Resposta chamar_bruto(const std::string& rotulo, const std::string& nome, std::vector<std::uint8_t> corpo,
                        std::map<std::string, std::string> cabecalhos);
  // Starts a call without waiting; the reply goes to `responder`.
  void chamar_sem_esperar(const std::string& rotulo, const std::string& nome, json args, Responder responder);

  std::vector<EventoEmitido> eventos() const;
  bool esperar_evento(const std::function<bool(const EventoEmitido&)>& pred,
                      std::chrono::milliseconds limite = std::chrono::seconds(10));

  void emitir_para(const std::string& rotulo, const std::string& evento, const json& carga) override;
  void emitir_para_todas(const std::string& evento, const json& carga) override;
  void emitir_ordenado_para(const std::string& rotulo, const std::string& evento, const json_ordenado& carga) override;
  void emitir_ordenado_para_todas(const std::string& evento, const json_ordenado& carga) override;
  void reiniciar() override;
  Status criar_janela(const DefinicaoJanela& definicao) override;
  // Builds the window as criar_janela does, or counts one more bringing forward of it.
  Resultado<bool> mostrar_ou_criar_janela(const DefinicaoJanela& definicao) override;
  int trazidas_para_frente(const std::string& rotulo) const;
  // Answers the queued replies in order (a path, or nothing for a closed picker); with none queued
  // the picker is closed without a choice.
  Resultado<std::optional<std::string>> escolher_pasta(const std::string& titulo, const std::string& inicio) override;
  void responder_seletor(Resultado<std::optional<std::string>> resposta);
  // Title and starting folder of every picker opened so far.
  std::vector<std::pair<std::string, std::string>> seletores_abertos() const;
  // The open panel: answers the queued replies in order; with none queued it is closed without a
  // choice. Every request is kept.
  Resultado<std::vector<std::string>> escolher_caminhos(const PedidoDeEscolha& pedido) override;
  void responder_escolha(Resultado<std::vector<std::string>> resposta);
  std::vector<PedidoDeEscolha> escolhas_pedidas() const;

  std::vector<DefinicaoJanela> janelas() const;
  int reinicios() const;

 private:
  Executores executores_;
  Despachante despachante_;
  Ponte ponte_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<EventoEmitido> eventos_;
  std::vector<DefinicaoJanela> janelas_;
  int reinicios_ = 0;
  std::vector<Resultado<std::optional<std::string>>> respostas_seletor_;
  std::vector<std::pair<std::string, std::string>> seletores_;
  std::vector<Resultado<std::vector<std::string>>> respostas_escolha_;
  std::vector<PedidoDeEscolha> escolhas_;
  std::map<std::string, int> trazidas_;
};

}  // namespace zelt
