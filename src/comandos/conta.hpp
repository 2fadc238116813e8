// Commands of the account and workspaces. They reply errors as ErroComando {codigo, mensagem}, never
// as plain text (except the shell's own argument-decoding texts).
#pragma once

#include <optional>
#include <string_view>

#include "app/comando.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

// Windows "previa-boas-vindas", "principal" and "nova" may use the account; any other gets
// {codigo: "recusado", mensagem: "Esta janela não tem acesso à conta."}.
std::optional<ErroComando> guarda_da_conta(std::string_view rotulo);

// An account body as the table runs it: a failure that escapes the body (not an argument problem)
// becomes {codigo: "interno", mensagem: its description}, as every account error is an object.
Corpo corpo_da_conta(Resposta (*corpo)(Contexto&));

Resposta cmd_conta_situacao(Contexto& c);
Resposta cmd_conta_entrar(Contexto& c);
Resposta cmd_conta_cadastrar(Contexto& c);
Resposta cmd_conta_confirmar(Contexto& c);
Resposta cmd_conta_reenviar(Contexto& c);
Resposta cmd_conta_recuperar(Contexto& c);
Resposta cmd_conta_redefinir(Contexto& c);
Resposta cmd_conta_nova_senha(Contexto& c);
Resposta cmd_conta_aguardar_link(Contexto& c);
Resposta cmd_conta_google(Contexto& c);
Resposta cmd_conta_perfil(Contexto& c);
Resposta cmd_conta_foto(Contexto& c);
Resposta cmd_conta_sair(Contexto& c);
Resposta cmd_conta_workspaces(Contexto& c);
Resposta cmd_conta_workspace_criar(Contexto& c);
Resposta cmd_conta_abrir_workspace(Contexto& c);

}  // namespace zelt
