/*
 * Serves the attachment vault to the pages by storing a raw-body upload, reading a stored file
 * back by id, and listing the stored files. Storing and listing go through the window's database,
 * and storing does so under its lock. Reading only checks that the window has data and then hands
 * the id to the vault lookup. Every failure becomes a plain-text failure reply. A refused read
 * also writes one line to standard error.
 */
#include "comandos/anexos.hpp"

#include <cstdio>

#include "app/janelas.hpp"
#include "arquivos/cofre.hpp"
#include "arquivos/nomes.hpp"
#include "banco/banco.hpp"
#include "banco/erros.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/json_paginas.hpp"
#include "comandos/respostas.hpp"

namespace zelt {

namespace {

// Gives a copy of the named header's value, or nothing when it is absent; the lookup is by exact
// key.
std::optional<std::string> cabecalho(const Requisicao& req, const char* nome) {
  auto it = req.cabecalhos.find(nome);
  if (it == req.cabecalhos.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Raw body with the headers "x-nome" and "x-tipo" (lower case in `cabecalhos`); no keyed arguments.
// The database lock is held for the whole store, disk work included.
Resposta cmd_arquivo_gravar(Contexto& c) {
  // The window is checked first, so a window without data access is refused before the body is
  // looked at.
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  // A call that carried keyed arguments instead of a raw body has no file to store.
  if (!c.req.corpo) return Resposta::falha(std::string("Envio de arquivo inválido."));
  std::string nome = texto_do_cabecalho(cabecalho(c.req, "x-nome"));
  std::string tipo_midia = texto_do_cabecalho(cabecalho(c.req, "x-tipo"));
  auto banco = banco_da_janela(c.estado, *tipo);
  if (!banco) return Resposta::falha(banco.erro());
  auto guarda = (*banco)->travar();
  // A failed lock ends the command before anything reaches the vault.
  if (!guarda) return Resposta::falha(guarda.erro());
  auto anexo = guardar_anexo(es_do_estado(c.estado), guarda->conexao(), c.estado.pasta_dados, nome, tipo_midia, *c.req.corpo);
  if (!anexo) return Resposta::falha(anexo.erro());
  return Resposta::sucesso_escrito(serializar_anexo_guardado(*anexo));
}

// Reads without the database: the vault file is verified against its id on every read.
Resposta cmd_arquivo_ler(Contexto& c) {
  std::string id = arg_texto(c.req, "id");
  auto tipo = exigir_janela_com_dados(c.estado, c.req.rotulo);
  if (!tipo) return Resposta::falha(tipo.erro());
  auto bytes = localizar_anexo(es_do_estado(c.estado), c.estado.pasta_dados, id);
  if (!bytes) {
    // Only the first 12 characters of the id reach the log, cut on a character boundary by
    // primeiros_caracteres.
    std::fprintf(stderr, "[anexos] leitura recusada (%s…): %s\n", primeiros_caracteres(id, 12).c_str(),
                 bytes.erro().c_str());
    return Resposta::falha(bytes.erro());
  }
  return Resposta::bytes(std::move(bytes).valor());
}

Resposta cmd_arquivos_listar(Contexto& c) {
  // Listing is narrower than reading: only the principal and importacao windows pass, and previa,
  // nova and outra get the no-access text.
  TipoJanela tipo = tipo_da_janela(c.req.rotulo);
  if (tipo != TipoJanela::principal && tipo != TipoJanela::importacao)
    return Resposta::falha(std::string(kSemAcessoADados));
  auto banco = banco_da_janela(c.estado, tipo);
  if (!banco) return Resposta::falha(banco.erro());
  // Members in the order id, nome, tipo, tamanho: written as ordered JSON text.
  auto lista = (*banco)->com_conexao([](sqlite::Conexao& con) -> Resultado<json_ordenado> {
    // coalesce turns a null tipo into an empty string so every item carries a text; rows come in
    // the order of criado.
    auto cmd = con.preparar("SELECT id, nome, coalesce(tipo,''), tamanho FROM arquivos ORDER BY criado");
    if (!cmd) return falha(erro_no_banco(cmd.erro()));
    json_ordenado itens = json_ordenado::array();
    for (;;) {
      auto passo = cmd->passo();
      if (!passo) return falha(erro_no_banco(passo.erro()));
      // passo gives false once the rows are exhausted; with no rows at all the reply is an empty
      // array.
      if (!*passo) break;
      json_ordenado item;
      item["id"] = cmd->texto(0);
      item["nome"] = cmd->texto(1);
      item["tipo"] = cmd->texto(2);
      item["tamanho"] = cmd->inteiro(3);
      itens.push_back(std::move(item));
    }
    return itens;
  });
  if (!lista) return Resposta::falha(lista.erro());
  return Resposta::sucesso_escrito(json_texto(*lista));
}

}  // namespace zelt
