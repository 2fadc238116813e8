#include "comandos/unidades.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "motor/diario.hpp"
#include "unidades/ejecao.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/midias_do_banco.hpp"
#include "unidades/texto.hpp"
#include "unidades/unidade.hpp"
#include "unidades/vigia.hpp"

namespace zelt {

Resposta cmd_unidades_listar(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  definir_aplicacao_das_unidades(&c.app);
  iniciar_vigia_de_unidades();
  auto r = listar_unidades_com_funcao(ler_midias_do_banco(c.estado));
  if (!r) return Resposta::falha(r.erro());
  if (auto d = motor::abrir_diario(c.estado.pasta_dados)) usar_diario_nas_unidades(d.valor());

  // A typed record: the reply keeps the members in their order, the extra keys after them.
  std::vector<UnidadeDaPagina> extras = detalhes_para_pagina(*r);
  json_ordenado lista = para_json(r->lista);
  for (std::size_t i = 0; i < r->lista.unidades.size(); ++i) {
    json_ordenado& u = lista["unidades"][i];
    const UnidadeDaPagina& e = extras[i];
    u["apelido"] = json_ordenado::parse(json_texto(e.apelido));
    u["backup_validado"] = e.backup_validado;
    u["backup_pendente"] = e.backup_pendente ? json_ordenado(*e.backup_pendente) : json_ordenado(nullptr);
    u["pasta_lembrada"] = e.pasta_lembrada ? json_ordenado(utf8_reparado(*e.pasta_lembrada)) : json_ordenado(nullptr);
  }
  return Resposta::sucesso_escrito(json_texto(lista));
}

Resposta cmd_unidade_ejetar(Contexto& c) {
  PedidoEjecao p;
  p.id = arg_texto(c.req, "id");
  p.confirmado = arg_bool(c.req, "confirmado");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  // The pending check reads the journal; without one it finds nothing pending.
  std::shared_ptr<motor::Diario> diario;
  if (auto d = motor::abrir_diario(c.estado.pasta_dados)) {
    diario = d.valor();
    usar_diario_nas_unidades(diario);
  }
  auto r = listar_unidades_com_funcao(ler_midias_do_banco(c.estado));
  if (!r) return Resposta::falha(r.erro());
  p.lista = std::move(r->lista);
  p.usos_do_trabalho = usos_do_trabalho_em_andamento(diario.get());

  RespostaEjecao e = decidir_ejecao(p, ambiente_de_ejecao());
  if (e.sistema_chamado) emitir_unidades_mudaram(c.app);
  if (e.erro) return Resposta::falha(*e.erro);
  return Resposta::sucesso(std::move(e.valor));
}

}  // namespace zelt
