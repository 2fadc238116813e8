#include "comandos/documentos.hpp"

#include <cstdint>
#include <vector>

#include "app/janelas.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "banco/estado.hpp"
#include "banco/texto_danificado.hpp"
#include "comandos/argumentos.hpp"
#include "conta/ativo.hpp"
#include "estudio/nome_local.hpp"

namespace zelt {

namespace {

// Runs one store operation on the database the calling window may use, under its lock.
template <class F>
Resposta no_banco_da_janela(Contexto& c, F&& operacao) {
  auto banco = banco_da_janela(c.estado, tipo_da_janela(c.req.rotulo));
  if (!banco) return Resposta::falha(banco.erro());
  auto guarda = (*banco)->travar();
  if (!guarda) return Resposta::falha(guarda.erro());
  return operacao(guarda->conexao());
}

// After a write or removal of the documents that name the studio, the name they give is kept where
// the studio is named without its database (estudio/nome_local.hpp).
void depois_de_mudar(Contexto& c, sqlite::Conexao& conexao, std::string_view colecao, std::string_view id) {
  if (colecao != "sistema" || (id != "workspace" && id != "ajustes")) return;
  if (c.estado.banco == nullptr || c.estado.pasta_base.empty()) return;
  acompanhar_nome(c.estado.servicos.ambiente().es(), conexao, c.estado.pasta_base, c.estado.pasta_dados);
}

json_ordenado texto_ou_nulo(const std::optional<std::string>& t) { return t ? json_ordenado(*t) : json_ordenado(nullptr); }

}  // namespace

Resposta cmd_estado_app(Contexto& c) {
  const EstadoApp& e = c.estado;
  const TipoJanela tipo = tipo_da_janela(c.req.rotulo);
  const bool banco_aberto = e.banco != nullptr;

  std::string modo;
  bool banco_ok = false;
  std::optional<std::string> erro;
  std::string pasta = e.pasta_dados;
  std::optional<std::string> ultima_falha;

  switch (tipo) {
    case TipoJanela::nova:
    case TipoJanela::importacao:
      modo = e.modo_comercial ? "comercial" : e.banco_de_teste ? "teste" : "oficial";
      banco_ok = e.banco_de_teste ? banco_aberto : (e.modo_comercial && banco_aberto);
      if (!(e.banco_de_teste || (e.modo_comercial && banco_aberto)))
        erro = tipo == TipoJanela::importacao ? "Importação em lote só com o banco de TESTE."
                                              : "A nova interface trabalha só com o banco de TESTE nesta fase.";
      break;
    case TipoJanela::principal: {
      modo = e.banco_de_teste ? "teste" : "oficial";
      banco_ok = banco_aberto;
      erro = e.erro_banco;
      // The only kind that reads the database here; any refusal or failure reads as "no failure recorded".
      auto banco = banco_da_janela(e, tipo);
      if (banco) {
        auto guarda = (*banco)->travar();
        if (guarda) ultima_falha = ler_estado(guarda->conexao(), CHAVE_ULTIMA_FALHA_COPIA);
      }
      break;
    }
    case TipoJanela::previa:
      modo = "previa";
      banco_ok = e.banco_previa != nullptr;
      pasta = "(banco da prévia)";
      break;
    case TipoJanela::outra:
      return Resposta::falha(std::string(kSemAcessoADados));
  }

  // The active studio's name as its record keeps it, apart from its documents: a page that cannot
  // read the studio still names it.
  std::optional<std::string> estudio;
  if (tipo != TipoJanela::previa && !e.pasta_base.empty()) {
    if (auto ativo = ler_workspace_ativo(e.servicos.ambiente().es(), e.pasta_base); ativo && !ativo->nome_zuduvaz.empty())
      estudio = ativo->nome_zuduvaz;
  }

  // Members in this order. A folder path may hold bytes that are not UTF-8: json_texto shows them
  // with replacement characters rather than failing the reply.
  json_ordenado r = json_ordenado::object();
  r["etapa"] = 1;
  r["modo"] = modo;
  r["banco_ok"] = banco_ok;
  r["erro"] = texto_ou_nulo(erro);
  r["pasta_dados"] = pasta;
  r["ultima_falha_copia"] = texto_ou_nulo(ultima_falha);
  r["estudio"] = texto_ou_nulo(estudio);
  return Resposta::sucesso_escrito(json_texto(r));
}

Resposta cmd_colecao_listar(Contexto& c) {
  std::string colecao = arg_texto(c.req, "colecao");
  return no_banco_da_janela(c, [&](sqlite::Conexao& conexao) {
    // Written by hand so that each object has "id", "versao" (the version a write over it names)
    // and "dados" in that order; the stored texts are checked where they land in the reply and go out
    // as they are. A document whose stored text does not read is listed with "dados" null, then
    // "erro" saying why and, when its stored bytes still show its client or first line, "mostra"
    // with that text: one damaged document is named to
    // the page by what the studio knows it by, and the rest of the collection still reaches it.
    std::string texto = "[";
    bool primeiro = true;
    auto antes = [&](std::string& saida, std::string_view id, std::int64_t versao) {
      saida += primeiro ? "{\"id\":" : "},{\"id\":";
      primeiro = false;
      anexar_texto_json(saida, id);
      saida += ",\"versao\":";
      saida += std::to_string(versao);
      saida += ",\"dados\":";
    };
    auto ilegivel = [&colecao](std::string& saida, std::string_view, const std::string& erro, std::string_view guardado) {
      saida += "null,\"erro\":";
      anexar_texto_json(saida, erro);
      if (std::string mostra = mostra_do_danificado(colecao, guardado); !mostra.empty()) {
        saida += ",\"mostra\":";
        anexar_texto_json(saida, mostra);
      }
    };
    auto r = anexar_colecao(conexao, colecao, texto, antes, ilegivel);
    if (!r) return Resposta::falha(r.erro());
    texto += primeiro ? "]" : "}]";
    return Resposta::sucesso_escrito(std::move(texto));
  });
}

Resposta cmd_doc_ler(Contexto& c) {
  std::string colecao = arg_texto(c.req, "colecao");
  std::string id = arg_texto(c.req, "id");
  return no_banco_da_janela(c, [&](sqlite::Conexao& conexao) {
    std::string texto;
    auto achou = anexar_documento(conexao, colecao, id, texto);
    if (!achou) return Resposta::falha(achou.erro());
    if (!*achou) return Resposta::sucesso(nullptr);
    return Resposta::sucesso_escrito(std::move(texto));
  });
}

Resposta cmd_doc_gravar(Contexto& c) {
  std::string colecao = arg_texto(c.req, "colecao");
  std::string id = arg_texto(c.req, "id");
  const json& dados = arg_valor(c.req, "dados");
  // With "versao" (the version the page read, 0 for a document it read as absent) the write happens
  // only over that version, and the reply says so: {gravado, versao} and, when not written, the stored
  // value "dados" (null when none) the page merges its change onto. Without it, the document is
  // written whatever is stored, and the reply is null.
  const std::optional<std::int64_t> versao = arg_inteiro_ou_nulo(c.req, "versao");
  return no_banco_da_janela(c, [&](sqlite::Conexao& conexao) {
    if (versao) {
      auto g = gravar_documento_na_versao(conexao, colecao, id, dados, *versao);
      if (!g) return Resposta::falha(g.erro());
      json r = {{"gravado", g->gravado}, {"versao", g->versao}};
      if (g->gravado) depois_de_mudar(c, conexao, colecao, id);
      else r["dados"] = g->atual ? *g->atual : json(nullptr);
      return Resposta::sucesso(std::move(r));
    }
    auto r = gravar_documento(conexao, colecao, id, dados);
    if (!r) return Resposta::falha(r.erro());
    depois_de_mudar(c, conexao, colecao, id);
    return Resposta::sucesso(nullptr);
  });
}

namespace {

// The documents of docs_gravar, each {colecao, id, dados, versao} with texts for the path, an object
// for the value and a whole number of at least 0 for the version it was read at; refused in the
// decoders' words before anything is written.
std::vector<DocumentoNaVersao> documentos_a_gravar(const Requisicao& req) {
  const json lista = arg_lista_de_objetos(req, "documentos");
  auto recusar = [&](const std::string& m) -> void {
    throw ErroArgumento{"invalid args `documentos` for command `" + req.nome + "`: " + m};
  };
  std::vector<DocumentoNaVersao> docs;
  for (const json& e : lista) {
    for (const char* campo : {"colecao", "id", "dados", "versao"})
      if (!e.contains(campo)) recusar(std::string("missing field `") + campo + "`");
    const json& col = e["colecao"];
    const json& id = e["id"];
    const json& versao = e["versao"];
    if (!col.is_string()) recusar("invalid type: " + descrever_valor(col) + ", expected a string");
    if (!id.is_string()) recusar("invalid type: " + descrever_valor(id) + ", expected a string");
    if (!versao.is_number_integer() || (versao.is_number_unsigned() && versao.get<std::uint64_t>() > INT64_MAX))
      recusar("invalid type: " + descrever_valor(versao) + ", expected i64");
    docs.push_back({col.get<std::string>(), id.get<std::string>(), e["dados"], versao.get<std::int64_t>()});
  }
  return docs;
}

}  // namespace

// Several documents in one step, each over the version the page read: all written, {gravado: true,
// versoes}, or none, {gravado: false, movidos: [{indice, versao, dados}]} naming each one that moved
// on with what is stored (dados null when none is).
Resposta cmd_docs_gravar(Contexto& c) {
  const std::vector<DocumentoNaVersao> docs = documentos_a_gravar(c.req);
  return no_banco_da_janela(c, [&](sqlite::Conexao& conexao) {
    auto g = gravar_documentos_na_versao(conexao, docs);
    if (!g) return Resposta::falha(g.erro());
    json r = {{"gravado", g->gravado}};
    if (g->gravado) {
      r["versoes"] = g->versoes;
      // The name file and the active-studio record follow once, whichever of the two was written.
      for (const auto& d : docs)
        if (d.colecao == "sistema" && (d.id == "workspace" || d.id == "ajustes")) {
          depois_de_mudar(c, conexao, d.colecao, d.id);
          break;
        }
    } else {
      json movidos = json::array();
      for (const auto& m : g->movidos)
        movidos.push_back({{"indice", m.indice}, {"versao", m.versao}, {"dados", m.atual ? *m.atual : json(nullptr)}});
      r["movidos"] = std::move(movidos);
    }
    return Resposta::sucesso(std::move(r));
  });
}

Resposta cmd_doc_apagar(Contexto& c) {
  std::string colecao = arg_texto(c.req, "colecao");
  std::string id = arg_texto(c.req, "id");
  return no_banco_da_janela(c, [&](sqlite::Conexao& conexao) {
    auto r = apagar_documento(conexao, colecao, id);
    if (!r) return Resposta::falha(r.erro());
    depois_de_mudar(c, conexao, colecao, id);
    return Resposta::sucesso(nullptr);
  });
}

}  // namespace zelt
