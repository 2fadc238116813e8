// Commands of the document store: the state of the calling window and the document commands.
#pragma once

#include "app/comando.hpp"

namespace zelt {

Resposta cmd_estado_app(Contexto& c);
Resposta cmd_colecao_listar(Contexto& c);
Resposta cmd_doc_ler(Contexto& c);
Resposta cmd_doc_gravar(Contexto& c);
Resposta cmd_docs_gravar(Contexto& c);
Resposta cmd_doc_apagar(Contexto& c);

}  // namespace zelt
