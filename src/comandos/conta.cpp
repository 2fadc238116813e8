/*
 * Account and workspace commands follow one pattern: decode any arguments, pass the window guard,
 * find the process's account, and run one account operation. The reply is the operation's JSON, or
 * its error as an ErroComando object. na_conta holds that shared sequence, and commands that touch
 * the data folder also check pasta_base before acting. Signing out and opening a workspace both
 * end by restarting the application. corpo_da_conta wraps a body so escaped exceptions become
 * internal-error objects, while argument errors still propagate.
 */
#include "comandos/conta.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include "comandos/argumentos.hpp"
#include "conta/ativo.hpp"
#include "conta/cadastro.hpp"
#include "conta/entrada.hpp"
#include "conta/links.hpp"
#include "conta/perfil.hpp"
#include "estudio/nome_local.hpp"
#include "conta/workspaces.hpp"
#include "nuvem/entrada_google.hpp"

namespace zelt {

std::optional<ErroComando> guarda_da_conta(std::string_view rotulo) {
  if (rotulo == "previa-boas-vindas" || rotulo == "principal" || rotulo == "nova") return std::nullopt;
  return ErroComando{"recusado", "Esta janela não tem acesso à conta."};
}

namespace {

Resposta erro(const ErroConta& e) { return Resposta::falha(erro_comando(e)); }

// The account of the process, carried by the managed state; a state without one is a wiring fault.
Conta* conta_de(Contexto& c) { return c.estado.conta.get(); }
Resposta sem_conta() { return Resposta::falha(ErroComando{"interno", "A conta não está disponível."}); }
Resposta sem_pasta() { return Resposta::falha(ErroComando{"interno", "A pasta de dados não está disponível."}); }

// A success sends the operation's JSON as it is; a failure goes through erro_comando for its code
// and message.
Resposta responder(const ResultadoConta<json>& r) { return r ? Resposta::sucesso(*r) : erro(r.erro()); }

// Runs an account operation for a window that passed the guard.
template <class F>
Resposta na_conta(Contexto& c, F operacao) {
  // The guard runs before the account lookup, so a refused window gets "recusado" even when no
  // account exists.
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  Conta* conta = conta_de(c);
  if (conta == nullptr) return sem_conta();
  return responder(operacao(*conta));
}

}  // namespace

Resposta cmd_conta_situacao(Contexto& c) {
  return na_conta(c, [](Conta& conta) -> ResultadoConta<json> { return situacao(conta); });
}

Resposta cmd_conta_entrar(Contexto& c) {
  // Arguments are decoded before na_conta, so a missing or mistyped key throws before the window
  // guard is consulted.
  std::string email = arg_texto(c.req, "email");
  std::string senha = arg_texto(c.req, "senha");
  return na_conta(c, [&](Conta& conta) { return entrar(conta, email, senha); });
}

Resposta cmd_conta_cadastrar(Contexto& c) {
  std::string nome = arg_texto(c.req, "nome");
  std::string estudio = arg_texto(c.req, "estudio");
  std::string email = arg_texto(c.req, "email");
  std::string senha = arg_texto(c.req, "senha");
  return na_conta(c, [&](Conta& conta) { return cadastrar(conta, nome, estudio, email, senha); });
}

Resposta cmd_conta_confirmar(Contexto& c) {
  std::string email = arg_texto(c.req, "email");
  std::string codigo = arg_texto(c.req, "codigo");
  return na_conta(c, [&](Conta& conta) { return confirmar_cadastro(conta, email, codigo); });
}

Resposta cmd_conta_reenviar(Contexto& c) {
  std::string email = arg_texto(c.req, "email");
  return na_conta(c, [&](Conta& conta) { return reenviar_confirmacao(conta, email); });
}

Resposta cmd_conta_recuperar(Contexto& c) {
  std::string email = arg_texto(c.req, "email");
  return na_conta(c, [&](Conta& conta) { return pedir_recuperacao(conta, email); });
}

Resposta cmd_conta_redefinir(Contexto& c) {
  std::string email = arg_texto(c.req, "email");
  std::string codigo = arg_texto(c.req, "codigo");
  std::string senha = arg_texto(c.req, "senha");
  return na_conta(c, [&](Conta& conta) { return redefinir_senha(conta, email, codigo, senha); });
}

Resposta cmd_conta_nova_senha(Contexto& c) {
  std::string senha = arg_texto(c.req, "senha");
  return na_conta(c, [&](Conta& conta) { return nova_senha(conta, senha); });
}

Resposta cmd_conta_aguardar_link(Contexto& c) {
  return na_conta(c, [](Conta& conta) { return aguardar_link(conta); });
}

Resposta cmd_conta_google(Contexto& c) {
  // The guard is checked here first so that a refused window is never told the folder is missing;
  // na_conta checks it again.
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  if (c.estado.pasta_base.empty()) return sem_pasta();
  std::string pasta_base = c.estado.pasta_base;
  const AcessoGoogle& google = c.estado.servicos.google;
  Es& es = c.estado.servicos.ambiente().es();
  return na_conta(c, [&](Conta& conta) { return entrar_com_google(conta, google, es, pasta_base); });
}

Resposta cmd_conta_perfil(Contexto& c) {
  return na_conta(c, [](Conta& conta) { return ler_perfil(conta); });
}

Resposta cmd_conta_foto(Contexto& c) {
  std::optional<std::string> foto = arg_texto_ou_nulo(c.req, "foto");
  return na_conta(c, [&](Conta& conta) { return gravar_foto(conta, foto); });
}

Resposta cmd_conta_sair(Contexto& c) {
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  // Signing out happens before the folder check, so with an empty pasta_base the account is
  // already signed out when the internal error is replied.
  if (Conta* conta = conta_de(c)) sair(*conta);
  if (c.estado.pasta_base.empty()) return sem_pasta();
  apagar_workspace_ativo(c.estado.servicos.ambiente().es(), c.estado.pasta_base);
  c.app.reiniciar();  // does not return in the program
  return Resposta::sucesso("ok");
}

Resposta cmd_conta_workspaces(Contexto& c) {
  Es& es = c.estado.servicos.ambiente().es();
  const std::string pasta_base = c.estado.pasta_base;
  // pasta_base is captured by copy and es by reference, which lives in the state's services.
  return na_conta(c, [&es, pasta_base](Conta& conta) -> ResultadoConta<json> {
    auto r = listar_workspaces(conta);
    if (!r) return falha(r.erro());
    // The account keeps each studio's first name; the name a studio gave itself since is this computer's.
    anotar_nomes_locais(es, pasta_base, *r);
    return json{{"workspaces", std::move(*r)}};
  });
}

Resposta cmd_conta_workspace_criar(Contexto& c) {
  // All six fields are required texts, and extra members of dados are dropped; each field is then
  // read back by name in the order NovoWorkspace takes them.
  json d = arg_objeto_de_textos(c.req, "dados", {"nome_zuduvaz", "responsavel", "atividade", "pais", "moeda", "fuso"});
  auto t = [&](const char* n) { return d.at(n).get<std::string>(); };
  NovoWorkspace novo{t("nome_zuduvaz"), t("responsavel"), t("atividade"), t("pais"), t("moeda"), t("fuso")};
  return na_conta(c, [&](Conta& conta) { return registrar_workspace(conta, novo); });
}

Resposta cmd_conta_abrir_workspace(Contexto& c) {
  std::string id = arg_texto(c.req, "id");
  // The id is decoded before the guard; the account lookup then comes before the folder check, so
  // a missing account is reported over a missing folder.
  if (auto recusa = guarda_da_conta(c.req.rotulo)) return Resposta::falha(*recusa);
  Conta* conta = conta_de(c);
  if (conta == nullptr) return sem_conta();
  if (c.estado.pasta_base.empty()) return sem_pasta();
  auto ativo = escolher_workspace(*conta, id);
  if (!ativo) return Resposta::falha(ativo.erro());
  // The chosen workspace is written before the restart; if writing fails the reply is an internal
  // error and the app keeps running.
  if (auto g = gravar_workspace_ativo(c.estado.servicos.ambiente().es(), c.estado.pasta_base, *ativo); !g)
    return Resposta::falha(ErroComando{"interno", g.erro()});
  std::fprintf(stderr, "[comercial] estúdio ativo escolhido; reiniciando\n");
  c.app.reiniciar();  // does not return in the program
  return Resposta::sucesso();
}

Corpo corpo_da_conta(Resposta (*corpo)(Contexto&)) {
  return [corpo](Contexto& c) -> Resposta {
    try {
      return corpo(c);
    } catch (const ErroArgumento&) {
      // This handler comes before the std::exception one so an argument error is always rethrown
      // rather than wrapped, whatever it derives from.
      throw;  // the shell's own text, as for every command
    } catch (const std::exception& e) {
      // The exception's text is appended to the fixed prefix "a tarefa da conta falhou: ".
      return Resposta::falha(ErroComando{"interno", std::string("a tarefa da conta falhou: ") + e.what()});
    } catch (...) {
      // A throw that is not a std::exception gets the prefix alone, without a description.
      return Resposta::falha(ErroComando{"interno", "a tarefa da conta falhou"});
    }
  };
}

}  // namespace zelt
