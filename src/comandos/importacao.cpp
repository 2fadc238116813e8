#include "comandos/importacao.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

// Only the main window with a usable database opens the import window.
Resposta cmd_nova_importar(Contexto& c) {
  if (tipo_da_janela(c.req.rotulo) != TipoJanela::nova || !banco_utilizavel(c.estado))
    return Resposta::falha(std::string(kSemAcessoADados));
  return indisponivel();
}

Resposta cmd_imp_escolher_arquivos(Contexto& c) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_imp_escolher_pastas(Contexto& c) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_imp_sessao(Contexto& c) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_imp_sha(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_imp_ler(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_imp_anexar(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_imp_limpar(Contexto& c) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

}  // namespace zelt
