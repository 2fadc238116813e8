#include "app/paginas.hpp"

#include "app/preparar.hpp"

namespace zelt {

namespace {

// A raw call's reply: raw bytes as they are, anything else as the envelope.
RespostaHttp http_da_resposta(Resposta r) {
  RespostaHttp h;
  if (r.bruto) {
    h.corpo = std::move(*r.bruto);
    h.cabecalhos = {{"Content-Type", "application/octet-stream"}};
  } else {
    std::string e = Ponte::envelope(std::move(r));
    h.corpo.assign(e.begin(), e.end());
    h.cabecalhos = {{"Content-Type", "application/json"}};
  }
  return h;
}

}  // namespace

std::string PaginasDaPonte::script_da_ponte() { return ponte_.script(); }

void PaginasDaPonte::mensagem(std::string texto, const std::string& rotulo, bool pagina_local,
                              std::function<void(std::string)> responder) {
  // The envelope goes back written in ASCII (raw bytes travel by token, see Ponte).
  ponte_.receber(texto, rotulo, pagina_local, [this, responder = std::move(responder)](Resposta r) {
    responder(json_em_ascii(ponte_.envelope_da_mensagem(std::move(r))));
  });
}

void PaginasDaPonte::chamada_bruta(std::string nome, std::map<std::string, std::string> cabecalhos,
                                   const std::string& rotulo,
                                   std::function<std::vector<std::uint8_t>(std::size_t limite)> ler_corpo,
                                   std::function<void(RespostaHttp)> responder) {
  auto it = cabecalhos.find("x-zelt-chave");
  std::string chave = it != cabecalhos.end() ? it->second : "";
  if (nome.starts_with(Ponte::kPrefixoBruto)) {
    auto bytes = ponte_.retirar_bruto(std::string_view(nome).substr(Ponte::kPrefixoBruto.size()), chave);
    RespostaHttp h;
    if (bytes) {
      h.corpo = std::move(*bytes);
      h.cabecalhos = {{"Content-Type", "application/octet-stream"}};
    } else {
      h = RespostaHttp::nao_encontrado();
    }
    responder(std::move(h));
    return;
  }
  auto responder_http = [responder](Resposta r) { responder(http_da_resposta(std::move(r))); };
  // A call without the key is refused before a byte of its body is read.
  if (!ponte_.chave_confere(chave)) {
    ponte_.receber_bruto(nome, chave, rotulo, {}, {}, std::move(responder_http));
    return;
  }
  // The body (up to 200 MiB) is read off the interface thread.
  exec_.bloqueantes.enviar([this, nome = std::move(nome), chave = std::move(chave), rotulo, cab = std::move(cabecalhos),
                            ler_corpo = std::move(ler_corpo), responder_http = std::move(responder_http)]() mutable {
    std::vector<std::uint8_t> bytes = ler_corpo(Ponte::kMaximoCorpoBruto);
    ponte_.receber_bruto(nome, chave, rotulo, std::move(bytes), std::move(cab), std::move(responder_http));
  });
}

void PaginasDaPonte::servir(std::string caminho, std::function<void(RespostaHttp)> responder) {
  // Pages and attachments are read (and attachments re-hashed) off the interface thread.
  exec_.bloqueantes.enviar([this, caminho = std::move(caminho), responder = std::move(responder)] {
    responder(rota_.servir(caminho));
  });
}

bool PaginasDaPonte::navegacao_permitida(const std::string& rotulo, std::string_view url) {
  return guarda_de_navegacao(rotulo, url);
}

void PaginasDaPonte::arquivos_arrastados(const std::string& rotulo, Arraste arraste, std::vector<std::string> caminhos) {
  if (ao_arrastar_) ao_arrastar_(rotulo, arraste, std::move(caminhos));
}

}  // namespace zelt
