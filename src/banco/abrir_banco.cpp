#include "banco/abrir_banco.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "banco/erros.hpp"
#include "banco/id_do_estudio.hpp"
#include "comum/bytes.hpp"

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

bool existe(const std::string& caminho) {
  struct stat st {};
  return ::lstat(caminho.c_str(), &st) == 0;
}

// What the system refused, when a failure comes from it rather than from the studio's files.
enum class DoSistema { nada, disco_cheio, somente_leitura, permissao };

DoSistema pelo_numero(int numero) {
  switch (numero) {
    case ENOSPC:
    case EDQUOT: return DoSistema::disco_cheio;
    case EROFS: return DoSistema::somente_leitura;
    case EACCES:
    case EPERM: return DoSistema::permissao;
    default: return DoSistema::nada;
  }
}

// The refusal of the latest failure on `c`: the library's code, else the system's error number.
DoSistema da_conexao(const sqlite::Conexao& c) {
  if (!c) return DoSistema::nada;
  const int codigo = sqlite3_extended_errcode(c.bruto());
  if ((codigo & 0xff) == SQLITE_FULL) return DoSistema::disco_cheio;
  if ((codigo & 0xff) == SQLITE_PERM) return DoSistema::permissao;
  return pelo_numero(sqlite3_system_errno(c.bruto()));
}

// Asks the system whether the folder and the database may be written: what it refuses, if anything,
// with its error number in `numero`.
DoSistema sondar(const std::string& pasta, const std::string& caminho, int* numero = nullptr) {
  int n = 0;
  if (::access(pasta.c_str(), R_OK | W_OK | X_OK) != 0)
    n = errno;
  else if (existe(caminho) && ::access(caminho.c_str(), R_OK | W_OK) != 0)
    n = errno;
  if (numero) *numero = n;
  return n ? pelo_numero(n) : DoSistema::nada;
}

std::uint64_t espaco_livre(const std::string& pasta) {
  struct statvfs v {};
  if (::statvfs(pasta.c_str(), &v) != 0) return 0;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

// The failure of kind `tipo` in Portuguese, the library's or the system's text after it.
std::string texto_do_sistema(DoSistema tipo, const std::string& pasta, std::string_view tecnico) {
  std::string t;
  switch (tipo) {
    case DoSistema::disco_cheio:
      t = std::string(TEXTO_DISCO_CHEIO) + ": para abrir o estúdio, o zelt.studio precisa de pelo menos " +
          texto_de_bytes(ESPACO_PARA_ABRIR) + " livre no disco da pasta do estúdio, e há " +
          texto_de_bytes(espaco_livre(pasta)) + " livres. Nada foi alterado.";
      break;
    case DoSistema::somente_leitura:
      t = std::string(TEXTO_SOMENTE_LEITURA) + ": o zelt.studio não pode gravar nela. Nada foi alterado.";
      break;
    case DoSistema::permissao:
      t = std::string(TEXTO_PERMISSAO) + " aos arquivos do estúdio. Nada foi alterado.";
      break;
    case DoSistema::nada: return std::string(tecnico);
  }
  return t + " Texto técnico: " + std::string(tecnico);
}

// `texto` named by what the system refused: from the library's code and error number on `c` when it
// says, else from asking the system about the folder.
std::string nomear(std::string texto, const sqlite::Conexao* c, const std::string& pasta, const std::string& caminho) {
  DoSistema tipo = c ? da_conexao(*c) : DoSistema::nada;
  // A write the disk had no room for, already named for a save: the opening says it its own way.
  if (tipo == DoSistema::nada && texto.starts_with(TEXTO_DISCO_CHEIO)) tipo = DoSistema::disco_cheio;
  if (tipo == DoSistema::nada) tipo = sondar(pasta, caminho);
  return tipo == DoSistema::nada ? texto : texto_do_sistema(tipo, pasta, tecnico_de(texto));
}

// A connection that must not move its log into the database when it closes.
void sem_checkpoint_ao_fechar(sqlite::Conexao& c) {
  sqlite3_db_config(c.bruto(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int persistir = 1;
  sqlite3_file_control(c.bruto(), "main", SQLITE_FCNTL_PERSIST_WAL, &persistir);
}

// Integrity, schema version and the caller's own check of an existing database, before anything is
// written to it.
Status conferir(sqlite::Conexao& c, const std::function<Status(sqlite::Conexao&)>& conferir_tambem) {
  if (auto r = c.tempo_de_espera(5000); !r) return falha(erro_no_banco(r.erro()));
  // The caller's check first: another studio's file or log is named as such, not by what its
  // integrity shows.
  if (conferir_tambem)
    if (auto r = conferir_tambem(c); !r) return r;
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

// The check of an existing, non-empty database that writes no file and needs no free space. Without a
// log of content the file is read immutable: no lock, no log, no shared index. A WAL with content must
// be seen by the check without being moved into the file: with its shared index beside it the file is
// read-only and the index is rebuilt in memory from the log (readonly_shm); with the log alone, the
// connection takes exclusive locking mode, whose index lives in memory. A hot rollback journal is
// checked the same way, read-only: SQLite refuses to roll it back there, and the refusal is the
// failure. The connection never checkpoints when it closes.
Status conferir_sem_tocar(const std::string& pasta, const std::string& caminho,
                          const std::function<Status(sqlite::Conexao&)>& conferir_tambem) {
  constexpr int kLer = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const bool com_wal = tamanho(caminho + "-wal") > 0;
  const bool com_journal = tamanho(caminho + "-journal") > 0;
  std::string uri;
  int flags = kLer;
  bool exclusivo = false;
  if (!com_wal && !com_journal) {
    uri = sqlite::uri_do_arquivo(caminho, "immutable=1");
  } else if (!com_wal || existe(caminho + "-shm")) {
    uri = sqlite::uri_do_arquivo(caminho, "mode=ro&readonly_shm=1");
  } else {
    // Read-write without create so that the exclusive lock can be taken; nothing is written.
    uri = sqlite::uri_do_arquivo(caminho, "mode=rw");
    flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    exclusivo = true;
  }
  if (::access(caminho.c_str(), R_OK) != 0)
    if (const int numero = errno; pelo_numero(numero) != DoSistema::nada)
      return falha(texto_do_sistema(pelo_numero(numero), pasta, std::strerror(numero)));
  auto aberta = sqlite::Conexao::abrir(uri, flags);
  if (!aberta) return falha(nomear("Não foi possível abrir o banco: " + aberta.erro(), nullptr, pasta, caminho));
  sqlite::Conexao& c = *aberta;
  sem_checkpoint_ao_fechar(c);
  if (exclusivo)
    if (auto r = c.executar("PRAGMA locking_mode=EXCLUSIVE"); !r)
      return falha(nomear(erro_no_banco(r.erro()), &c, pasta, caminho));
  auto r = conferir(c, conferir_tambem);
  if (!r) {
    // A failure of the system while reading is named as such; the file's own refusals are not.
    const DoSistema tipo = da_conexao(c);
    if (tipo != DoSistema::nada) return falha(texto_do_sistema(tipo, pasta, tecnico_de(r.erro())));
    // An exclusive lock the system refused on a file it gave read-only.
    if (const DoSistema recusa = exclusivo ? sondar(pasta, caminho) : DoSistema::nada; recusa != DoSistema::nada)
      return falha(texto_do_sistema(recusa, pasta, tecnico_de(r.erro())));
  }
  return r;
}

// The real open of an existing file (never created again) or of a new one. With a log and no room for
// its shared index (a full disk), the studio opens in exclusive locking mode, its index in memory: an
// index file made by the failed try is removed.
Resultado<sqlite::Conexao, sqlite::FalhaDeAbertura> abrir_de_fato(const std::string& caminho, bool com_dados) {
  const std::string alvo = com_dados ? sqlite::uri_do_arquivo(caminho, "mode=rw") : caminho;
  const bool havia_shm = existe(caminho + "-shm");
  auto aberta = sqlite::abrir_duravel(alvo);
  if (aberta || !com_dados || aberta.erro().etapa != sqlite::FalhaDeAbertura::Etapa::modo_wal) return aberta;
  if (!havia_shm) ::unlink((caminho + "-shm").c_str());
  return sqlite::abrir_duravel(alvo, [](sqlite::Conexao& c) { return c.executar("PRAGMA locking_mode=EXCLUSIVE"); });
}

}  // namespace

std::string tipo_da_falha(std::string_view texto) {
  if (texto == TEXTO_SEM_ARQUIVO) return "semArquivo";
  if (texto == TEXTO_BANCO_DE_OUTRO_ESTUDIO || texto == TEXTO_REGISTRO_DE_OUTRO_ESTUDIO) return "outroEstudio";
  if (texto.starts_with(TEXTO_DISCO_CHEIO)) return "discoCheio";
  if (texto.starts_with(TEXTO_SOMENTE_LEITURA)) return "somenteLeitura";
  if (texto.starts_with(TEXTO_PERMISSAO)) return "permissao";
  return "";
}

void fechar_sem_checkpoint(sqlite::Conexao& conexao) {
  if (conexao) sem_checkpoint_ao_fechar(conexao);
  conexao.fechar();
}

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
                                       const std::function<Status(sqlite::Conexao&)>& conferir_tambem) {
  const std::string caminho = pasta + "/" + ARQUIVO_BANCO;

  struct stat st {};
  const bool achou = ::stat(caminho.c_str(), &st) == 0;
  if (const int numero = achou ? 0 : errno; pelo_numero(numero) != DoSistema::nada)
    return falha(texto_do_sistema(pelo_numero(numero), pasta, std::strerror(numero)));
  const bool com_dados = achou && st.st_size > 0;
  if (!com_dados && novo == BancoNovo::recusado) return falha(std::string(TEXTO_SEM_ARQUIVO));
  if (com_dados)
    if (auto r = conferir_sem_tocar(pasta, caminho, conferir_tambem); !r) return falha(r.erro());
  // A folder or file the system will not let be written is named before anything is tried on it.
  int numero = 0;
  if (const DoSistema recusa = sondar(pasta, caminho, &numero); recusa != DoSistema::nada)
    return falha(texto_do_sistema(recusa, pasta, std::strerror(numero)));
  // What the previous way of checking left when it was cut short: copies of this same database.
  {
    std::error_code ec;
    fs::remove_all(fs::path(pasta) / ".conferencia-da-abertura", ec);
  }

  auto aberta = abrir_de_fato(caminho, com_dados);
  if (!aberta) {
    using Etapa = sqlite::FalhaDeAbertura::Etapa;
    const auto& f = aberta.erro();
    switch (f.etapa) {
      case Etapa::abrir: return falha(nomear("Não foi possível abrir o banco: " + f.texto, nullptr, pasta, caminho));
      case Etapa::verificacao: return falha(f.texto);
      case Etapa::modo_recusado: return falha("Não foi possível ligar o modo WAL (ficou: " + f.texto + ").");
      default: {
        // The open's own connection is gone: the system is asked, and a disk without the room an
        // opening needs is named.
        std::string t = nomear(erro_no_banco(f.texto), nullptr, pasta, caminho);
        if (tipo_da_falha(t).empty() && espaco_livre(pasta) < ESPACO_PARA_ABRIR)
          t = texto_do_sistema(DoSistema::disco_cheio, pasta, f.texto);
        return falha(t);
      }
    }
  }
  sqlite::Conexao c = std::move(aberta).valor();
  // Every refusal from here on closes without moving the log into the file.
  auto recusar = [&](std::string texto) {
    texto = nomear(std::move(texto), &c, pasta, caminho);
    fechar_sem_checkpoint(c);
    return falha(std::move(texto));
  };

  if (auto r = c.executar("PRAGMA foreign_keys=ON;"); !r) return recusar(erro_no_banco(r.erro()));

  auto versao = versao_do_esquema(c);
  if (!versao) return recusar(versao.erro());
  if (*versao > VERSAO_ESQUEMA) return recusar(texto_esquema_mais_novo(*versao));
  if (*versao < VERSAO_ESQUEMA) {
    if (auto r = criar_esquema(c); !r) return recusar(r.erro());
  }
  return c;
}

}  // namespace zelt
