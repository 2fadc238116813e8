// The cloud commands as window "nova" calls them, against the local Google: a studio open in a
// temporary folder with a fake mount source, the process's Google access wired to the local Google,
// a memory keyring and a clock the test moves, and helpers to read the studio's transfer queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/estudio_apoio.hpp"
#include "apoio/shell_com_atencao.hpp"
#include "apoio/unidades_apoio.hpp"
#include "comandos/tabela.hpp"
#include "conta/chaveiro_com_cache.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/motor.hpp"
#include "nuvem/tokens.hpp"
#include "nuvem_apoio.hpp"

namespace zelt::teste {

namespace fs = std::filesystem;

inline void escrever(const fs::path& p, const std::string& conteudo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
}

inline std::string ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A reply's value, whether written as text or kept as a value.
inline json valor(const Resposta& r) { return r.json_escrito ? json::parse(*r.json_escrito) : r.valor; }

struct ComNuvem : ComGoogle {
  PastaTempUnidades pasta;
  FonteDeTeste fonte;
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellComAtencao> shell;
  std::string conta;  // the account id of the local Google's person
  std::shared_ptr<Es> es_do_teste = es_do_sistema();  // the engine's file seam; set before SetUp

  void SetUp() override {
    ContaGoogleFalsa pessoa;
    pessoa.foto = std::nullopt;  // no picture to fetch from outside
    google.usar_conta(pessoa);
    conta = "google-" + pessoa.permissao;
    ambiente = std::make_unique<AmbienteDeTeste>(es_do_teste, fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    servicos.google = acesso();
    servicos.nuvem.ocioso = std::chrono::milliseconds(50);
    servicos.nuvem.pausado = std::chrono::milliseconds(50);
    servicos.nuvem.pedaco_com_limite = std::size_t{256} << 10;
    estado = estado_com_estudio(pasta.str(), pasta.pasta("dados"), servicos);
    estado->pasta_base = base.str();
    shell = std::make_unique<ShellComAtencao>(tabela_de_comandos(), estado);
    (void)config();
  }

  void TearDown() override {
    // The engine's workers stop before the shell they tell goes.
    if (auto m = estado->estudio->motor_nuvem_aberto()) m->parar();
    shell.reset();
  }

  Resposta chamar(const std::string& nome, json args = json::object(), const std::string& janela = "nova") {
    return shell->chamar(janela, nome, std::move(args));
  }

  // The account connected through the command; its id.
  void conectar_conta() {
    Resposta r = chamar("nuvem_conectar");
    ASSERT_TRUE(r.ok) << r.valor.dump();
    ASSERT_EQ(valor(r)["id"], conta);
  }

  MotorNuvem& motor() {
    auto m = estado->estudio->motor_nuvem_aberto();
    if (!m) throw std::runtime_error("o motor não foi aberto");
    return *m;
  }

  // One text per transfer row, in id order, from the SQL expression `expr`.
  std::vector<std::string> linhas(const std::string& expr, const std::string& onde = "1") {
    std::vector<std::string> v;
    auto r = motor().fila().com_conexao([&](sqlite::Conexao& c) -> Status {
      auto q = c.preparar("SELECT " + expr + " FROM transferencias WHERE " + onde + " ORDER BY id");
      if (!q) return falha(q.erro());
      for (;;) {
        auto l = q->passo();
        if (!l) return falha(l.erro());
        if (!*l) break;
        v.push_back(q->texto(0));
      }
      return {};
    });
    EXPECT_TRUE(r) << (r ? "" : r.erro());
    return v;
  }
  void executar_sql(const std::string& sql) {
    auto r = motor().fila().com_conexao([&](sqlite::Conexao& c) { return c.executar(sql.c_str()); });
    ASSERT_TRUE(r) << r.erro();
  }
  // Waits until every transfer is in one of the final states.
  bool esperar_fim_das_transferencias(std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    return esperar_ate(
        [&] {
          for (const std::string& e : linhas("estado"))
            if (e != "concluida" && e != "erro" && e != "cancelada") return false;
          return true;
        },
        limite);
  }
  std::optional<std::string> tokens_guardados(const std::string& id) {
    auto r = chaveiro_com_cache.ler(kServicoNuvem, id);
    return r ? *r : std::nullopt;
  }
};

}  // namespace zelt::teste
