#include "banco/abrir_banco.hpp"

#include <sys/stat.h>

#include "banco/erros.hpp"

namespace zelt {

namespace {

// Schema version 1, created in one transaction. No indexes besides the primary keys; every row
// change of documentos and arquivos raises contador_alteracoes by one, inside the same statement.
constexpr const char* ESQUEMA_V1 = R"sql(
CREATE TABLE documentos (
  colecao TEXT NOT NULL,
  id TEXT NOT NULL,
  dados TEXT NOT NULL CHECK (json_valid(dados)),
  versao INTEGER NOT NULL DEFAULT 1,
  criado TEXT NOT NULL,
  atualizado TEXT NOT NULL,
  PRIMARY KEY (colecao, id)
) WITHOUT ROWID;
CREATE TABLE arquivos (
  id TEXT PRIMARY KEY,
  nome TEXT NOT NULL,
  tipo TEXT,
  tamanho INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  caminho TEXT NOT NULL,
  criado TEXT NOT NULL
);
CREATE TABLE copias_banco (
  id INTEGER PRIMARY KEY,
  arquivo TEXT NOT NULL,
  pasta TEXT NOT NULL,
  motivo TEXT NOT NULL,
  criado TEXT NOT NULL,
  tamanho INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  contador INTEGER NOT NULL,
  documentos INTEGER NOT NULL,
  conferida INTEGER NOT NULL
);
CREATE TABLE estado (
  chave TEXT PRIMARY KEY,
  valor TEXT NOT NULL
);
INSERT INTO estado (chave, valor) VALUES ('contador_alteracoes', '0');
CREATE TRIGGER documentos_ins AFTER INSERT ON documentos BEGIN
  UPDATE estado SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'contador_alteracoes';
END;
CREATE TRIGGER documentos_upd AFTER UPDATE ON documentos BEGIN
  UPDATE estado SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'contador_alteracoes';
END;
CREATE TRIGGER documentos_del AFTER DELETE ON documentos BEGIN
  UPDATE estado SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'contador_alteracoes';
END;
CREATE TRIGGER arquivos_ins AFTER INSERT ON arquivos BEGIN
  UPDATE estado SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'contador_alteracoes';
END;
CREATE TRIGGER arquivos_upd AFTER UPDATE ON arquivos BEGIN
  UPDATE estado SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'contador_alteracoes';
END;
CREATE TRIGGER arquivos_del AFTER DELETE ON arquivos BEGIN
  UPDATE estado SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'contador_alteracoes';
END;
)sql";

Status criar_esquema(sqlite::Conexao& c) {
  auto t = sqlite::Transacao::iniciar(c, "BEGIN");
  if (!t) return falha(erro_no_banco(t.erro()));
  // The destructor of the transaction rolls back whatever part of the batch ran.
  if (auto r = c.executar(ESQUEMA_V1); !r) return falha(erro_no_banco(r.erro()));
  if (auto r = c.executar("PRAGMA user_version = 1"); !r) return falha(erro_no_banco(r.erro()));
  if (auto r = t->confirmar(); !r) return falha(erro_no_banco(r.erro()));
  return {};
}

}  // namespace

namespace {
std::string texto_esquema_mais_novo(std::int64_t versao) {
  return "Este banco é de uma versão mais nova do app (esquema " + std::to_string(versao) + "; este app conhece até " +
         std::to_string(VERSAO_ESQUEMA) + ").";
}
}  // namespace

Resultado<std::int64_t> versao_do_esquema(sqlite::Conexao& conexao) {
  auto v = conexao.consultar_inteiro("PRAGMA user_version");
  if (!v) return falha(erro_no_banco(v.erro()));
  return *v;
}

Resultado<std::string> integridade_do_arquivo(sqlite::Conexao& conexao) {
  auto antes = conexao.consultar_inteiro("PRAGMA ignore_check_constraints");
  if (!antes) return falha(erro_no_banco(antes.erro()));
  if (auto r = conexao.executar("PRAGMA ignore_check_constraints = ON"); !r) return falha(erro_no_banco(r.erro()));
  auto integridade = conexao.consultar_texto("PRAGMA integrity_check");
  // The connection's own setting comes back whatever the check answered.
  auto volta = conexao.executar(*antes ? "PRAGMA ignore_check_constraints = ON" : "PRAGMA ignore_check_constraints = OFF");
  if (!integridade) return falha(erro_no_banco(integridade.erro()));
  if (!volta) return falha(erro_no_banco(volta.erro()));
  return integridade;
}

Resultado<sqlite::Conexao> abrir_banco(const std::string& pasta) {
  const std::string caminho = pasta + "/" + ARQUIVO_BANCO;

  struct stat st {};
  const bool existia = ::stat(caminho.c_str(), &st) == 0;

  // Runs before WAL is switched on, so a damaged file or one of a newer version (whose header the
  // switch would rewrite) is refused without being touched.
  auto verificar = [&](sqlite::Conexao& c) -> Status {
    if (!existia) return {};
    auto integridade = integridade_do_arquivo(c);
    if (!integridade) return falha(integridade.erro());
    if (*integridade != "ok")
      return falha("O banco local falhou na conferência de integridade (" + *integridade +
                   "). Nada foi alterado. Restaure uma cópia de segurança.");
    auto versao = versao_do_esquema(c);
    if (!versao) return falha(versao.erro());
    if (*versao > VERSAO_ESQUEMA) return falha(texto_esquema_mais_novo(*versao));
    return {};
  };
  auto aberta = sqlite::abrir_duravel(caminho, verificar);
  if (!aberta) {
    using Etapa = sqlite::FalhaDeAbertura::Etapa;
    const auto& f = aberta.erro();
    switch (f.etapa) {
      case Etapa::abrir: return falha("Não foi possível abrir o banco: " + f.texto);
      case Etapa::verificacao: return falha(f.texto);
      case Etapa::modo_recusado: return falha("Não foi possível ligar o modo WAL (ficou: " + f.texto + ").");
      default: return falha(erro_no_banco(f.texto));
    }
  }
  sqlite::Conexao c = std::move(aberta).valor();

  if (auto r = c.executar("PRAGMA foreign_keys=ON;"); !r) return falha(erro_no_banco(r.erro()));

  auto versao = versao_do_esquema(c);
  if (!versao) return falha(versao.erro());
  if (*versao > VERSAO_ESQUEMA) return falha(texto_esquema_mais_novo(*versao));
  if (*versao < VERSAO_ESQUEMA) {
    if (auto r = criar_esquema(c); !r) return falha(r.erro());
  }
  return c;
}

}  // namespace zelt
