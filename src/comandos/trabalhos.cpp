#include "comandos/trabalhos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "motor/comandos_trabalho.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/midias_do_banco.hpp"

namespace zelt {

namespace {

// A fresh drive list with the roles the studio chose.
motor::ListarUnidades listar_unidades(const EstadoApp& estado) {
  return [&estado]() -> Resultado<std::vector<Unidade>> {
    auto r = listar_unidades_com_funcao(ler_midias_do_banco(estado));
    if (!r) return falha(r.erro());
    return std::move(r->lista.unidades);
  };
}

Resposta resposta(const Status& s) { return s ? Resposta::sucesso(nullptr) : Resposta::falha(s.erro()); }

}  // namespace

Resposta cmd_backup_estado(Contexto& c) {
  auto projeto = arg_texto_ou_nulo(c.req, "projeto");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto e = motor::estado_do_backup(c.estado.pasta_dados, projeto);
  if (!e) return Resposta::falha(e.erro());
  if (!*e) return Resposta::sucesso(nullptr);
  return Resposta::sucesso_escrito(json_texto(motor::para_json(**e)));
}

Resposta cmd_backup_retomar(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return resposta(motor::retomar_trabalho(c.estado.pasta_dados, id, listar_unidades(c.estado), c.app));
}

Resposta cmd_backup_retentar(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto n = motor::retentar_trabalho(c.estado.pasta_dados, id, listar_unidades(c.estado), c.app);
  if (!n) return Resposta::falha(n.erro());
  return Resposta::sucesso(*n);
}

Resposta cmd_backup_encerrar(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  bool descartar = arg_bool(c.req, "descartar");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return resposta(motor::encerrar_trabalho(c.estado.pasta_dados, id, descartar));
}

Resposta cmd_backup_renomear_midia(Contexto& c) {
  auto id = arg_texto(c.req, "id");
  auto origem = arg_texto(c.req, "origem");
  auto nome = arg_texto(c.req, "nome");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto lembrar = [&c](const std::string& origem_id, const std::string& apelido) -> Status {
    auto banco = banco_da_janela(c.estado, TipoJanela::nova);
    if (!banco) return falha(banco.erro());
    return motor::lembrar_apelido_da_unidade(**banco, origem_id, apelido);
  };
  auto r = motor::renomear_midia(c.estado.pasta_dados, id, origem, nome, listar_unidades(c.estado), lembrar);
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso(*r);
}

Resposta cmd_backup_situacao_projetos(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto v = motor::situacao_dos_projetos(c.estado.pasta_dados);
  if (!v) return Resposta::falha(v.erro());
  // A free map: each situation's keys in alphabetical order; a later row of a project wins.
  json mapa = json::object();
  for (auto& s : *v)
    mapa[s.projeto_id] = json{{"arquivos", s.arquivos}, {"atualizado", s.atualizado}, {"falhas", s.falhas},
                              {"situacao", s.situacao}, {"trabalho", s.trabalho}, {"verificados", s.verificados}};
  return Resposta::sucesso(std::move(mapa));
}

}  // namespace zelt
