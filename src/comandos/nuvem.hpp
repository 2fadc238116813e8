// Commands of the Google Drive transfers. Every one works in the cloud command frame
// (nuvem_quadro.hpp): arguments, the main-window gate, the engine, then the work.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_nuvem_estado(Contexto& c);
Resposta cmd_nuvem_conectar(Contexto& c);
Resposta cmd_nuvem_desconectar(Contexto& c);
Resposta cmd_nuvem_conta(Contexto& c);
Resposta cmd_nuvem_raizes(Contexto& c);
Resposta cmd_nuvem_listar(Contexto& c);
Resposta cmd_nuvem_escolher(Contexto& c);
Resposta cmd_nuvem_criar_pasta(Contexto& c);
Resposta cmd_nuvem_projeto(Contexto& c);
Resposta cmd_nuvem_projeto_destino(Contexto& c);
Resposta cmd_nuvem_enviar_projeto(Contexto& c);
Resposta cmd_nuvem_enviar_backup_agora(Contexto& c);
Resposta cmd_nuvem_enviar_local(Contexto& c);
Resposta cmd_nuvem_baixar(Contexto& c);
Resposta cmd_nuvem_lixeira(Contexto& c);
Resposta cmd_nuvem_fila(Contexto& c);
Resposta cmd_nuvem_acao(Contexto& c);
Resposta cmd_nuvem_limite(Contexto& c);
Resposta cmd_nuvem_cliente_instalar(Contexto& c);
Resposta cmd_nuvem_pasta_abrir(Contexto& c);

}  // namespace zelt
