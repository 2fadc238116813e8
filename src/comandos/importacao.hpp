// Commands of the contract import: opening the import window, the import session's commands, and the
// handling of files dragged onto the import window and the main interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/comando.hpp"
#include "comum/executores.hpp"
#include "importacao/varredura.hpp"
#include "plataforma/paginas.hpp"

namespace zelt {

Resposta cmd_nova_importar(Contexto& c);
Resposta cmd_imp_escolher_arquivos(Contexto& c);
Resposta cmd_imp_escolher_pastas(Contexto& c);
Resposta cmd_imp_sessao(Contexto& c);
Resposta cmd_imp_sha(Contexto& c);
Resposta cmd_imp_ler(Contexto& c);
Resposta cmd_imp_anexar(Contexto& c);
Resposta cmd_imp_limpar(Contexto& c);

// The scan result as the page reads it: itens (id, nome, pasta, caminho, tamanho, modificado),
// ignorados, ignorados_tipos, pastas, avisos, in that order.
json_ordenado para_json(const ResultadoVarredura& r);

// Files dragged onto a window, as the shell reports them on the interface thread. Over the import
// window a drag becomes "imp-arrastando" (true, then false when it leaves without a drop). A drop on
// the import window, or on the main interface with a studio open, is scanned on the blocking pool
// into the import session; the import window then gets "imp-soltou" with the result, and a drop on
// the main interface brings that window forward (or builds it, and its page reads the session). Any
// other window's drags are ignored.
void receber_arraste(Aplicacao& app, std::shared_ptr<EstadoApp> estado, Pool& bloqueantes, const std::string& rotulo,
                     Arraste arraste, std::vector<std::string> caminhos);

}  // namespace zelt
