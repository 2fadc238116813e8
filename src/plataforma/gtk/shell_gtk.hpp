// The real shell: GTK 3 windows with WebKitGTK views. Only the main thread touches GTK, WebKit and
// JavaScriptCore; other threads queue work to its loop. What the pages ask of the program goes to the
// `PaginasDoPrograma` it is handed; the shell knows no command.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plataforma/aplicacao.hpp"
#include "plataforma/paginas.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace zelt {

class ShellGtk : public Aplicacao {
 public:
  // `pasta_web`: where the views keep their local storage (nothing is kept when empty).
  ShellGtk(std::vector<std::string> argv, bool automacao, std::string pasta_web);
  ~ShellGtk() override;

  // The program's side of the pages; set once, before `rodar`.
  void usar(PaginasDoPrograma& paginas) { paginas_ = &paginas; }

  // Runs `preparar` when the loop is ready, then the loop until the last window closes.
  // A failing `preparar` ends the process with the setup failure report.
  int rodar(std::function<Status()> preparar);

  void emitir_para(const std::string& rotulo, const std::string& evento, const json& carga) override;
  void emitir_para_todas(const std::string& evento, const json& carga) override;
  void emitir_ordenado_para(const std::string& rotulo, const std::string& evento, const json_ordenado& carga) override;
  void emitir_ordenado_para_todas(const std::string& evento, const json_ordenado& carga) override;
  void pedir_atencao(const std::string& rotulo) override;
  // Shows the window with this label and raises it above the others; main thread only.
  void trazer_para_frente(const std::string& rotulo);
  void reiniciar() override;
  Status criar_janela(const DefinicaoJanela& definicao) override;
  Resultado<bool> mostrar_ou_criar_janela(const DefinicaoJanela& definicao) override;
  Resultado<std::optional<std::string>> escolher_pasta(const std::string& titulo, const std::string& inicio) override;
  Resultado<std::vector<std::string>> escolher_caminhos(const PedidoDeEscolha& pedido) override;

  struct Janela;  // one window and its view

 private:
  void avaliar(const std::string& rotulo, const std::string& script);

  PaginasDoPrograma* paginas_ = nullptr;
  std::vector<std::string> argv_;
  std::string executavel_;  // the program file's path, read at start
  bool automacao_;
  std::string pasta_web_;
  WebKitWebContext* web_contexto_ = nullptr;
  std::map<std::string, std::unique_ptr<Janela>> janelas_;  // main thread only

  friend struct Acesso;
};

}  // namespace zelt
