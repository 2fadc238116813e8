// A studio of one test for the safety-copy tests: its own folder, an open database behind the shared
// handle, and helpers to write documents and read what landed on disk.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "apoio/estudio_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "copias/hora.hpp"

namespace zelt::teste {

inline Instante instante(const char* rfc3339) {
  auto m = ler_rfc3339(rfc3339);
  if (!m) throw std::invalid_argument(rfc3339);
  return m->instante;
}

struct Estudio {
  PastaTemp pasta;
  std::shared_ptr<BancoZuduvaz> banco;

  Estudio() : banco(teste::banco_do_estudio(pasta.str())) {}

  std::string dados() const { return pasta.str(); }
  std::filesystem::path copias() const { return pasta / "copias"; }

  void gravar(const std::string& colecao, const std::string& id, const json& valor = json{{"n", 1}}) {
    auto g = banco->travar();
    ASSERT_TRUE(g);
    ASSERT_TRUE(gravar_documento(g->conexao(), colecao, id, valor));
  }
  void gravar_varios(int n, const std::string& colecao = "projetos") {
    for (int i = 0; i < n; ++i) gravar(colecao, "p" + std::to_string(i), json{{"i", i}});
  }
  std::int64_t consultar(const std::string& sql) {
    auto g = banco->travar();
    auto r = g->conexao().consultar_inteiro(sql);
    EXPECT_TRUE(r) << sql;
    return r ? *r : -1;
  }
  std::string consultar_texto(const std::string& sql) {
    auto g = banco->travar();
    auto r = g->conexao().consultar_texto(sql);
    EXPECT_TRUE(r) << sql;
    return r ? *r : "";
  }
  void executar(const std::string& sql) {
    auto g = banco->travar();
    auto r = g->conexao().executar(sql.c_str());
    ASSERT_TRUE(r) << sql << ": " << r.erro();
  }

  // Names in the copies folder (files and folders), the attachment subfolder left out.
  std::set<std::string> nomes_em_copias() const {
    std::set<std::string> s;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(copias(), ec)) {
      std::string n = e.path().filename().string();
      if (n != "arquivos") s.insert(n);
    }
    return s;
  }
};

}  // namespace zelt::teste
