// The program's build-time configuration as one immutable value: identity, version, the pages'
// content security policy, the update settings, the shell's capability table and the page table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/recursos.hpp"
#include "comum/produto.hpp"

namespace zelt {

struct VersaoSemantica {
  unsigned maior = 0, menor = 0, correcao = 0;
};

struct ContextoApp {
  std::string nome_produto;
  std::string versao;
  VersaoSemantica versao_pacote;
  std::string identificador;
  std::vector<std::pair<std::string, std::string>> csp;  // directive → sources, in stored order
  std::vector<std::string> csp_nao_estender;
  std::vector<std::string> icones;
  std::vector<std::string> atualizacao_enderecos;
  std::string atualizacao_chave_publica;
  const RecursosEmbutidos* recursos = nullptr;

  // The Content-Security-Policy header of an HTML page of the table.
  std::string politica_da_pagina(std::string_view caminho) const;
};

// Parses "maior.menor.correcao"; throws std::invalid_argument on anything else.
VersaoSemantica ler_versao(std::string_view texto);

// Builds the context; runs once, on the context thread.
ContextoApp gerar_contexto(const RecursosEmbutidos& recursos);

// Whether a page may call the shell's own command "plugin:<grupo>|<comando>".
bool comando_do_shell_permitido(std::string_view rotulo, std::string_view comando, bool pagina_local);

}  // namespace zelt
