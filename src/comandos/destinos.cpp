#include "comandos/destinos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comum/tempo.hpp"
#include "motor/destinos.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/midias_do_banco.hpp"

namespace zelt {

namespace {

// Every command that looks drives up starts from a fresh listing with the roles of the documents.
Resultado<ListagemComFuncao> listar_unidades(Contexto& c) {
  return listar_unidades_com_funcao(ler_midias_do_banco(c.estado));
}

// The reply keeps the members in the order of its case.
Resposta responder(const motor::RespostaEscolha& r) { return Resposta::sucesso_escrito(json_texto(r.para_json())); }

// The drive document's pasta_lembrada.relativo as it is stored, when it is a text.
std::optional<std::string> relativo_lembrado(const std::string& id, const DocumentosMidias& midias) {
  const DocumentoMidia* d = documento_da_unidade(id, midias);
  if (d == nullptr || !d->valor.is_object()) return std::nullopt;
  auto p = d->valor.find("pasta_lembrada");
  if (p == d->valor.end() || !p->is_object()) return std::nullopt;
  auto rel = p->find("relativo");
  if (rel == p->end() || !rel->is_string()) return std::nullopt;
  return rel->get<std::string>();
}

}  // namespace

Resposta cmd_destinos_listar(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto l = listar_unidades(c);
  if (!l) return Resposta::falha(l.erro());
  auto lista = motor::destinos_para_pagina(
      l->lista.unidades, [&](const std::string& id) { return relativo_lembrado(id, l->midias); });
  return Resposta::sucesso_escrito(json_texto(lista));
}

Resposta cmd_destino_escolher(Contexto& c) {
  const auto unidade = arg_texto(c.req, "unidade");
  const auto substituir = arg_texto_ou_nulo(c.req, "substituir");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto l = listar_unidades(c);
  if (!l) return Resposta::falha(l.erro());
  auto u = motor::unidade_pedida(unidade, l->lista.unidades);
  if (!u) return responder(u.erro());
  const auto inicio = motor::pasta_inicial(es(), *u, substituir, pasta_lembrada_da_unidade(*u, l->midias));
  // No lock is held while the picker is open; the checks use the drives listed before it opened.
  auto escolha = c.app.escolher_pasta(motor::titulo_do_seletor(*u), inicio);
  if (!escolha) return Resposta::falha(escolha.erro());
  if (!escolha->has_value()) {
    motor::RespostaEscolha cancelado;
    cancelado.resultado = "cancelado";
    return responder(cancelado);
  }
  return responder(motor::verificar_pasta_destino(es(), *u, **escolha, l->lista.unidades, substituir));
}

Resposta cmd_destino_usar_unidade(Contexto& c) {
  const auto unidade = arg_texto(c.req, "unidade");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto l = listar_unidades(c);
  if (!l) return Resposta::falha(l.erro());
  return responder(motor::usar_unidade(es(), unidade, l->lista.unidades));
}

Resposta cmd_destino_usar_lembrada(Contexto& c) {
  const auto unidade = arg_texto(c.req, "unidade");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto l = listar_unidades(c);
  if (!l) return Resposta::falha(l.erro());
  return responder(motor::usar_lembrada(es(), unidade, l->lista.unidades,
                                        [&](const Unidade& u) { return pasta_lembrada_da_unidade(u, l->midias); }));
}

Resposta cmd_destino_confirmar_outra(Contexto& c) {
  const auto token = arg_texto(c.req, "token");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto l = listar_unidades(c);
  if (!l) return Resposta::falha(l.erro());
  return responder(motor::confirmar_outra(es(), token, l->lista.unidades));
}

Resposta cmd_destino_lembrar(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  const bool lembrar = arg_bool(c.req, "lembrar");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto destino = motor::buscar_destino(id);
  if (!destino) return Resposta::falha("Destino não encontrado.");
  auto banco = banco_da_janela(c.estado, TipoJanela::nova);
  if (!banco) return Resposta::falha(banco.erro());
  auto guarda = (*banco)->travar();
  if (!guarda) return Resposta::falha(guarda.erro());
  auto lido = ler_documento(guarda->conexao(), "midias", destino->unidade_id);
  if (!lido) return Resposta::falha(lido.erro());
  json doc;
  if (!lido->has_value()) {
    doc = json{{"nome_volume", destino->unidade_nome}};
  } else if (!(*lido)->is_object()) {
    return Resposta::falha("Documento da mídia inválido.");
  } else {
    doc = **lido;
  }
  if (lembrar)
    doc["pasta_lembrada"] = json{{"relativo", destino->relativo}, {"em", agora_rfc3339()}};
  else
    doc.erase("pasta_lembrada");
  if (auto g = gravar_documento(guarda->conexao(), "midias", destino->unidade_id, doc); !g) return Resposta::falha(g.erro());
  return Resposta::sucesso(nullptr);
}

Resposta cmd_destino_remover(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return Resposta::sucesso(motor::remover_destino(id));
}

}  // namespace zelt
