// The cloud commands of the Drive accounts: the engine's status, connecting, disconnecting and
// refreshing an account.
#include "comandos/argumentos.hpp"
#include "comandos/nuvem.hpp"
#include "comandos/nuvem_json.hpp"
#include "comandos/nuvem_quadro.hpp"
#include "nuvem/conexao.hpp"

namespace zelt {

Resposta cmd_nuvem_estado(Contexto& c) {
  return na_nuvem(c, [](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto e = estado_da_nuvem(*q.motor);
    if (!e) return falha(e.erro());
    return para_json(*e);
  });
}

Resposta cmd_nuvem_conectar(Contexto& c) {
  return na_nuvem(c, [](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto d = conectar_conta(*q.motor);
    if (!d) return falha(d.erro());
    return para_json(*d);
  });
}

Resposta cmd_nuvem_desconectar(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  return na_nuvem(c, [&](QuadroNuvem& q) { return desconectar_conta(*q.motor, conta); });
}

Resposta cmd_nuvem_conta(Contexto& c) {
  const std::string conta = arg_texto(c.req, "conta");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto d = atualizar_conta(*q.motor, conta);
    if (!d) return falha(d.erro());
    return para_json(*d);
  });
}

}  // namespace zelt
