// What the window shell asks of the program for its pages, so that the shell knows GTK and WebKit and
// nothing of the commands: the bridge script every top frame gets, a page's message and a raw call of
// the bridge (each answered on any thread), the files of the custom scheme, which addresses a view
// may load, and files dragged onto a window. The program (app/paginas.hpp) implements it over its
// bridge, dispatcher, asset route and the import's drop handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelt {

struct RespostaHttp {
  int status = 200;
  std::vector<std::uint8_t> corpo;
  std::vector<std::pair<std::string, std::string>> cabecalhos;  // Content-Type included

  static RespostaHttp nao_encontrado();
};

// Files from another program dragged over a window that takes them: entered (the first move over it),
// left without a drop, dropped (with the local paths, in order).
enum class Arraste { entrou, saiu, soltou };

class PaginasDoPrograma {
 public:
  virtual ~PaginasDoPrograma() = default;

  // Injected in every top frame at document start, before the page's own scripts.
  virtual std::string script_da_ponte() = 0;

  // A page's message from the view of window `rotulo` (`pagina_local`: the view shows one of the
  // program's own pages); `responder` gets the reply text to hand back to the page.
  virtual void mensagem(std::string texto, const std::string& rotulo, bool pagina_local,
                        std::function<void(std::string)> responder) = 0;

  // A POST of the bridge under the raw-call path (`nome` is what follows it, unescaped; header names
  // in lower case). `ler_corpo` reads the request's body, at most the given number of bytes; it is
  // called at most once, off the interface thread, and only for a caller whose key is right.
  virtual void chamada_bruta(std::string nome, std::map<std::string, std::string> cabecalhos, const std::string& rotulo,
                             std::function<std::vector<std::uint8_t>(std::size_t limite)> ler_corpo,
                             std::function<void(RespostaHttp)> responder) = 0;

  // A file of the custom scheme; answered off the interface thread (an attachment is read and
  // verified whole).
  virtual void servir(std::string caminho, std::function<void(RespostaHttp)> responder) = 0;

  // Whether the view of window `rotulo` may load this address; a refusal is written on standard error.
  virtual bool navegacao_permitida(const std::string& rotulo, std::string_view url) = 0;

  // Files dragged over, away from or dropped on window `rotulo` (one built to take them); called on
  // the interface thread, which it must not hold up.
  virtual void arquivos_arrastados(const std::string& rotulo, Arraste arraste, std::vector<std::string> caminhos) = 0;
};

}  // namespace zelt
