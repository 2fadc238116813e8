#include "comandos/conta.hpp"

#include <exception>
#include <string>

#include "comandos/argumentos.hpp"

namespace zelt {

std::optional<ErroComando> guarda_da_conta(std::string_view rotulo) {
  if (rotulo == "previa-boas-vindas" || rotulo == "principal" || rotulo == "nova") return std::nullopt;
  return ErroComando{"recusado", "Esta janela não tem acesso à conta."};
}

namespace {

Resposta indisponivel_na_conta() { return Resposta::falha(ErroComando{"interno", std::string(kIndisponivel)}); }

}  // namespace

Resposta cmd_conta_situacao(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_entrar(Contexto& c) {
  arg_texto(c.req, "email");
  arg_texto(c.req, "senha");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_cadastrar(Contexto& c) {
  arg_texto(c.req, "nome");
  arg_texto(c.req, "zuduvaz");
  arg_texto(c.req, "email");
  arg_texto(c.req, "senha");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_confirmar(Contexto& c) {
  arg_texto(c.req, "email");
  arg_texto(c.req, "codigo");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_reenviar(Contexto& c) {
  arg_texto(c.req, "email");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_recuperar(Contexto& c) {
  arg_texto(c.req, "email");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_redefinir(Contexto& c) {
  arg_texto(c.req, "email");
  arg_texto(c.req, "codigo");
  arg_texto(c.req, "senha");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_nova_senha(Contexto& c) {
  arg_texto(c.req, "senha");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_aguardar_link(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_google(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_perfil(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_foto(Contexto& c) {
  arg_texto_ou_nulo(c.req, "foto");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_sair(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_workspaces(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_workspace_criar(Contexto& c) {
  arg_objeto_de_textos(c.req, "dados", {"nome_zuduvaz", "responsavel", "atividade", "pais", "moeda", "fuso"});
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Resposta cmd_conta_abrir_workspace(Contexto& c) {
  arg_texto(c.req, "id");
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  return indisponivel_na_conta();
}

Corpo corpo_da_conta(Resposta (*corpo)(Contexto&)) {
  return [corpo](Contexto& c) -> Resposta {
    try {
      return corpo(c);
    } catch (const ErroArgumento&) {
      throw;  // the shell's own text, as for every command
    } catch (const std::exception& e) {
      return Resposta::falha(ErroComando{"interno", std::string("a tarefa da conta falhou: ") + e.what()});
    } catch (...) {
      return Resposta::falha(ErroComando{"interno", "a tarefa da conta falhou"});
    }
  };
}

}  // namespace zelt
