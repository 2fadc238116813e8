#include "comandos/importacao.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/janela_importacao.hpp"
#include "app/janelas.hpp"
#include "arquivos/cofre.hpp"
#include "banco/banco.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/json_paginas.hpp"
#include "importacao/leitura.hpp"
#include "importacao/sessao.hpp"

namespace zelt {

namespace {

SessaoImportacao& sessao_de(const EstadoApp& estado) {
  if (!estado.servicos.importacao) throw std::logic_error("sem sessão de importação");
  return *estado.servicos.importacao;
}

Resposta resposta_da_varredura(const ResultadoVarredura& r) { return Resposta::sucesso_escrito(json_texto(para_json(r))); }

// A native panel, then the scan of what was chosen. A closed panel is an empty result.
Resposta escolher_e_varrer(Contexto& c, PedidoDeEscolha pedido) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  pedido.janela = c.req.rotulo;
  auto caminhos = c.app.escolher_caminhos(pedido);
  if (!caminhos) return Resposta::falha(caminhos.erro());
  return resposta_da_varredura(importar_caminhos(sessao_de(c.estado), es_do_estado(c.estado), *caminhos));
}

}  // namespace

json_ordenado para_json(const ResultadoVarredura& r) {
  json_ordenado itens = json_ordenado::array();
  for (const ItemVarredura& i : r.itens) {
    json_ordenado item;
    item["id"] = i.id;
    item["nome"] = i.nome;
    item["pasta"] = i.pasta;
    item["caminho"] = i.caminho;
    item["tamanho"] = i.tamanho;
    item["modificado"] = i.modificado;
    itens.push_back(std::move(item));
  }
  json_ordenado tipos = json_ordenado::object();
  for (const auto& [tipo, n] : r.ignorados_tipos) tipos[tipo] = n;
  json_ordenado j;
  j["itens"] = std::move(itens);
  j["ignorados"] = r.ignorados;
  j["ignorados_tipos"] = std::move(tipos);
  j["pastas"] = r.pastas;
  j["avisos"] = r.avisos;
  return j;
}

// Only the main interface with a studio open opens the import window, or brings it forward.
Resposta cmd_nova_importar(Contexto& c) {
  if (tipo_da_janela(c.req.rotulo) != TipoJanela::nova || !banco_utilizavel(c.estado))
    return Resposta::falha(std::string(kSemAcessoADados));
  if (auto r = abrir_janela_importacao(c.app); !r) return Resposta::falha(r.erro());
  return Resposta::sucesso();
}

Resposta cmd_imp_escolher_arquivos(Contexto& c) {
  PedidoDeEscolha p;
  p.titulo = "Escolha os contratos em PDF";
  p.varios = true;
  p.filtro = "PDF";
  p.padroes = {"*.pdf", "*.PDF"};
  return escolher_e_varrer(c, std::move(p));
}

Resposta cmd_imp_escolher_pastas(Contexto& c) {
  PedidoDeEscolha p;
  p.titulo = "Escolha as pastas de contratos";
  p.pastas = true;
  p.varios = true;
  return escolher_e_varrer(c, std::move(p));
}

// Every registered PDF, its size and date read again.
Resposta cmd_imp_sessao(Contexto& c) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  ResultadoVarredura r;
  r.itens = sessao_de(c.estado).itens(es_do_estado(c.estado));
  return resposta_da_varredura(r);
}

Resposta cmd_imp_sha(Contexto& c) {
  std::string id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto sha = sha_da_selecao(sessao_de(c.estado), es_do_estado(c.estado), id);
  if (!sha) return Resposta::falha(sha.erro());
  return Resposta::sucesso(*sha);
}

// The bytes go back raw: the page receives an array buffer.
Resposta cmd_imp_ler(Contexto& c) {
  std::string id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto arquivo = ler_da_selecao(sessao_de(c.estado), es_do_estado(c.estado), id);
  if (!arquivo) return Resposta::falha(arquivo.erro());
  return Resposta::bytes(std::move(arquivo->bytes));
}

// Stores the file in the studio's vault as a PDF: the same content twice is one vault file and one
// row, and the same reply.
Resposta cmd_imp_anexar(Contexto& c) {
  std::string id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  Es& es = es_do_estado(c.estado);
  auto arquivo = ler_da_selecao(sessao_de(c.estado), es, id);
  if (!arquivo) return Resposta::falha(arquivo.erro());
  auto banco = banco_da_janela(c.estado, TipoJanela::importacao);
  if (!banco) return Resposta::falha(banco.erro());
  auto guarda = (*banco)->travar();
  if (!guarda) return Resposta::falha(guarda.erro());
  auto anexo =
      guardar_anexo(es, guarda->conexao(), c.estado.pasta_dados, arquivo->nome, "application/pdf", arquivo->bytes);
  if (!anexo) return Resposta::falha(anexo.erro());
  return Resposta::sucesso_escrito(serializar_anexo_guardado(*anexo));
}

Resposta cmd_imp_limpar(Contexto& c) {
  if (auto g = exigir_janela_importacao(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  sessao_de(c.estado).limpar();
  return Resposta::sucesso();
}

void receber_arraste(Aplicacao& app, std::shared_ptr<EstadoApp> estado, Pool& bloqueantes, const std::string& rotulo,
                     Arraste arraste, std::vector<std::string> caminhos) {
  const TipoJanela tipo = tipo_da_janela(rotulo);
  if (tipo == TipoJanela::importacao && arraste != Arraste::soltou) {
    app.emitir_para_todas("imp-arrastando", arraste == Arraste::entrou);
    return;
  }
  if (arraste != Arraste::soltou || !estado) return;
  // The main interface takes drops only with a studio open; the welcome page never gets here.
  if (tipo != TipoJanela::importacao && !(tipo == TipoJanela::nova && banco_utilizavel(*estado))) return;
  // A dropped folder may be a whole home folder: it is walked away from the interface thread.
  bloqueantes.enviar([&app, estado = std::move(estado), tipo, caminhos = std::move(caminhos)] {
    try {
      ResultadoVarredura r = importar_caminhos(sessao_de(*estado), es_do_estado(*estado), caminhos);
      if (tipo == TipoJanela::importacao) {
        app.emitir_ordenado_para_todas("imp-soltou", para_json(r));
        return;
      }
      // A window built now reads the session when its page starts; one already open is told.
      auto aberta = abrir_janela_importacao(app);
      if (aberta && !*aberta) app.emitir_ordenado_para_todas("imp-soltou", para_json(r));
      if (!aberta) std::fprintf(stderr, "[importação] a janela de importação não abriu: %s\n", aberta.erro().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[importação] falha ao receber arquivos soltos: %s\n", e.what());
    }
  });
}

}  // namespace zelt
