#include "comandos/tabela.hpp"

#include "comandos/anexos.hpp"
#include "comandos/app.hpp"
#include "comandos/atualizacao.hpp"
#include "comandos/backup.hpp"
#include "comandos/conta.hpp"
#include "comandos/copias.hpp"
#include "comandos/destinos.hpp"
#include "comandos/documentos.hpp"
#include "comandos/importacao.hpp"
#include "comandos/nuvem.hpp"
#include "comandos/trabalhos.hpp"
#include "comandos/unidades.hpp"

namespace zelt {

// Every command the pages may call, fixed when the program is built. Synchronous commands run in
// order on the command thread, asynchronous ones on the worker pool, and those whose work blocks
// (network, waits, long scans, dialogs) on the blocking pool, so they never hold up the others.
std::vector<EntradaComando> tabela_de_comandos() {
  constexpr Modo sinc = Modo::sincrono;
  constexpr Modo assinc = Modo::assincrono;
  constexpr Modo bloq = Modo::bloqueante;
  return {
      // Application shell
      {"diagnostico", sinc, cmd_diagnostico},
      {"atualizacao_verificar", assinc, cmd_atualizacao_verificar},
      {"atualizacao_instalar", assinc, cmd_atualizacao_instalar},
      // Document store, attachments, safety copies
      {"estado_app", sinc, cmd_estado_app},
      {"colecao_listar", sinc, cmd_colecao_listar},
      {"doc_ler", sinc, cmd_doc_ler},
      {"doc_gravar", sinc, cmd_doc_gravar},
      {"docs_gravar", sinc, cmd_docs_gravar},
      {"doc_apagar", sinc, cmd_doc_apagar},
      {"arquivo_gravar", sinc, cmd_arquivo_gravar},
      {"arquivo_ler", sinc, cmd_arquivo_ler},
      {"arquivos_listar", sinc, cmd_arquivos_listar},
      {"copias_listar", sinc, cmd_copias_listar},
      {"copias_situacao", sinc, cmd_copias_situacao},
      {"copias_fazer", sinc, cmd_copias_fazer},
      {"copias_restaurar", sinc, cmd_copias_restaurar},
      {"copias_recuperar_estudio", sinc, cmd_copias_recuperar_estudio},
      // Media backup: drives, destinations, jobs
      {"unidades_listar", assinc, cmd_unidades_listar},
      {"unidade_ejetar", bloq, cmd_unidade_ejetar},
      {"destinos_listar", assinc, cmd_destinos_listar},
      {"destino_escolher", assinc, cmd_destino_escolher},
      {"destino_usar_unidade", assinc, cmd_destino_usar_unidade},
      {"destino_usar_lembrada", assinc, cmd_destino_usar_lembrada},
      {"destino_confirmar_outra", assinc, cmd_destino_confirmar_outra},
      {"destino_lembrar", sinc, cmd_destino_lembrar},
      {"destino_remover", sinc, cmd_destino_remover},
      {"backup_validar", bloq, cmd_backup_validar},
      {"backup_iniciar", bloq, cmd_backup_iniciar},
      {"backup_estado", assinc, cmd_backup_estado},
      // The steps of a job may wait for a rename of its cards, and move folders on slow drives: on
      // the blocking pool, never on the workers that answer the view's state and lists.
      {"backup_retomar", bloq, cmd_backup_retomar},
      {"backup_retentar", bloq, cmd_backup_retentar},
      {"backup_encerrar", bloq, cmd_backup_encerrar},
      {"backup_renomear_midia", bloq, cmd_backup_renomear_midia},
      {"backup_deixar_disco", bloq, cmd_backup_deixar_disco},
      {"backup_situacao_projetos", assinc, cmd_backup_situacao_projetos},
      // Google Drive transfers
      {"nuvem_estado", assinc, cmd_nuvem_estado},
      {"nuvem_conectar", bloq, cmd_nuvem_conectar},
      {"nuvem_desconectar", bloq, cmd_nuvem_desconectar},
      {"nuvem_conta", bloq, cmd_nuvem_conta},
      {"nuvem_raizes", bloq, cmd_nuvem_raizes},
      {"nuvem_listar", bloq, cmd_nuvem_listar},
      {"nuvem_escolher", bloq, cmd_nuvem_escolher},
      {"nuvem_criar_pasta", bloq, cmd_nuvem_criar_pasta},
      {"nuvem_projeto", assinc, cmd_nuvem_projeto},
      {"nuvem_projeto_destino", assinc, cmd_nuvem_projeto_destino},
      {"nuvem_enviar_projeto", bloq, cmd_nuvem_enviar_projeto},
      {"nuvem_enviar_backup_agora", bloq, cmd_nuvem_enviar_backup_agora},
      {"nuvem_enviar_local", assinc, cmd_nuvem_enviar_local},
      {"nuvem_baixar", bloq, cmd_nuvem_baixar},
      {"nuvem_lixeira", bloq, cmd_nuvem_lixeira},
      {"nuvem_fila", assinc, cmd_nuvem_fila},
      {"nuvem_acao", assinc, cmd_nuvem_acao},
      {"nuvem_limite", assinc, cmd_nuvem_limite},
      {"nuvem_cliente_instalar", bloq, cmd_nuvem_cliente_instalar},
      {"nuvem_pasta_abrir", assinc, cmd_nuvem_pasta_abrir},
      // Account and workspaces: errors are {codigo, mensagem} objects
      {"conta_situacao", bloq, corpo_da_conta(cmd_conta_situacao)},
      {"conta_entrar", bloq, corpo_da_conta(cmd_conta_entrar)},
      {"conta_cadastrar", bloq, corpo_da_conta(cmd_conta_cadastrar)},
      {"conta_confirmar", bloq, corpo_da_conta(cmd_conta_confirmar)},
      {"conta_reenviar", bloq, corpo_da_conta(cmd_conta_reenviar)},
      {"conta_recuperar", bloq, corpo_da_conta(cmd_conta_recuperar)},
      {"conta_redefinir", bloq, corpo_da_conta(cmd_conta_redefinir)},
      {"conta_nova_senha", bloq, corpo_da_conta(cmd_conta_nova_senha)},
      {"conta_aguardar_link", bloq, corpo_da_conta(cmd_conta_aguardar_link)},
      {"conta_google", bloq, corpo_da_conta(cmd_conta_google)},
      {"conta_perfil", bloq, corpo_da_conta(cmd_conta_perfil)},
      {"conta_foto", bloq, corpo_da_conta(cmd_conta_foto)},
      {"conta_sair", bloq, corpo_da_conta(cmd_conta_sair)},
      {"conta_workspaces", bloq, corpo_da_conta(cmd_conta_workspaces)},
      {"conta_workspace_criar", bloq, corpo_da_conta(cmd_conta_workspace_criar)},
      {"conta_abrir_workspace", bloq, corpo_da_conta(cmd_conta_abrir_workspace)},
      // Contract import
      {"nova_importar", sinc, cmd_nova_importar},
      {"imp_escolher_arquivos", assinc, cmd_imp_escolher_arquivos},
      {"imp_escolher_pastas", assinc, cmd_imp_escolher_pastas},
      {"imp_sessao", sinc, cmd_imp_sessao},
      {"imp_sha", assinc, cmd_imp_sha},
      {"imp_ler", assinc, cmd_imp_ler},
      {"imp_anexar", assinc, cmd_imp_anexar},
      {"imp_limpar", sinc, cmd_imp_limpar},
  };
}

}  // namespace zelt
