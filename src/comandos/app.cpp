#include "comandos/app.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"

namespace zelt {

std::string_view primeiros_caracteres(std::string_view texto, std::size_t n) {
  std::size_t contados = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) != 0x80) {
      if (contados == n) return texto.substr(0, i);
      ++contados;
    }
  }
  return texto;
}

namespace {

// One write call per line, so that lines of concurrent callers never interleave.
void escrever_linha_no_erro(const std::string& linha) {
  const char* p = linha.data();
  std::size_t resta = linha.size();
  while (resta > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // standard error is gone; there is nowhere to report it
    }
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Resposta cmd_diagnostico(Contexto& c) {
  std::string nivel = arg_texto(c.req, "nivel");
  std::string texto = arg_texto(c.req, "texto");
  std::string_view janela;
  switch (tipo_da_janela(c.req.rotulo)) {
    case TipoJanela::principal: janela = "página"; break;
    case TipoJanela::previa: janela = "prévia"; break;
    case TipoJanela::importacao: janela = "importação"; break;
    case TipoJanela::nova: janela = "nova"; break;
    case TipoJanela::outra: return Resposta::falha(std::string(kSemAcessoADados));
  }
  std::string linha;
  std::string_view mantido = primeiros_caracteres(texto, 2000);
  linha.reserve(janela.size() + nivel.size() + mantido.size() + 5);
  linha += '[';
  linha += janela;
  linha += ':';
  linha += nivel;
  linha += "] ";
  linha += mantido;
  linha += '\n';
  escrever_linha_no_erro(linha);
  return Resposta::sucesso(nullptr);
}

}  // namespace zelt
