// The program's side of the window shell (`PaginasDoPrograma`): a page's messages and raw calls go to
// the bridge (and from it to the dispatcher), the custom scheme's files to the asset route,
// addresses through the navigation guard, and files dragged onto a window to the handler the process
// entry hands in. Blocking work (reading a raw body, serving a file) runs on the blocking pool.
#pragma once

#include "app/ponte.hpp"
#include "app/rota_recursos.hpp"
#include "comum/executores.hpp"
#include "plataforma/paginas.hpp"

namespace zelt {

class PaginasDaPonte : public PaginasDoPrograma {
 public:
  using AoArrastar = std::function<void(const std::string& rotulo, Arraste arraste, std::vector<std::string> caminhos)>;

  PaginasDaPonte(Ponte& ponte, const RecursosComAnexos& rota, Executores& executores, AoArrastar ao_arrastar = {})
      : ponte_(ponte), rota_(rota), exec_(executores), ao_arrastar_(std::move(ao_arrastar)) {}

  std::string script_da_ponte() override;
  void mensagem(std::string texto, const std::string& rotulo, bool pagina_local,
                std::function<void(std::string)> responder) override;
  void chamada_bruta(std::string nome, std::map<std::string, std::string> cabecalhos, const std::string& rotulo,
                     std::function<std::vector<std::uint8_t>(std::size_t limite)> ler_corpo,
                     std::function<void(RespostaHttp)> responder) override;
  void servir(std::string caminho, std::function<void(RespostaHttp)> responder) override;
  bool navegacao_permitida(const std::string& rotulo, std::string_view url) override;
  void arquivos_arrastados(const std::string& rotulo, Arraste arraste, std::vector<std::string> caminhos) override;

 private:
  Ponte& ponte_;
  const RecursosComAnexos& rota_;
  Executores& exec_;
  AoArrastar ao_arrastar_;
};

}  // namespace zelt
