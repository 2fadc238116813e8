// The running application as commands and modules see it: events to the pages and restart.
// The GTK shell implements it for the real program, the headless shell for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "comum/json.hpp"
#include "comum/resultado.hpp"

namespace zelt {

// A window the program builds in code. Sizes are logical points.
struct DefinicaoJanela {
  std::string rotulo;
  std::string titulo;
  std::string pagina;  // path of an embedded page, "/previa/app/index.html"
  int largura = 800, altura = 600;
  int largura_minima = 0, altura_minima = 0;
  std::string script_inicial;  // runs in the top frame before the page's own scripts
  // Files dragged in from other programs are reported to the program (`PaginasDoPrograma`); every
  // other window refuses them, so that a dropped file never reaches its page.
  bool recebe_arquivos = false;
};

// A native open panel: files (with an optional named filter over name patterns) or folders, one or
// several, titled, in front of the window with label `janela` when it exists.
struct PedidoDeEscolha {
  std::string titulo;
  bool pastas = false;
  bool varios = false;
  std::string filtro;              // the filter's name; no filter when empty
  std::vector<std::string> padroes;  // "*.pdf", …
  std::string janela;
};

class Aplicacao {
 public:
  virtual ~Aplicacao() = default;

  // Sends an event to the window with this label; a window that does not exist is ignored.
  virtual void emitir_para(const std::string& rotulo, const std::string& evento, const json& carga) = 0;
  virtual void emitir_para_todas(const std::string& evento, const json& carga) = 0;
  // The same for a typed record whose members keep their order. Shells should send its text as it is;
  // this fallback goes through a free map and so sorts the members.
  virtual void emitir_ordenado_para(const std::string& rotulo, const std::string& evento, const json_ordenado& carga) {
    emitir_para(rotulo, evento, json::parse(carga.dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  virtual void emitir_ordenado_para_todas(const std::string& evento, const json_ordenado& carga) {
    emitir_para_todas(evento, json::parse(carga.dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  // Asks the user's attention for the window with this label, informational kind (an urgency hint);
  // a window that does not exist is ignored.
  virtual void pedir_atencao(const std::string& rotulo) { (void)rotulo; }
  virtual Status criar_janela(const DefinicaoJanela& definicao) = 0;
  // Brings the window with this label forward (shown, then focused), or builds it when there is none:
  // true when it was built. Any thread; one window per label however many callers race.
  virtual Resultado<bool> mostrar_ou_criar_janela(const DefinicaoJanela& definicao) = 0;
  // Ends this process and starts the program again; does not return in the real program.
  virtual void reiniciar() = 0;
  // The native folder picker (one folder, no files), opened in `inicio` with this title; waits for
  // the user. Nothing when it was closed without a choice; an error with the picker's text when the
  // picked item is no file-system path. Call it from any thread but the interface's own. An
  // application without a picker answers with an error.
  virtual Resultado<std::optional<std::string>> escolher_pasta(const std::string& /*titulo*/, const std::string& /*inicio*/) {
    return falha("Seletor de pastas indisponível.");
  }
  // The native open panel; waits for the user. The local paths chosen, in order (entries that are no
  // file-system path are left out); none when it was closed without a choice. Any thread but the
  // interface's own.
  virtual Resultado<std::vector<std::string>> escolher_caminhos(const PedidoDeEscolha& /*pedido*/) {
    return falha("Seletor de arquivos indisponível.");
  }
};

}  // namespace zelt
