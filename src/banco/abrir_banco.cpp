#include "banco/abrir_banco.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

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

namespace {

namespace fs = std::filesystem;

// SQLite's own files beside a database.
constexpr const char* kAoLado[] = {"-wal", "-shm", "-journal"};

// Size of a regular file; 0 when absent or unreadable as one.
std::uintmax_t tamanho(const std::string& caminho) {
  std::error_code ec;
  auto t = fs::file_size(caminho, ec);
  return ec ? 0 : t;
}

// Integrity and schema version of an existing database, before anything is written to it.
Status conferir(sqlite::Conexao& c, const ConferenciaDoConteudo& conteudo) {
  if (auto r = c.tempo_de_espera(5000); !r) return falha(erro_no_banco(r.erro()));
  if (conteudo)
    if (auto r = conteudo(c); !r) return r;
  auto integridade = integridade_do_arquivo(c);
  if (!integridade) return falha(integridade.erro());
  if (*integridade != "ok")
    return falha("O banco local falhou na conferência de integridade (" + *integridade +
                 "). Nada foi alterado. Restaure uma cópia de segurança.");
  auto versao = versao_do_esquema(c);
  if (!versao) return falha(versao.erro());
  if (*versao > VERSAO_ESQUEMA) return falha(texto_esquema_mais_novo(*versao));
  return {};
}

// The check of an existing, non-empty database that leaves its files as they are. With a log of
// content beside it (a WAL or a hot rollback journal) the check must see that log, and SQLite would
// replay it into the file and remove it: the database and its logs are copied into a side folder and
// the copy is checked. Otherwise the file is read immutable: no lock, no log, no -shm.
Status conferir_sem_tocar(const std::string& pasta, const std::string& caminho, const ConferenciaDoConteudo& conteudo) {
  const fs::path lado = fs::path(pasta) / PASTA_DA_CONFERENCIA;
  std::error_code ec;
  // What a check cut short left: copies of this same database, nothing of its own.
  fs::remove_all(lado, ec);
  if (ec) return falha(erro_de_arquivo(ec.message()));
  const bool com_registro = tamanho(caminho + "-wal") > 0 || tamanho(caminho + "-journal") > 0;
  if (!com_registro) {
    auto aberta = sqlite::Conexao::abrir(sqlite::uri_do_arquivo(caminho, "immutable=1"),
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!aberta) return falha("Não foi possível abrir o banco: " + aberta.erro());
    return conferir(*aberta, conteudo);
  }
  fs::create_directory(lado, ec);
  if (ec) return falha(erro_de_arquivo(ec.message()));
  auto limpar = [&] {
    std::error_code e;
    fs::remove_all(lado, e);
  };
  const fs::path copia = lado / ARQUIVO_BANCO;
  for (const char* s : {"", "-wal", "-journal"}) {
    const fs::path de = caminho + s;
    if (!fs::exists(de, ec) && !ec) continue;
    if (!ec) fs::copy_file(de, copia.string() + s, ec);
    if (ec) {
      limpar();
      return falha(erro_de_arquivo(ec.message()));
    }
  }
  Status r = [&]() -> Status {
    auto aberta = sqlite::Conexao::abrir(copia.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!aberta) return falha("Não foi possível abrir o banco: " + aberta.erro());
    return conferir(*aberta, conteudo);
  }();
  limpar();
  return r;
}

}  // namespace

bool pasta_sem_uso(const std::string& pasta) {
  const fs::path banco = fs::path(pasta) / ARQUIVO_BANCO;
  std::error_code ec;
  fs::recursive_directory_iterator it(pasta, ec), fim;
  if (ec) return ec == std::errc::no_such_file_or_directory;
  for (; it != fim; it.increment(ec)) {
    if (ec) return false;
    const fs::path& p = it->path();
    const bool pasta_ = it->is_directory(ec) && !it->is_symlink(ec);
    if (ec) return false;
    if (pasta_) continue;
    bool do_banco = p == banco;
    for (const char* s : kAoLado) do_banco = do_banco || p == fs::path(banco.string() + s);
    if (!do_banco || !it->is_regular_file(ec) || it->file_size(ec) != 0 || ec) return false;
  }
  return !ec;
}

Resultado<sqlite::Conexao> abrir_banco(const std::string& pasta, BancoNovo novo,
                                       const ConferenciaDoConteudo& conferir_conteudo) {
  const std::string caminho = pasta + "/" + ARQUIVO_BANCO;

  struct stat st {};
  const bool com_dados = ::stat(caminho.c_str(), &st) == 0 && st.st_size > 0;
  if (!com_dados && novo == BancoNovo::recusado) return falha(std::string(TEXTO_SEM_ARQUIVO));
  if (com_dados)
    if (auto r = conferir_sem_tocar(pasta, caminho, conferir_conteudo); !r) return falha(r.erro());

  // A file with content is opened read-write without create: it is never replaced by a new one.
  auto aberta = sqlite::abrir_duravel(com_dados ? sqlite::uri_do_arquivo(caminho, "mode=rw") : caminho);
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
