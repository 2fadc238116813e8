// A page's call of one of the program's own commands, its reply, and the dispatcher that routes it
// to the command's body on the right thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/estado_app.hpp"
#include "comum/executores.hpp"
#include "comum/json.hpp"
#include "plataforma/aplicacao.hpp"

namespace zelt {

struct Requisicao {
  std::string nome;
  std::string rotulo;  // label of the window that delivered the call, never taken from the page
  json args = json::object();                    // keyed arguments
  std::optional<std::vector<std::uint8_t>> corpo;  // raw body, for the raw-body command
  std::map<std::string, std::string> cabecalhos;   // headers of a raw-body call, names in lower case
};

struct Resposta {
  bool ok = true;
  json valor;  // reply value, or the error value (a text, or {codigo, mensagem})
  std::optional<std::vector<std::uint8_t>> bruto;  // raw bytes reply
  // A reply value already written as JSON text, for replies whose members keep the order they were
  // written in (typed records, arrays written by hand); `valor` is then unused.
  std::optional<std::string> json_escrito;

  static Resposta sucesso(json v = nullptr) { return {true, std::move(v), std::nullopt, std::nullopt}; }
  static Resposta falha(json erro) { return {false, std::move(erro), std::nullopt, std::nullopt}; }
  static Resposta bytes(std::vector<std::uint8_t> b) { return {true, nullptr, std::move(b), std::nullopt}; }
  static Resposta sucesso_escrito(std::string texto_json) { return {true, nullptr, std::nullopt, std::move(texto_json)}; }
};

using Responder = std::function<void(Resposta)>;

// Thrown while decoding arguments; the dispatcher answers with its text and runs no body work.
struct ErroArgumento {
  std::string texto;
};

struct Contexto {
  const Requisicao& req;
  EstadoApp& estado;
  Aplicacao& app;
};

enum class Modo { sincrono, assincrono, bloqueante };

using Corpo = std::function<Resposta(Contexto&)>;

struct EntradaComando {
  std::string nome;
  Modo modo;
  Corpo corpo;
};

class Despachante {
 public:
  // Until the setup step registers the managed state, commands get an empty one over `servicos`.
  Despachante(std::vector<EntradaComando> tabela, Aplicacao& app, Executores& executores, ServicosDoProcesso servicos);

  // The managed state, registered once by the setup step before any window exists.
  void registrar_estado(std::shared_ptr<EstadoApp> estado);
  std::shared_ptr<EstadoApp> estado() const;

  // True when the name is in the table: the body then owns the reply. False otherwise: the caller
  // replies texto_nao_encontrado(nome).
  bool despachar(Requisicao req, Responder responder);

  const EntradaComando* procurar(std::string_view nome) const;

  static std::string texto_nao_encontrado(std::string_view nome);

 private:
  std::vector<EntradaComando> tabela_;
  mutable std::mutex mu_;
  std::shared_ptr<EstadoApp> estado_;
  Aplicacao& app_;
  Executores& exec_;
};

}  // namespace zelt
