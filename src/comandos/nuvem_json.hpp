// The JSON the pages receive of the cloud engine's records, members in each record's order.
#pragma once

#include <vector>

#include "comum/json.hpp"
#include "estudio/nuvem_envio.hpp"
#include "nuvem/conexao.hpp"
#include "nuvem/projetos.hpp"
#include "nuvem/provedor.hpp"

namespace zelt {

// id, provedor, email, nome, espaco_total, espaco_usado, foto_url (null when Google gave none).
json_ordenado para_json(const DadosConta& d);
// contas (id, provedor, email, nome, estado, foto, acesso), credencial, cliente_ok, cliente_msg,
// arquivo_cliente, limite_bps, pausa_geral.
json_ordenado para_json(const EstadoDaNuvem& e);
// {destinos: [{conta, pasta_id, caminho}], contagem: [{estado, verificacao, n, bytes, feitos}]}.
json_ordenado projeto_para_json(const std::vector<DestinoDoProjeto>& destinos,
                                const std::vector<ContagemDoProjeto>& contagem);
// {itens, bytes, caminho}.
json_ordenado para_json(const EnvioDoBackup& e);

}  // namespace zelt
