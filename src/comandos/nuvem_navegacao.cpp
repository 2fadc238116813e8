// The cloud commands that browse a Drive account: its roots, one page of a folder or a search,
// Google's picker, and creating a folder. All run on the blocking pool.
#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/nuvem.hpp"
#include "comandos/nuvem_itens.hpp"
#include "comandos/nuvem_quadro.hpp"
#include "conta/texto.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/conexao.hpp"
#include "nuvem/lixeira.hpp"
#include "nuvem/navegacao.hpp"

namespace zelt {

Resposta cmd_nuvem_raizes(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto r = raizes_da_conta(*q.motor, conta);
    if (!r) return falha(r.erro());
    return para_json(*r);
  });
}

Resposta cmd_nuvem_listar(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  const std::string pasta = arg_texto(c.req, "pasta");
  const auto pagina = arg_texto_ou_nulo(c.req, "pagina");
  const auto busca = arg_texto_ou_nulo(c.req, "busca");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    // A Drive id, or one of the program's own roots.
    if (pasta != kRaizLiberados && pasta != kRaizCompartilhados && !id_drive_valido(pasta))
      return falha(std::string(kTextoIdInvalido));
    auto r = listar_na_conta(*q.motor, conta, pasta, pagina, busca);
    if (!r) return falha(r.erro());
    return para_json(*r);
  });
}

Resposta cmd_nuvem_escolher(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    // Google is told which account to pick in: the e-mail of this account while it is connected.
    auto contas = listar_contas_nuvem(q.motor->fila());
    if (!contas) return falha(contas.erro());
    std::string dica;
    for (const ContaNuvem& k : *contas)
      if (k.id == conta) dica = k.email;
    auto r = escolher_na_conta(*q.motor, conta, dica);
    if (!r) return falha(r.erro());
    return para_json(*r);
  });
}

Resposta cmd_nuvem_criar_pasta(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  const std::string pai = arg_texto(c.req, "pai");
  const std::string nome = aparar(arg_texto(c.req, "nome"));
  // The name is checked right after the window, before anything of the engine.
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  if (nome.empty()) return Resposta::falha(std::string("Escreva o nome da pasta."));
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    if (!id_drive_valido(pai)) return falha(std::string(kTextoIdInvalido));
    auto r = pasta_na_conta(*q.motor, conta, pai, nome);
    if (!r) return falha(r.erro());
    return para_json(*r);
  });
}

}  // namespace zelt
