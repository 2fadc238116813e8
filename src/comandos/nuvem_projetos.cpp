// The cloud commands of a project: its Drive destinations and transfer counts, choosing its
// destination, and sending its validated backup.
#include "comandos/argumentos.hpp"
#include "comandos/nuvem.hpp"
#include "comandos/nuvem_json.hpp"
#include "comandos/nuvem_quadro.hpp"
#include "estudio/nuvem_envio.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/lixeira.hpp"
#include "nuvem/projetos.hpp"

namespace zelt {

// Both reads go to the engine's queue, destinations first. The first failure is the reply and
// stops the counts from being read; otherwise projeto_para_json joins the two values into one
// reply.
Resposta cmd_nuvem_projeto(Contexto& c) {
  const std::string projeto = arg_texto(c.req, "projeto");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto destinos = destino_do_projeto(q.motor->fila(), projeto);
    if (!destinos) return falha(destinos.erro());
    auto contagem = contagem_do_projeto(q.motor->fila(), projeto);
    if (!contagem) return falha(contagem.erro());
    return projeto_para_json(*destinos, *contagem);
  });
}

Resposta cmd_nuvem_projeto_destino(Contexto& c) {
  const std::string projeto = arg_texto(c.req, "projeto");
  const std::string conta = arg_texto(c.req, "conta");
  const std::string pasta = arg_texto(c.req, "pasta");
  const std::string caminho = arg_texto(c.req, "caminho");
  // The body returns a bare Status, so success replies with no value. The destination is stamped
  // with the engine's clock, agora().
  return na_nuvem(c, [&](QuadroNuvem& q) -> Status {
    // Only a Drive id is accepted here: the program's own roots, which nuvem_listar lets through,
    // are refused with kTextoIdInvalido.
    if (!id_drive_valido(pasta)) return falha(std::string(kTextoIdInvalido));
    return gravar_destino_do_projeto(q.motor->fila(), projeto, conta, pasta, caminho, q.motor->agora());
  });
}

Resposta cmd_nuvem_enviar_projeto(Contexto& c) {
  const std::string projeto = arg_texto(c.req, "projeto");
  const std::string conta = arg_texto(c.req, "conta");
  const std::string titulo = arg_texto(c.req, "titulo");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto n = enviar_projeto(*q.estudio, *q.motor, projeto, conta, titulo);
    if (!n) return falha(n.erro());
    // The value enviar_projeto gives back is the whole reply, written as JSON as it stands.
    return json_ordenado(*n);
  });
}

Resposta cmd_nuvem_enviar_backup_agora(Contexto& c) {
  const std::string projeto = arg_texto(c.req, "projeto");
  const std::string conta = arg_texto(c.req, "conta");
  const std::string titulo = arg_texto(c.req, "titulo");
  return na_nuvem(c, [&](QuadroNuvem& q) -> Resultado<json_ordenado> {
    auto e = enviar_backup_agora(*q.estudio, *q.motor, projeto, conta, titulo);
    if (!e) return falha(e.erro());
    // Unlike enviar_projeto, this result is a record that para_json turns into JSON.
    return para_json(*e);
  });
}

}  // namespace zelt
