// The cloud commands whose work is not built yet: they decode their arguments and pass the gate,
// then reply that the function is not available.
#include "comandos/nuvem.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

// The arguments are read before the window gate, so their checks run first; the values read are
// not kept. Only after the gate passes does the call reply indisponivel.
Resposta cmd_nuvem_raizes(Contexto& c) {
  arg_texto(c.req, "conta");
  // When the gate refuses the request's window label, its error text is the reply.
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_listar(Contexto& c) {
  arg_texto(c.req, "conta");
  arg_texto(c.req, "pasta");
  // These two may be null.
  arg_texto_ou_nulo(c.req, "pagina");
  arg_texto_ou_nulo(c.req, "busca");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_escolher(Contexto& c) {
  arg_texto(c.req, "conta");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_criar_pasta(Contexto& c) {
  arg_texto(c.req, "conta");
  arg_texto(c.req, "pai");
  std::string nome = arg_texto(c.req, "nome");
  // The name is kept because it is checked after the gate, unlike the other arguments.
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  // The folder name without surrounding white space; nothing left is refused before any work.
  auto inicio = nome.find_first_not_of(" \t\n\v\f\r");
  if (inicio == std::string::npos) return Resposta::falha(std::string("Escreva o nome da pasta."));
  return indisponivel();
}

Resposta cmd_nuvem_enviar_local(Contexto& c) {
  arg_texto(c.req, "conta");
  arg_texto(c.req, "pasta");
  arg_texto(c.req, "caminho");
  arg_texto(c.req, "modo");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_baixar(Contexto& c) {
  arg_texto(c.req, "conta");
  arg_lista_de_objetos(c.req, "itens");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_lixeira(Contexto& c) {
  arg_texto(c.req, "conta");
  arg_lista_de_textos(c.req, "ids");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_fila(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_acao(Contexto& c) {
  // The id may be null. The action is read as text but not interpreted here.
  arg_inteiro_ou_nulo(c.req, "id");
  arg_texto(c.req, "acao");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_nuvem_limite(Contexto& c) {
  // The limit must be a natural number; it is read and discarded.
  arg_natural(c.req, "bps");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

}  // namespace zelt
