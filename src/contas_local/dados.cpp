/*
 * Keeps the local account service's state in one SQLite file: users, sessions with their access
 * and refresh tokens, e-mail codes and their links, PKCE authorisation codes, rate limits, studios
 * and profiles. DadosContas::abrir opens the file through the already open data folder and
 * upgrades its schema step by step. Methods that lock mu_ mostly wrap their statements in a BEGIN
 * IMMEDIATE transaction, so a read and the write it decides stay together; the methods here that
 * take no lock are only called from ones that hold it. Tokens, codes and links are stored as
 * SHA-256 hex, and the digits of live codes are also kept in memory in codigos_vivos_, so that a
 * repeated request can resend the same digits.
 */
#include "contas_local/dados.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "comum/sha256.hpp"
#include "conta/pkce.hpp"
#include "contas_local/limites.hpp"

namespace zelt::contas_local {

namespace {

// 300 seconds from emitir_codigo_pkce; after that, trocar_codigo_pkce refuses the code and
// remover_antigos deletes it.
constexpr std::uint64_t kValidadePkce = 300;  // authorisation codes of a link

// The first form of the file, as the service created it before it had limits; abrir brings it to
// the current form with kMigracoes.
constexpr const char* kEsquema = R"(
CREATE TABLE IF NOT EXISTS usuarios (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  senha TEXT NOT NULL,
  metadados TEXT NOT NULL CHECK (json_valid(metadados)),
  confirmado_em INTEGER,
  criado_em INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessoes (
  id TEXT PRIMARY KEY,
  usuario_id TEXT NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
  criada_em INTEGER NOT NULL,
  encerrada INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tokens_acesso (
  hash TEXT PRIMARY KEY,
  sessao_id TEXT NOT NULL REFERENCES sessoes(id) ON DELETE CASCADE,
  expira INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens_renovacao (
  hash TEXT PRIMARY KEY,
  sessao_id TEXT NOT NULL REFERENCES sessoes(id) ON DELETE CASCADE,
  usado INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS codigos_pkce (
  hash TEXT PRIMARY KEY,
  usuario_id TEXT NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
  desafio TEXT NOT NULL,
  expira INTEGER NOT NULL,
  usado INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  dono TEXT NOT NULL UNIQUE REFERENCES usuarios(id) ON DELETE CASCADE,
  nome_zuduvaz TEXT NOT NULL,
  responsavel TEXT NOT NULL,
  atividade TEXT NOT NULL,
  pais TEXT NOT NULL,
  moeda TEXT NOT NULL,
  fuso TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'ativo',
  criado INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS identidades_google (
  sub TEXT PRIMARY KEY,
  usuario_id TEXT NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS perfis (
  usuario_id TEXT PRIMARY KEY REFERENCES usuarios(id) ON DELETE CASCADE,
  nome TEXT,
  foto TEXT
);
)";

// Each step brings the file from user_version i to i + 1, in one transaction.
constexpr const char* kMigracoes[] = {
    // E-mail codes apart from their links (one code, a link per request), the limits, the session a
    // refresh token was rotated into, and the indexes of what is looked up or removed by time. Codes
    // and links of the first form are dropped: whoever waits for one asks again.
    R"(
DROP TABLE IF EXISTS mensagens;
CREATE TABLE codigos_email (
  id INTEGER PRIMARY KEY,
  usuario_id TEXT NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
  tipo TEXT NOT NULL CHECK (tipo IN ('signup', 'recovery')),
  codigo_hash TEXT NOT NULL,
  expira INTEGER NOT NULL,
  tentativas INTEGER NOT NULL DEFAULT 0,
  usado INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX codigos_email_do_usuario ON codigos_email (usuario_id, tipo, id);
CREATE INDEX codigos_email_por_validade ON codigos_email (expira);
CREATE TABLE links_email (
  hash TEXT PRIMARY KEY,
  codigo_id INTEGER NOT NULL REFERENCES codigos_email(id) ON DELETE CASCADE,
  desafio TEXT,
  retorno TEXT
);
CREATE INDEX links_email_do_codigo ON links_email (codigo_id);
CREATE TABLE limites (
  acao TEXT NOT NULL,
  chave TEXT NOT NULL,
  contagem INTEGER NOT NULL,
  desde INTEGER NOT NULL,
  bloqueado_ate INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (acao, chave)
) WITHOUT ROWID;
CREATE INDEX limites_por_idade ON limites (desde);
ALTER TABLE tokens_renovacao ADD COLUMN usado_em INTEGER;
ALTER TABLE tokens_renovacao ADD COLUMN sucessor BLOB;
CREATE INDEX tokens_renovacao_da_sessao ON tokens_renovacao (sessao_id);
CREATE INDEX tokens_acesso_da_sessao ON tokens_acesso (sessao_id);
CREATE INDEX tokens_acesso_por_validade ON tokens_acesso (expira);
CREATE INDEX sessoes_do_usuario ON sessoes (usuario_id);
CREATE INDEX codigos_pkce_por_validade ON codigos_pkce (expira);
)",
    // A sign-up's code carries that sign-up's password hash and data, which the account takes when
    // the code or one of its links confirms it. Codes of the earlier form carry none: confirming by
    // one keeps the account's own.
    R"(
ALTER TABLE codigos_email ADD COLUMN senha TEXT;
ALTER TABLE codigos_email ADD COLUMN metadados TEXT;
)",
    // The sign-ups an unconfirmed account has had. With more than one, whoever proves the mailbox
    // takes no sign-up's password. An older file counts the sign-ups its live codes carry.
    R"(
ALTER TABLE usuarios ADD COLUMN cadastros INTEGER NOT NULL DEFAULT 1;
UPDATE usuarios SET cadastros = max(1, (SELECT count(*) FROM codigos_email c
  WHERE c.usuario_id = usuarios.id AND c.tipo = 'signup' AND c.usado = 0 AND c.senha IS NOT NULL))
  WHERE confirmado_em IS NULL;
)",
    // The count above missed the sign-ups whose codes were spent by wrong tries, expired or removed,
    // and a file from before it cannot tell them at all: every address unconfirmed now counts as signed
    // up more than once, and none of its codes carries a password. Whoever proves it chooses one.
    R"(
UPDATE usuarios SET cadastros = max(cadastros, 2) WHERE confirmado_em IS NULL;
UPDATE codigos_email SET senha = NULL, metadados = NULL
  WHERE tipo = 'signup' AND usuario_id IN (SELECT id FROM usuarios WHERE confirmado_em IS NULL);
)",
    // An authorisation code that a link issued names the link's e-mail code, spent only when the code
    // is exchanged. A code of an earlier file names none: its link had spent the e-mail code already.
    R"(
ALTER TABLE codigos_pkce ADD COLUMN codigo_email_id INTEGER REFERENCES codigos_email(id) ON DELETE CASCADE;
CREATE INDEX codigos_pkce_do_codigo_email ON codigos_pkce (codigo_email_id);
)",
};

std::string erro_db(const std::string& e) { return "banco de contas: " + e; }

using Falhou = std::variant<Recusa, Espera, std::string>;
// recusa carries a refusal the caller reports to the user as such; erro carries a database failure
// and adds the "banco de contas: " prefix.
Falha<Falhou> recusa(Recusa r) { return Falha<Falhou>{r}; }
Falha<Falhou> erro(const std::string& e) { return Falha<Falhou>{erro_db(e)}; }

// Values bound in order from ?1.
void ligar_um(sqlite::Comando& q, int i, const std::string& v) { q.ligar(i, v); }
void ligar_um(sqlite::Comando& q, int i, std::int64_t v) { q.ligar(i, v); }
// Unsigned times and counts are bound as SQLite's signed 64-bit integers; values up to 2^63 − 1
// keep their value.
void ligar_um(sqlite::Comando& q, int i, std::uint64_t v) { q.ligar(i, static_cast<std::int64_t>(v)); }
// An empty optional binds SQL NULL, which is how a code with no sign-up or a profile with no name
// is stored.
void ligar_um(sqlite::Comando& q, int i, const std::optional<std::string>& v) {
  if (v) q.ligar(i, *v);
  else q.ligar_nulo(i);
}
// Ends the recursion: with no values left, nothing more is bound.
void ligar_em(sqlite::Comando&, int) {}
template <class V, class... R>
void ligar_em(sqlite::Comando& q, int i, const V& v, const R&... r) {
  ligar_um(q, i, v);
  // Each value goes to the next index, so consulta(db, sql, a, b) binds a to ?1 and b to ?2; every
  // SQL text here numbers its parameters in the order its caller passes them.
  ligar_em(q, i + 1, r...);
}

// A statement prepared with its values bound, to be stepped.
template <class... V>
Resultado<sqlite::Comando> consulta(sqlite::Conexao& db, const std::string& sql, const V&... v) {
  auto q = db.preparar(sql);
  if (!q) return falha(erro_db(q.erro()));
  // A failed preparation already carries the database prefix, so callers pass this result's error
  // on as it is.
  ligar_em(*q, 1, v...);
  return std::move(*q);
}

// A statement that returns no row.
template <class... V>
Status executar(sqlite::Conexao& db, const std::string& sql, const V&... v) {
  auto q = consulta(db, sql, v...);
  if (!q) return falha(q.erro());
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  return {};
}

// The first row of a statement: true when there is one.
Resultado<bool> primeira(sqlite::Comando& q) {
  // passo advances one row; false means the statement finished without one, which is not an error.
  auto l = q.passo();
  if (!l) return falha(erro_db(l.erro()));
  return *l;
}

// The profile name a sign-up's data carries.
std::optional<std::string> nome_de(const json& metadados) {
  // A missing or non-text nome gives nothing, which the binders store as NULL in perfis.nome.
  auto n = metadados.find("nome");
  if (n == metadados.end() || !n->is_string()) return std::nullopt;
  return n->get<std::string>();
}

// randombytes_uniform(900000) gives 0 to 899999, so the code runs from 100000 to 999999 and always
// has six digits with no leading zero.
std::string seis_digitos() { return std::to_string(100000 + randombytes_uniform(900000)); }

bool iguais(const std::string& a, const std::string& b) {
  // When lengths match, sodium_memcmp takes the same time whatever the content; every use here
  // compares SHA-256 hex strings, whose length is fixed.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Reads a user row whose columns are id, email, metadados, confirmado_em, criado_em.
Usuario usuario_da_linha(const sqlite::Comando& q) {
  Usuario u;
  u.id = q.texto(0);
  u.email = q.texto(1);
  // With exceptions off, parse gives a discarded value on bad JSON, and that value is not an
  // object, so a malformed or non-object metadados column reads as {}.
  u.metadados = json::parse(q.texto(2), nullptr, false);
  if (!u.metadados.is_object()) u.metadados = json::object();
  // A NULL confirmado_em leaves the optional empty, which marks the account as unconfirmed
  // everywhere else.
  if (!q.nulo(3)) u.confirmado_em = static_cast<std::uint64_t>(q.inteiro(3));
  u.criado_em = static_cast<std::uint64_t>(q.inteiro(4));
  return u;
}

// The session a refresh token was rotated into, sealed with a key only that token gives: the
// database alone never yields a usable token.
struct Sucessor {
  // The new pair in clear, exactly as the client received it at the rotation; in the database they
  // exist only inside the seal.
  std::string acesso, renovacao;
  std::uint64_t expira = 0;  // Unix seconds
};

// The key is a BLAKE2b hash of the refresh token, keyed with the fixed context string; the table
// keeps only the token's SHA-256, from which this key cannot be computed.
void chave_do_sucessor(const std::string& renovacao, unsigned char (&chave)[crypto_secretbox_KEYBYTES]) {
  static constexpr char kContexto[] = "zelt-contas-local sucessor";
  crypto_generichash(chave, sizeof chave, reinterpret_cast<const unsigned char*>(renovacao.data()), renovacao.size(),
                     reinterpret_cast<const unsigned char*>(kContexto), sizeof kContexto - 1);
}

// Layout: a random nonce, then the MAC and ciphertext of "acesso\nrenovacao\nexpira". The nonce is
// stored in front so that abrir_selo can read it back.
std::vector<std::uint8_t> selar(const std::string& renovacao, const Sucessor& s) {
  std::string claro = s.acesso + "\n" + s.renovacao + "\n" + std::to_string(s.expira);
  unsigned char chave[crypto_secretbox_KEYBYTES];
  chave_do_sucessor(renovacao, chave);
  // E.g. 100 bytes of clear text give 24 + 16 + 100 = 140 bytes with libsodium's secretbox sizes.
  std::vector<std::uint8_t> r(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + claro.size());
  randombytes_buf(r.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(r.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(claro.data()),
                        claro.size(), r.data(), chave);
  // The derived key is wiped from the stack once it has been used.
  sodium_memzero(chave, sizeof chave);
  return r;
}

// Each failure gives nothing: input shorter than nonce plus MAC, a failed authentication (a wrong
// token or altered bytes), fewer than two newlines, or an expiry that does not parse as a number.
std::optional<Sucessor> abrir_selo(const std::string& renovacao, const std::vector<std::uint8_t>& selado) {
  if (selado.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  unsigned char chave[crypto_secretbox_KEYBYTES];
  chave_do_sucessor(renovacao, chave);
  std::string claro(selado.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(claro.data()), selado.data() + crypto_secretbox_NONCEBYTES,
                                      selado.size() - crypto_secretbox_NONCEBYTES, selado.data(), chave);
  sodium_memzero(chave, sizeof chave);
  if (rc != 0) return std::nullopt;
  // a is the first newline and b the second; when there is no first one, b stays npos and the next
  // check refuses.
  std::size_t a = claro.find('\n'), b = a == std::string::npos ? a : claro.find('\n', a + 1);
  if (b == std::string::npos) return std::nullopt;
  // E.g. "A\nR\n1700" gives acesso "A", renovacao "R" and, below, expira 1700.
  Sucessor s{claro.substr(0, a), claro.substr(a + 1, b - a - 1), 0};
  try {
    // stoull throws on text that does not start with a number; the catch turns that into a refused
    // seal.
    s.expira = std::stoull(claro.substr(b + 1));
  } catch (...) {
    return std::nullopt;
  }
  return s;
}

// The limits of each action, by key kind ("e:" the e-mail address, "c:" the client address).
struct Limites {
  LimiteDeTentativas endereco, cliente;
};
// Only "senha" and "codigo" have attempt limits; tentativas_agora and devolver report any other
// action as a database error.
std::optional<Limites> limites_de(const std::string& acao) {
  if (acao == "senha") return Limites{kSenhasPorEndereco, kSenhasPorCliente};
  if (acao == "codigo") return Limites{kCodigosPorEndereco, kCodigosPorCliente};
  return std::nullopt;
}

std::uint64_t espera_depois(const LimiteDeTentativas& l, std::uint64_t tentativas) {
  // Called only with tentativas ≥ l.livres, as tentar and devolver check first. Doublings stop at
  // 20. E.g. with livres 5 and espera_inicial 30, seven attempts give 30 << 2 = 120, unless
  // espera_maxima is lower.
  std::uint64_t dobras = std::min<std::uint64_t>(tentativas - l.livres, 20);
  return std::min(l.espera_inicial << dobras, l.espera_maxima);
}

// The SQL of a row filter: the caller's own column and the (already checked) equalities.
std::string onde(const std::string& coluna_dono, const std::vector<std::pair<std::string, std::string>>& filtros) {
  // The owner's column is always ?1 and filter k is ?(k + 2), matching ligar_filtros. E.g.
  // coluna_dono "dono" with filters {{"id", x}} gives " WHERE dono = ?1 AND id = ?2".
  std::string w = " WHERE " + coluna_dono + " = ?1";
  for (std::size_t i = 0; i < filtros.size(); ++i) w += " AND " + filtros[i].first + " = ?" + std::to_string(i + 2);
  return w;
}

void ligar_filtros(sqlite::Comando& q, const std::vector<std::pair<std::string, std::string>>& filtros) {
  // Filter values are bound from ?2 on, in the order onde numbered them; the caller binds ?1
  // itself.
  for (std::size_t i = 0; i < filtros.size(); ++i) q.ligar(static_cast<int>(i + 2), filtros[i].second);
}

// Rows of a SELECT as objects with the given columns, texts or null.
Resultado<json> linhas(sqlite::Comando& q, const std::vector<std::string>& colunas) {
  // Every column is read as text unless it is NULL, so integers come back as their decimal text;
  // colunas must list the names in the SELECT's own order.
  json r = json::array();
  for (;;) {
    auto l = q.passo();
    if (!l) return falha(erro_db(l.erro()));
    if (!*l) break;
    json o = json::object();
    for (std::size_t i = 0; i < colunas.size(); ++i)
      o[colunas[i]] = q.nulo(static_cast<int>(i)) ? json(nullptr) : json(q.texto(static_cast<int>(i)));
    r.push_back(std::move(o));
  }
  return r;
}

std::string lista_de_colunas(const std::vector<std::string>& colunas) {
  std::string s;
  // E.g. {"id", "nome"} gives "id, nome"; an empty list gives an empty string.
  for (auto& c : colunas) s += (s.empty() ? "" : ", ") + c;
  return s;
}

}  // namespace

// 32 random bytes, base64url-encoded; used for access and refresh tokens, e-mail links and
// authorisation codes.
std::string token_aleatorio() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return base64url(b, sizeof b);
}

// A version 4 UUID: byte 6 gets 4 in its high nibble and byte 8 gets the variant bits 10. Hyphens
// before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form.
std::string uuid_aleatorio() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 0x0f];
  }
  return s;
}

// Lower-case hex of the SHA-256 digest, which is what the tables store in place of tokens, codes
// and links.
std::string sha256_hex(const std::string& t) { return hex_minusculo(sha256(t)); }

namespace {

// SQLite's own "unix" files, but for the names: the unix one resolves every link in a database's name
// into a path of text (/proc/self/fd/N into the folder's path as it reads then), and opens the database
// and its journals (-wal, -shm, -journal) by that path, each open looking the folder up again. This one
// takes the name as given, so that a name through /proc/self/fd/N reaches the open folder itself
// every time: a swap of a name on the folder's path changes nothing the connection opens.
constexpr const char* kVfsDaPastaAberta = "zelt-pasta-aberta";

// xFullPathname of the copied VFS: it copies the name with its terminating NUL instead of
// resolving it. A relative name, or one that does not fit in n bytes, makes the open fail with
// SQLITE_CANTOPEN.
int nome_como_dado(sqlite3_vfs*, const char* nome, int n, char* saida) {
  const std::size_t t = std::strlen(nome);
  if (nome[0] != '/' || t + 1 > static_cast<std::size_t>(n)) return SQLITE_CANTOPEN;
  std::memcpy(saida, nome, t + 1);
  return SQLITE_OK;
}

bool registrar_vfs_da_pasta_aberta() {
  static sqlite3_vfs vfs;
  // The copy is static because SQLite keeps the pointer once it is registered. The lambda runs
  // once, so later calls only return the first result. It is registered with makeDflt 0, so only
  // URIs that name it through vfs= use it.
  static const bool registrado = [] {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    if (unix == nullptr) return false;
    vfs = *unix;
    vfs.zName = kVfsDaPastaAberta;
    vfs.pNext = nullptr;
    vfs.xFullPathname = nome_como_dado;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  return registrado;
}

}  // namespace

// Order of steps: register the VFS, open through a /proc/self/fd path so that the descriptor
// pasta, not a path, names the folder, set the busy wait, switch to WAL, turn on full sync and
// foreign keys, create the first-form tables, and then apply every migration from the file's
// user_version on.
Resultado<std::unique_ptr<DadosContas>> DadosContas::abrir(int pasta, const std::string& nome, std::function<std::uint64_t()> relogio,
                                                           std::uint64_t validade_acesso) {
  if (!registrar_vfs_da_pasta_aberta()) return falha(erro_db("o SQLite não aceitou o acesso pela pasta aberta"));
  // E.g. pasta 7 and nome "contas.sqlite" give
  // file:/proc/self/fd/7/contas.sqlite?vfs=zelt-pasta-aberta.
  const std::string uri = "file:/proc/self/fd/" + std::to_string(pasta) + "/" + nome + "?vfs=" + kVfsDaPastaAberta;
  // SQLITE_OPEN_NOFOLLOW refuses a database name that is a symbolic link; SQLITE_OPEN_URI makes
  // SQLite read the vfs= parameter.
  auto c = sqlite::Conexao::abrir(uri, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW |
                                           SQLITE_OPEN_URI);
  if (!c) return falha(erro_db(c.erro()));
  if (auto t = c->tempo_de_espera(5000); !t) return falha(erro_db(t.erro()));
  auto modo = c->consultar_texto("PRAGMA journal_mode=WAL");
  if (!modo) return falha(erro_db(modo.erro()));
  if (*modo != "wal") return falha(erro_db("o modo WAL não foi aceito (ficou: " + *modo + ")"));
  if (auto r = c->executar("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"); !r) return falha(erro_db(r.erro()));
  // On an existing file every CREATE ... IF NOT EXISTS does nothing; a new file gets the first
  // form at user_version 0, which the loop then migrates.
  if (auto r = c->executar(kEsquema); !r) return falha(erro_db(r.erro()));
  auto versao = c->consultar_inteiro("PRAGMA user_version");
  if (!versao) return falha(erro_db(versao.erro()));
  // A negative user_version counts as 0, and a file at or past the last step runs nothing. E.g.
  // version 2 runs kMigracoes[2], [3] and [4] and ends at 5.
  for (auto v = static_cast<std::size_t>(std::max<std::int64_t>(*versao, 0)); v < std::size(kMigracoes); ++v) {
    // Each step and its new version number are committed together by confirmar, so the file moves
    // one whole version at a time.
    auto t = sqlite::Transacao::iniciar(*c, "BEGIN IMMEDIATE");
    if (!t) return falha(erro_db(t.erro()));
    if (auto r = c->executar(kMigracoes[v]); !r) return falha(erro_db(r.erro()));
    std::string versao_nova = "PRAGMA user_version = " + std::to_string(v + 1);
    if (auto r = c->executar(versao_nova.c_str()); !r) return falha(erro_db(r.erro()));
    if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  }
  return std::unique_ptr<DadosContas>(new DadosContas(std::move(*c), std::move(relogio), validade_acesso));
}

// coluna is pasted into the SQL, and the calls here pass only the literals "email" and "id"; the
// value is bound. email is UNIQUE and id the key, so at most one row matches, and none gives an
// empty optional.
Resultado<std::optional<Usuario>> DadosContas::usuario_onde(const char* coluna, const std::string& valor) {
  auto q = consulta(db_, std::string("SELECT id, email, metadados, confirmado_em, criado_em FROM usuarios WHERE ") + coluna + " = ?1",
                    valor);
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  if (!*l) return std::optional<Usuario>{};
  return std::optional<Usuario>{usuario_da_linha(*q)};
}

Resultado<std::optional<Usuario>> DadosContas::usuario_por_email(const std::string& email) {
  std::lock_guard lk(mu_);
  return usuario_onde("email", email);
}

Resultado<std::optional<Usuario>> DadosContas::usuario_por_id(const std::string& id) {
  std::lock_guard lk(mu_);
  return usuario_onde("id", id);
}

// An account whose password was cleared returns an empty hash here; tem_senha reports that case as
// no password.
Resultado<std::optional<std::string>> DadosContas::hash_da_senha(const std::string& usuario_id) {
  std::lock_guard lk(mu_);
  auto q = consulta(db_, "SELECT senha FROM usuarios WHERE id = ?1", usuario_id);
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  if (!*l) return std::optional<std::string>{};
  return std::optional<std::string>{q->texto(0)};
}

// Runs inside a caller's lock and transaction. It writes the user row and a profile row holding
// the metadata's nome. An address already present fails on the UNIQUE email column as a database
// error.
Resultado<Usuario> DadosContas::inserir_usuario(const std::string& email, const std::string& hash, const json& metadados,
                                                bool confirmado) {
  Usuario u;
  u.id = uuid_aleatorio();
  u.email = email;
  u.metadados = metadados;
  u.criado_em = agora();
  if (confirmado) u.confirmado_em = u.criado_em;
  auto q = db_.preparar("INSERT INTO usuarios (id, email, senha, metadados, confirmado_em, criado_em) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, u.id).ligar(2, email).ligar(3, hash).ligar(4, metadados.dump()).ligar(6, static_cast<std::int64_t>(u.criado_em));
  // A confirmed user gets the same second for confirmado_em as for criado_em.
  if (confirmado) q->ligar(5, static_cast<std::int64_t>(u.criado_em));
  else q->ligar_nulo(5);
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  auto p = db_.preparar("INSERT INTO perfis (usuario_id, nome, foto) VALUES (?1, ?2, NULL)");
  if (!p) return falha(erro_db(p.erro()));
  p->ligar(1, u.id);
  if (auto n = nome_de(metadados)) p->ligar(2, *n);
  else p->ligar_nulo(2);
  if (auto r = p->executar(); !r) return falha(erro_db(r.erro()));
  return u;
}

// One transaction covers three cases: a sub already linked returns its user unchanged; an address
// that has a user gets the sub linked to it, and is confirmed with this hash when it was
// unconfirmed; a new address gets a new confirmed user. metadados is only used for a new user, and
// a confirmed account keeps its own password.
Resultado<std::string> DadosContas::usuario_do_google(const std::string& sub, const std::string& email, const json& metadados,
                                                      const std::string& hash) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto ligada = db_.preparar("SELECT usuario_id FROM identidades_google WHERE sub = ?1");
  if (!ligada) return falha(erro_db(ligada.erro()));
  ligada->ligar(1, sub);
  auto l = ligada->passo();
  if (!l) return falha(erro_db(l.erro()));
  // Nothing was written on this path, so the transaction is left without confirmar.
  if (*l) return ligada->texto(0);

  std::string id;
  auto existente = db_.preparar("SELECT id, confirmado_em IS NULL FROM usuarios WHERE email = ?1");
  if (!existente) return falha(erro_db(existente.erro()));
  existente->ligar(1, email);
  auto e = existente->passo();
  if (!e) return falha(erro_db(e.erro()));
  if (*e) {
    id = existente->texto(0);
    // Column 1 is "confirmado_em IS NULL": 1 when the address was never proved.
    if (existente->inteiro(1) != 0) {
      // Whoever signed up with this address never proved it: the password they chose goes.
      auto c = db_.preparar("UPDATE usuarios SET senha = ?2, confirmado_em = ?3 WHERE id = ?1");
      if (!c) return falha(erro_db(c.erro()));
      c->ligar(1, id).ligar(2, hash).ligar(3, static_cast<std::int64_t>(agora()));
      if (auto r = c->executar(); !r) return falha(erro_db(r.erro()));
    }
  } else {
    auto u = inserir_usuario(email, hash, metadados, true);
    if (!u) return falha(u.erro());
    id = u->id;
  }
  auto ligar = db_.preparar("INSERT INTO identidades_google (sub, usuario_id) VALUES (?1, ?2)");
  if (!ligar) return falha(erro_db(ligar.erro()));
  ligar->ligar(1, sub).ligar(2, id);
  if (auto r = ligar->executar(); !r) return falha(erro_db(r.erro()));
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return id;
}

// An access token that is unknown, expired or of an ended session gives nothing and changes
// nothing. Otherwise the hash is set and every other session of the user ends, while the caller's
// own session stays open.
Resultado<std::optional<std::string>> DadosContas::trocar_senha(const std::string& acesso, const std::string& hash) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto dono = sessao_do_acesso(acesso);
  if (!dono) return falha(dono.erro());
  if (!*dono) return std::optional<std::string>{};
  auto [sessao, usuario] = **dono;
  if (auto r = executar(db_, "UPDATE usuarios SET senha = ?2 WHERE id = ?1", usuario, hash); !r) return falha(r.erro());
  if (auto r = encerrar_sessoes(usuario, sessao); !r) return falha(r.erro());
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return std::optional<std::string>{usuario};
}

// menos is the session to keep; "" keeps none, since session ids are UUIDs. Refresh tokens are
// left in place: renovar refuses them once their session is ended.
Status DadosContas::encerrar_sessoes(const std::string& usuario_id, const std::string& menos) {
  if (auto r = executar(db_, "UPDATE sessoes SET encerrada = 1 WHERE usuario_id = ?1 AND id <> ?2 AND encerrada = 0", usuario_id,
                        menos);
      !r)
    return r;
  // Access tokens of sessions that were already ended are deleted too, since the subquery does not
  // look at encerrada.
  return executar(db_,
                  "DELETE FROM tokens_acesso WHERE sessao_id IN (SELECT id FROM sessoes WHERE usuario_id = ?1 AND id <> ?2)",
                  usuario_id, menos);
}

// The third field of Tokens is the lifetime in seconds, validade_, not a time; the stored expiry
// is now plus that lifetime. Only hashes are stored, and the clear tokens go back to the caller.
Resultado<Tokens> DadosContas::emitir_tokens(const std::string& sessao_id) {
  Tokens t{token_aleatorio(), token_aleatorio(), validade_};
  if (auto r = executar(db_, "INSERT INTO tokens_acesso (hash, sessao_id, expira) VALUES (?1, ?2, ?3)", sha256_hex(t.acesso),
                        sessao_id, agora() + validade_);
      !r)
    return falha(r.erro());
  if (auto r = executar(db_, "INSERT INTO tokens_renovacao (hash, sessao_id) VALUES (?1, ?2)", sha256_hex(t.renovacao), sessao_id);
      !r)
    return falha(r.erro());
  // Access tokens that expired are of no use to anyone.
  if (auto r = executar(db_, "DELETE FROM tokens_acesso WHERE expira <= ?1", agora()); !r) return falha(r.erro());
  return t;
}

// No lock or transaction of its own: abrir_sessao and usar_codigo provide both.
Resultado<Tokens> DadosContas::nova_sessao(const std::string& usuario_id) {
  std::string id = uuid_aleatorio();
  if (auto r = executar(db_, "INSERT INTO sessoes (id, usuario_id, criada_em) VALUES (?1, ?2, ?3)", id, usuario_id, agora()); !r)
    return falha(r.erro());
  return emitir_tokens(id);
}

Resultado<Tokens> DadosContas::abrir_sessao(const std::string& usuario_id) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto tokens = nova_sessao(usuario_id);
  if (!tokens) return tokens;
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return tokens;
}

// For a known refresh token of a live session there are three outcomes. An unused token rotates: a
// new pair is issued, and the old row is marked used with its time and the sealed successor. A
// used token, within kGracaDaRenovacao seconds, gets the same successor pair again while that pair
// is live and its refresh token unused. Any other reuse ends the whole session and returns
// ja_usado.
ResultadoDados<std::pair<Tokens, std::string>> DadosContas::renovar(const std::string& renovacao) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  auto q = consulta(db_,
                    "SELECT r.usado, r.usado_em, r.sucessor, s.id, s.usuario_id, s.encerrada FROM tokens_renovacao r "
                    "JOIN sessoes s ON s.id = r.sessao_id WHERE r.hash = ?1",
                    sha256_hex(renovacao));
  // Errors from consulta and primeira already carry the database prefix, so they are passed on as
  // they are rather than through erro, which would add it again.
  if (!q) return Falha<Falhou>{q.erro()};
  auto l = primeira(*q);
  if (!l) return Falha<Falhou>{l.erro()};
  if (!*l) return recusa(Recusa::nao_encontrado);
  bool usado = q->inteiro(0) != 0;
  std::optional<std::uint64_t> usado_em;
  if (!q->nulo(1)) usado_em = static_cast<std::uint64_t>(q->inteiro(1));
  // A NULL sucessor reads as empty, which abrir_selo refuses by its size check.
  std::vector<std::uint8_t> selado = q->nulo(2) ? std::vector<std::uint8_t>{} : q->blob(2);
  std::string sessao = q->texto(3), usuario = q->texto(4);
  // An ended session is refused before anything is written, whether or not the token was used.
  if (q->inteiro(5) != 0) return recusa(Recusa::sessao_encerrada);
  const std::uint64_t t0 = agora();

  if (!usado) {
    auto tokens = emitir_tokens(sessao);
    if (!tokens) return Falha<Falhou>{tokens.erro()};
    // The seal holds the successor's absolute expiry, t0 plus its lifetime, so that a resend can
    // work out the time left.
    auto sel = selar(renovacao, {tokens->acesso, tokens->renovacao, t0 + tokens->expira_em});
    // Only ?1 and ?2 go through consulta; the blob for ?3 is bound next, since the binders above
    // take no blob.
    auto u = consulta(db_, "UPDATE tokens_renovacao SET usado = 1, usado_em = ?2, sucessor = ?3 WHERE hash = ?1",
                      sha256_hex(renovacao), t0);
    if (!u) return Falha<Falhou>{u.erro()};
    u->ligar_blob(3, sel.data(), sel.size());
    if (auto r = u->executar(); !r) return erro(r.erro());
    if (auto r = t->confirmar(); !r) return erro(r.erro());
    return std::make_pair(std::move(*tokens), usuario);
  }

  // The reply of the rotation may not have arrived: within the grace, and while nobody used the new
  // pair, its holder gets it again.
  if (usado_em && t0 <= *usado_em + kGracaDaRenovacao) {
    // E.g. rotated at 1000 with lifetime L and retried at 1010 within the grace: if 1000 + L >
    // 1010 and the successor's refresh row is still unused, the same tokens come back with L − 10
    // seconds left.
    if (auto s = abrir_selo(renovacao, selado); s && s->expira > t0) {
      auto n = consulta(db_, "SELECT usado FROM tokens_renovacao WHERE hash = ?1 AND sessao_id = ?2", sha256_hex(s->renovacao),
                        sessao);
      if (!n) return Falha<Falhou>{n.erro()};
      auto ln = primeira(*n);
      if (!ln) return Falha<Falhou>{ln.erro()};
      // Nothing was written on this path, so it returns without confirmar.
      if (*ln && n->inteiro(0) == 0) return std::make_pair(Tokens{s->acesso, s->renovacao, s->expira - t0}, usuario);
    }
  }
  // A spent token seen again otherwise means two holders: the whole session ends.
  if (auto r = executar(db_, "UPDATE sessoes SET encerrada = 1 WHERE id = ?1", sessao); !r) return Falha<Falhou>{r.erro()};
  // The session's refresh tokens stay in the table, but the ended session makes renovar refuse
  // them.
  if (auto r = executar(db_, "DELETE FROM tokens_acesso WHERE sessao_id = ?1", sessao); !r) return Falha<Falhou>{r.erro()};
  if (auto r = t->confirmar(); !r) return erro(r.erro());
  return recusa(Recusa::ja_usado);
}

// No lock of its own: trocar_senha and usuario_do_acesso hold mu_. It gives the session id and
// then the user id.
Resultado<std::optional<std::pair<std::string, std::string>>> DadosContas::sessao_do_acesso(const std::string& acesso) {
  using Dono = std::optional<std::pair<std::string, std::string>>;
  auto q = consulta(db_,
                    "SELECT s.id, s.usuario_id FROM tokens_acesso a JOIN sessoes s ON s.id = a.sessao_id "
                    "WHERE a.hash = ?1 AND a.expira > ?2 AND s.encerrada = 0",
                    sha256_hex(acesso), agora());
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  if (!*l) return Dono{};
  return Dono{std::make_pair(q->texto(0), q->texto(1))};
}

Resultado<std::optional<std::string>> DadosContas::usuario_do_acesso(const std::string& acesso) {
  std::lock_guard lk(mu_);
  auto dono = sessao_do_acesso(acesso);
  if (!dono) return falha(dono.erro());
  if (!*dono) return std::optional<std::string>{};
  return std::optional<std::string>{(*dono)->second};
}

// Unlike sessao_do_acesso, this looks at neither expiry nor ended state: any stored access token
// ends its session, and an unknown one is a success that changes nothing. The session's refresh
// tokens are deleted too, so renovar then answers nao_encontrado.
Status DadosContas::encerrar_sessao_do_acesso(const std::string& acesso) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto q = consulta(db_, "SELECT sessao_id FROM tokens_acesso WHERE hash = ?1", sha256_hex(acesso));
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  if (!*l) return {};
  std::string sessao = q->texto(0);
  for (const char* sql : {"UPDATE sessoes SET encerrada = 1 WHERE id = ?1", "DELETE FROM tokens_acesso WHERE sessao_id = ?1",
                          "DELETE FROM tokens_renovacao WHERE sessao_id = ?1"})
    if (auto r = executar(db_, sql, sessao); !r) return r;
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return {};
}

// --- Limits. A row per (action, key): for "envio" the requests of the window that started at
// `desde`; for attempts the attempts since the count last started, `desde` being the latest.

Resultado<std::optional<Espera>> DadosContas::espera_de_envio(const Remetente& r) {
  std::lock_guard lk(mu_);
  const std::uint64_t t0 = agora();
  // The address key is read first and then the client key, and the wait of the first full one is
  // returned. E.g. with janela 3600 and desde 1000, a full key at 1500 gives 3100 seconds.
  for (auto [chave, limite] : {std::pair{"e:" + r.email, kEnviosPorEndereco}, std::pair{"c:" + r.cliente, kEnviosPorCliente}}) {
    auto q = consulta(db_, "SELECT contagem, desde FROM limites WHERE acao = 'envio' AND chave = ?1", chave);
    if (!q) return falha(q.erro());
    auto l = primeira(*q);
    if (!l) return falha(l.erro());
    if (!*l) continue;
    auto desde = static_cast<std::uint64_t>(q->inteiro(1));
    // A window that has passed (t0 ≥ desde + janela) counts as empty, whatever its count.
    if (t0 < desde + limite.janela && q->inteiro(0) >= static_cast<std::int64_t>(limite.maximo))
      return std::optional<Espera>{Espera{desde + limite.janela - t0}};
  }
  return std::optional<Espera>{};
}

// No lock: envio holds it and the transaction. If either window is full, the longer of the two
// waits is returned and nothing is counted. Otherwise both keys go up by one, and a missing or
// passed window starts again at 1 from now.
Resultado<std::optional<Espera>> DadosContas::contar_envio(const Remetente& r) {
  const std::uint64_t t0 = agora();
  const std::pair<std::string, LimiteDeEnvios> chaves[] = {{"e:" + r.email, kEnviosPorEndereco},
                                                           {"c:" + r.cliente, kEnviosPorCliente}};
  std::optional<Espera> espera;
  std::int64_t contagem[2] = {0, 0};
  std::uint64_t desde[2] = {t0, t0};
  for (int i = 0; i < 2; ++i) {
    auto q = consulta(db_, "SELECT contagem, desde FROM limites WHERE acao = 'envio' AND chave = ?1", chaves[i].first);
    if (!q) return falha(q.erro());
    auto l = primeira(*q);
    if (!l) return falha(l.erro());
    if (!*l || t0 >= static_cast<std::uint64_t>(q->inteiro(1)) + chaves[i].second.janela) continue;  // a new window
    contagem[i] = q->inteiro(0);
    desde[i] = static_cast<std::uint64_t>(q->inteiro(1));
    if (contagem[i] >= static_cast<std::int64_t>(chaves[i].second.maximo)) {
      std::uint64_t s = desde[i] + chaves[i].second.janela - t0;
      if (!espera || s > espera->segundos) espera = Espera{s};
    }
  }
  if (espera) return espera;
  // Both rows are written only after both checks have passed, so a refused request counts against
  // neither key.
  for (int i = 0; i < 2; ++i)
    if (auto e = executar(db_, "INSERT OR REPLACE INTO limites (acao, chave, contagem, desde) VALUES ('envio', ?1, ?2, ?3)",
                          chaves[i].first, contagem[i] + 1, desde[i]);
        !e)
      return falha(e.erro());
  return std::optional<Espera>{};
}

// For each key, a live block sets the wait (the longer of the two wins) and leaves that key's
// count at 0. Without a block, a count whose latest attempt is at most esquecer seconds old is
// kept; an older one is forgotten as 0.
Resultado<DadosContas::Tentativas> DadosContas::tentativas_agora(const std::string& acao, const Remetente& r) {
  auto limites = limites_de(acao);
  if (!limites) return falha(erro_db("ação sem limite: " + acao));
  const std::uint64_t t0 = agora();
  const std::pair<std::string, LimiteDeTentativas> chaves[] = {{"e:" + r.email, limites->endereco},
                                                               {"c:" + r.cliente, limites->cliente}};
  Tentativas t;
  std::uint64_t* contagens[] = {&t.endereco, &t.cliente};
  for (int i = 0; i < 2; ++i) {
    auto q = consulta(db_, "SELECT contagem, desde, bloqueado_ate FROM limites WHERE acao = ?1 AND chave = ?2", acao,
                      chaves[i].first);
    if (!q) return falha(q.erro());
    auto l = primeira(*q);
    if (!l) return falha(l.erro());
    if (!*l) continue;
    auto bloqueado_ate = static_cast<std::uint64_t>(q->inteiro(2));
    if (bloqueado_ate > t0) {
      if (!t.espera || bloqueado_ate - t0 > t.espera->segundos) t.espera = Espera{bloqueado_ate - t0};
    } else if (t0 <= static_cast<std::uint64_t>(q->inteiro(1)) + chaves[i].second.esquecer) {
      *contagens[i] = static_cast<std::uint64_t>(q->inteiro(0));
    }
  }
  return t;
}

Resultado<std::optional<Espera>> DadosContas::espera_de_tentativa(const std::string& acao, const Remetente& r) {
  std::lock_guard lk(mu_);
  auto t = tentativas_agora(acao, r);
  if (!t) return falha(t.erro());
  return t->espera;
}

// Records one attempt before it is judged. If either key is blocked, the wait is returned and
// nothing is written. Otherwise both counts rise by one, desde becomes now, and a count that
// reaches livres sets a block. E.g. with livres 3 and espera_inicial 10, the third attempt blocks
// for 10 seconds and the fourth for 20.
Resultado<std::optional<Espera>> DadosContas::tentar(const std::string& acao, const Remetente& r) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto antes = tentativas_agora(acao, r);
  if (!antes) return falha(antes.erro());
  // Nothing has been written yet, so returning here leaves the transaction without confirmar.
  if (antes->espera) return antes->espera;
  const std::uint64_t t0 = agora();
  // This cannot be empty: tentativas_agora has already refused an action with no limits.
  const auto limites = *limites_de(acao);
  const std::tuple<std::string, LimiteDeTentativas, std::uint64_t> chaves[] = {
      {"e:" + r.email, limites.endereco, antes->endereco}, {"c:" + r.cliente, limites.cliente, antes->cliente}};
  for (const auto& [chave, lim, tentativas] : chaves) {
    std::uint64_t n = tentativas + 1;
    // This attempt itself goes through; the block it sets applies to the next one.
    std::uint64_t ate = n >= lim.livres ? t0 + espera_depois(lim, n) : 0;
    if (auto e = executar(db_, "INSERT OR REPLACE INTO limites (acao, chave, contagem, desde, bloqueado_ate) VALUES (?1, ?2, ?3, ?4, ?5)",
                          acao, chave, n, t0, ate);
        !e)
      return falha(e.erro());
  }
  if (auto c = t->confirmar(); !c) return falha(erro_db(c.erro()));
  return std::optional<Espera>{};
}

// The client's block time is left as it was; only its count drops, by one at most and never below
// zero.
Status DadosContas::acertou(const std::string& acao, const Remetente& r) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  // The address's count starts again; the client's gives back the attempt that succeeded.
  if (auto e = executar(db_, "DELETE FROM limites WHERE acao = ?1 AND chave = ?2", acao, "e:" + r.email); !e) return e;
  if (auto e = executar(db_, "UPDATE limites SET contagem = max(contagem - 1, 0) WHERE acao = ?1 AND chave = ?2", acao,
                        "c:" + r.cliente);
      !e)
    return e;
  if (auto c = t->confirmar(); !c) return falha(erro_db(c.erro()));
  return {};
}

// Takes back one attempt on both keys. The count drops by one, and the block is worked out again
// from desde, the time of the latest attempt. E.g. count 4 from desde 1000, with livres 3 and
// espera_inicial 10, gives n = 3 and a block until 1010, while a count below livres clears the
// block. A missing row or a zero count is left alone.
Status DadosContas::devolver(const std::string& acao, const Remetente& r) {
  auto limites = limites_de(acao);
  if (!limites) return falha(erro_db("ação sem limite: " + acao));
  // limites_de reads no shared state, so the lock is taken only after it.
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  for (const auto& [chave, lim] : {std::pair{"e:" + r.email, limites->endereco}, std::pair{"c:" + r.cliente, limites->cliente}}) {
    auto q = consulta(db_, "SELECT contagem, desde FROM limites WHERE acao = ?1 AND chave = ?2", acao, chave);
    if (!q) return falha(q.erro());
    auto l = primeira(*q);
    if (!l) return falha(l.erro());
    if (!*l || q->inteiro(0) <= 0) continue;
    // The count as it was before that attempt, with the wait such a count sets from its latest one.
    const auto n = static_cast<std::uint64_t>(q->inteiro(0)) - 1;
    const auto desde = static_cast<std::uint64_t>(q->inteiro(1));
    const std::uint64_t ate = n >= lim.livres ? desde + espera_depois(lim, n) : 0;
    if (auto e = executar(db_, "UPDATE limites SET contagem = ?3, bloqueado_ate = ?4 WHERE acao = ?1 AND chave = ?2", acao,
                          chave, n, ate);
        !e)
      return e;
  }
  if (auto c = t->confirmar(); !c) return falha(erro_db(c.erro()));
  return {};
}

// Runs from envio inside its lock and transaction. E-mail codes stay kGuardaDeCodigos seconds past
// their expiry, so for that long usar_link can still return an expired link as invalid rather than
// unknown. Deleting a code also removes its links and the authorisation codes that name it,
// through the cascades. Each cut-off is clamped at 0 when the clock reads less than the interval.
Status DadosContas::remover_antigos() {
  const std::uint64_t t0 = agora();
  const std::uint64_t limite_antigo = t0 > kGuardaDeCodigos ? t0 - kGuardaDeCodigos : 0;
  if (auto r = executar(db_, "DELETE FROM codigos_email WHERE expira < ?1", limite_antigo); !r) return r;
  // An address nobody proved, signed up long ago, with no code left: its sign-up goes (its profile and
  // everything else of the account with it).
  if (auto r = executar(db_,
                        "DELETE FROM usuarios WHERE confirmado_em IS NULL AND criado_em < ?1 "
                        "AND NOT EXISTS (SELECT 1 FROM codigos_email c WHERE c.usuario_id = usuarios.id)",
                        t0 > kGuardaDeNaoConfirmadas ? t0 - kGuardaDeNaoConfirmadas : 0);
      !r)
    return r;
  // Authorisation codes go as soon as they expire.
  if (auto r = executar(db_, "DELETE FROM codigos_pkce WHERE expira < ?1", t0); !r) return r;
  // A limit row older than every window and quiet time is worth nothing.
  if (auto r = executar(db_, "DELETE FROM limites WHERE desde < ?1 AND bloqueado_ate < ?2", limite_antigo, t0); !r) return r;
  // Digits whose code has expired are dropped, so the map keeps only codes that emitir_mensagem
  // could still resend.
  for (auto it = codigos_vivos_.begin(); it != codigos_vivos_.end();)
    it = it->second.second <= t0 ? codigos_vivos_.erase(it) : std::next(it);
  return {};
}

// --- E-mail codes and links.

Resultado<DestinoDoLink> DadosContas::ultimo_destino(const std::string& usuario_id, const std::string& tipo) {
  // Takes the newest link of the newest code of this kind, so a resend with no destination reuses
  // the one named last; with no link at all, both fields stay empty.
  auto q = consulta(db_,
                    "SELECT l.desafio, l.retorno FROM codigos_email c JOIN links_email l ON l.codigo_id = c.id "
                    "WHERE c.usuario_id = ?1 AND c.tipo = ?2 ORDER BY c.id DESC, l.rowid DESC LIMIT 1",
                    usuario_id, tipo);
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  DestinoDoLink d;
  if (*l && !q->nulo(0)) d.desafio = q->texto(0);
  if (*l && !q->nulo(1)) d.retorno = q->texto(1);
  return d;
}

// Chooses the code the message carries. A given sign-up always gets a new code carrying it.
// Otherwise the newest live code is resent when its digits are in codigos_vivos_; when they are
// not, a new code replaces it and carries its sign-up. With no live code, a sign-up code carries
// the account's own password and data only when the address was signed up once. Every message gets
// a new link to the chosen code.
Resultado<Mensagem> DadosContas::emitir_mensagem(const std::string& usuario_id, const std::string& tipo,
                                                 const DestinoDoLink& destino, const Cadastro* cadastro) {
  const std::uint64_t t0 = agora();
  std::optional<std::int64_t> codigo_id;
  Mensagem m;
  // The sign-up a new code carries (none for a recovery).
  std::optional<std::string> senha, metadados;
  if (cadastro) {
    senha = cadastro->hash;
    metadados = cadastro->metadados.dump();
  } else {
    auto q = consulta(db_,
                      "SELECT id, senha, metadados FROM codigos_email WHERE usuario_id = ?1 AND tipo = ?2 AND usado = 0 "
                      "AND expira > ?3 ORDER BY id DESC LIMIT 1",
                      usuario_id, tipo, t0);
    if (!q) return falha(q.erro());
    auto l = primeira(*q);
    if (!l) return falha(l.erro());
    if (*l) {
      std::int64_t vivo = q->inteiro(0);
      // The digits exist only in this map, never in the file, which keeps only their hash.
      if (auto d = codigos_vivos_.find(vivo); d != codigos_vivos_.end()) {
        codigo_id = vivo;
        m.codigo = d->second.first;
      } else {
        // Its digits are not known here: a new code takes its place, carrying the same sign-up.
        if (!q->nulo(1)) senha = q->texto(1);
        if (!q->nulo(2)) metadados = q->texto(2);
        // The old code is spent, so the new one replaces it rather than adding a second live code.
        if (auto r = executar(db_, "UPDATE codigos_email SET usado = 1 WHERE id = ?1", vivo); !r) return falha(r.erro());
      }
    } else if (tipo == "signup") {
      // An address signed up more than once keeps no sign-up's password: its new code carries none.
      auto u = consulta(db_, "SELECT senha, metadados FROM usuarios WHERE id = ?1 AND cadastros = 1", usuario_id);
      if (!u) return falha(u.erro());
      auto lu = primeira(*u);
      if (!lu) return falha(lu.erro());
      if (*lu) {
        senha = u->texto(0);
        metadados = u->texto(1);
      }
    }
  }
  if (!codigo_id) {
    m.codigo = seis_digitos();
    std::uint64_t expira = t0 + kValidadeDoCodigo;
    // The inserted id is read from the RETURNING row by primeira, and executar then steps the
    // statement to its end.
    auto novo = consulta(db_,
                         "INSERT INTO codigos_email (usuario_id, tipo, codigo_hash, expira, senha, metadados) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
                         usuario_id, tipo, sha256_hex(m.codigo), expira, senha, metadados);
    if (!novo) return falha(novo.erro());
    auto n = primeira(*novo);
    if (!n) return falha(n.erro());
    codigo_id = novo->inteiro(0);
    if (auto r = novo->executar(); !r) return falha(erro_db(r.erro()));
    // Kept with its expiry, so that a resend within kValidadeDoCodigo can repeat the same digits.
    codigos_vivos_[*codigo_id] = {m.codigo, expira};
  }
  // Every message gets a fresh link, even when the code is reused, and all of those links lead to
  // the same code.
  m.link = token_aleatorio();
  if (auto r = executar(db_, "INSERT INTO links_email (hash, codigo_id, desafio, retorno) VALUES (?1, ?2, ?3, ?4)",
                        sha256_hex(m.link), *codigo_id, destino.desafio, destino.retorno);
      !r)
    return falha(r.erro());
  return m;
}

// The common path of every e-mail request: count the send (refused with the wait when a window is
// full), purge aged rows, read the address's user, and let emitir fill in the Envio. Only a
// successful emitir commits, so its writes and the count stand or fall together. An unknown
// address still counts the send.
ResultadoDados<Envio> DadosContas::envio(const Remetente& r, const std::function<Status(Envio&)>& emitir) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  auto espera = contar_envio(r);
  if (!espera) return Falha<Falhou>{espera.erro()};
  // A full window is refused before anything is written.
  if (*espera) return Falha<Falhou>{**espera};
  // What has aged out goes before the address's account is read.
  if (auto a = remover_antigos(); !a) return Falha<Falhou>{a.erro()};
  auto u = usuario_onde("email", r.email);
  if (!u) return Falha<Falhou>{u.erro()};
  Envio e;
  e.usuario = std::move(*u);
  if (auto s = emitir(e); !s) return Falha<Falhou>{s.erro()};
  if (auto c = t->confirmar(); !c) return erro(c.erro());
  return e;
}

ResultadoDados<Envio> DadosContas::cadastrar(const Remetente& r, const std::string& hash, const json& metadados,
                                             const DestinoDoLink& destino) {
  // An address already confirmed gets an Envio with its user and no message; only the send count
  // is committed.
  return envio(r, [&](Envio& e) -> Status {
    if (!e.usuario) {
      auto novo = inserir_usuario(r.email, hash, metadados, false);
      if (!novo) return falha(novo.erro());
      e.criado = true;
      e.usuario = std::move(*novo);
    } else if (e.usuario->confirmado_em) {
      return {};
    } else {
      // Nobody proved the address yet. Until somebody does, the newest sign-up's password is the
      // one a sign-in checks (and refuses as unconfirmed); every sign-up's code stays good, and
      // with two sign-ups none of their passwords is kept when the address is proved.
      if (auto s = executar(db_, "UPDATE usuarios SET senha = ?2, metadados = ?3, cadastros = cadastros + 1 WHERE id = ?1",
                            e.usuario->id, hash, metadados.dump());
          !s)
        return s;
      if (auto s = executar(db_, "UPDATE perfis SET nome = ?2 WHERE usuario_id = ?1", e.usuario->id, nome_de(metadados)); !s)
        return s;
    }
    // Every sign-up code carries its own hash and data, so confirmar can take them when the
    // address had only this one sign-up.
    const Cadastro cadastro{hash, metadados};
    auto m = emitir_mensagem(e.usuario->id, "signup", destino, &cadastro);
    if (!m) return falha(m.erro());
    e.mensagem = std::move(*m);
    return {};
  });
}

ResultadoDados<Envio> DadosContas::pedir_codigo(const Remetente& r, const std::string& tipo,
                                                const std::optional<DestinoDoLink>& destino) {
  // An unknown address, or a sign-up request for a confirmed address, sends nothing but still
  // counts. With no destination given, the one the latest link named is reused.
  return envio(r, [&](Envio& e) -> Status {
    if (!e.usuario || (tipo == "signup" && e.usuario->confirmado_em)) return {};
    auto d = destino ? Resultado<DestinoDoLink>(*destino) : ultimo_destino(e.usuario->id, tipo);
    if (!d) return falha(d.erro());
    auto m = emitir_mensagem(e.usuario->id, tipo, *d);
    if (!m) return falha(m.erro());
    e.mensagem = std::move(*m);
    return {};
  });
}

Resultado<bool> DadosContas::tem_senha(const std::string& usuario_id) {
  std::lock_guard lk(mu_);
  // An empty senha is how a cleared password is stored; a missing user is false as well.
  auto q = consulta(db_, "SELECT senha <> '' FROM usuarios WHERE id = ?1", usuario_id);
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  return *l && q->inteiro(0) != 0;
}

Status DadosContas::matar_cadastros(const std::string& usuario_id) {
  // Spends every sign-up code of the user, live or not, and drops the passwords they carried. The
  // RETURNING ids let the loop forget their digits.
  auto q = consulta(db_,
                    "UPDATE codigos_email SET usado = 1, senha = NULL, metadados = NULL "
                    "WHERE usuario_id = ?1 AND tipo = 'signup' RETURNING id",
                    usuario_id);
  if (!q) return falha(q.erro());
  for (;;) {
    auto l = q->passo();
    if (!l) return falha(erro_db(l.erro()));
    if (!*l) return {};
    codigos_vivos_.erase(q->inteiro(0));
  }
}

// Only an unconfirmed account changes: a disputed sign-up clears its password and data, a single
// sign-up takes what its code carries (a code that carries nothing leaves the account's own), and
// a recovery clears the password. Then every sign-up code dies and the account is confirmed. A
// recovery ends every session even on a confirmed account; usar_codigo opens its new session only
// after this.
Status DadosContas::confirmar(const std::string& usuario_id, const std::string& tipo, std::int64_t codigo_id) {
  auto u = usuario_onde("id", usuario_id);
  if (!u) return falha(u.erro());
  if (*u && !(*u)->confirmado_em) {
    auto c = consulta(db_, "SELECT cadastros FROM usuarios WHERE id = ?1", usuario_id);
    if (!c) return falha(c.erro());
    auto lc = primeira(*c);
    if (!lc) return falha(lc.erro());
    // Above 1 after a second sign-up, or in a file marked that way by the migrations.
    const bool disputado = *lc && c->inteiro(0) > 1;
    if (tipo == "signup" && disputado) {
      // Several sign-ups named the address, each with a password of its own, and any of their codes
      // or links reaches the one mailbox: whichever is used proves the mailbox, not whose sign-up
      // it is. No sign-up's password or data is kept: the holder of the mailbox, signed in by the
      // code (or sent here by the link), chooses the password now.
      for (const char* sql : {"UPDATE usuarios SET senha = '', metadados = '{}' WHERE id = ?1",
                              "UPDATE perfis SET nome = NULL WHERE usuario_id = ?1"})
        if (auto r = executar(db_, sql, usuario_id); !r) return r;
    } else if (tipo == "signup") {
      // The one sign-up the address had is the account's: the password and data its code carries.
      auto q = consulta(db_,
                        "SELECT senha, metadados FROM codigos_email "
                        "WHERE id = ?1 AND senha IS NOT NULL AND metadados IS NOT NULL",
                        codigo_id);
      if (!q) return falha(q.erro());
      auto l = primeira(*q);
      if (!l) return falha(l.erro());
      if (*l) {
        std::string senha = q->texto(0);
        // Malformed or non-object data in the code becomes {}, just as usuario_da_linha does.
        json metadados = json::parse(q->texto(1), nullptr, false);
        if (!metadados.is_object()) metadados = json::object();
        if (auto r = executar(db_, "UPDATE usuarios SET senha = ?2, metadados = ?3 WHERE id = ?1", usuario_id, senha,
                              metadados.dump());
            !r)
          return r;
        if (auto r = executar(db_, "UPDATE perfis SET nome = ?2 WHERE usuario_id = ?1", usuario_id, nome_de(metadados)); !r)
          return r;
      }
    } else {
      // A recovery proves the mailbox but no sign-up's password, so none is kept: its holder sets a
      // new one.
      if (auto r = executar(db_, "UPDATE usuarios SET senha = '' WHERE id = ?1", usuario_id); !r) return r;
    }
    // The address is proved now: no other sign-up's code or link stays good.
    if (auto r = matar_cadastros(usuario_id); !r) return r;
    if (auto r = executar(db_, "UPDATE usuarios SET confirmado_em = ?2 WHERE id = ?1", usuario_id, agora()); !r) return r;
  }
  // A recovery also ends whatever sessions came before it.
  if (tipo == "recovery")
    if (auto r = encerrar_sessoes(usuario_id, ""); !r) return r;
  return {};
}

// Compares the typed code with every live code of its kind for the address, newest first, and
// takes the first match. With no live code at all the answer is expirado. With no match, every
// live code counts one more wrong try, and that is committed before nao_confere. A match spends
// its code, confirms, and opens a session, all in one transaction.
ResultadoDados<std::pair<Tokens, std::string>> DadosContas::usar_codigo(const std::string& email, const std::string& tipo,
                                                                       const std::string& codigo) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  const std::uint64_t t0 = agora();
  // Every live code of the kind: an address that several sign-ups named has one for each.
  auto q = consulta(db_,
                    "SELECT c.id, c.codigo_hash, u.id FROM usuarios u JOIN codigos_email c ON c.usuario_id = u.id "
                    "WHERE u.email = ?1 AND c.tipo = ?2 AND c.usado = 0 AND c.expira > ?3 ORDER BY c.id DESC",
                    email, tipo, t0);
  if (!q) return Falha<Falhou>{q.erro()};
  const std::string hash = sha256_hex(codigo);
  std::optional<std::int64_t> certo;
  std::string usuario;
  for (;;) {
    auto l = q->passo();
    if (!l) return erro(l.erro());
    if (!*l) break;
    usuario = q->texto(2);
    // Every row is read before deciding, and each hash is compared the same way whether or not a
    // match was already found.
    if (iguais(q->texto(1), hash) && !certo) certo = q->inteiro(0);
  }
  if (usuario.empty()) return recusa(Recusa::expirado);
  if (!certo) {
    // A wrong code counts against each live one, so that several live codes give no more tries.
    if (auto r = executar(db_,
                          "UPDATE codigos_email SET tentativas = tentativas + 1, usado = (tentativas + 1 >= ?3) "
                          "WHERE usuario_id = ?1 AND tipo = ?2 AND usado = 0 AND expira > ?4",
                          usuario, tipo, static_cast<std::int64_t>(kTentativasPorCodigo), t0);
        !r)
      return Falha<Falhou>{r.erro()};
    if (auto c = t->confirmar(); !c) return erro(c.erro());
    return recusa(Recusa::nao_confere);
  }
  codigos_vivos_.erase(*certo);
  if (auto r = executar(db_, "UPDATE codigos_email SET usado = 1 WHERE id = ?1", *certo); !r) return Falha<Falhou>{r.erro()};
  if (auto r = confirmar(usuario, tipo, *certo); !r) return Falha<Falhou>{r.erro()};
  auto tokens = nova_sessao(usuario);
  if (!tokens) return Falha<Falhou>{tokens.erro()};
  if (auto c = t->confirmar(); !c) return erro(c.erro());
  return std::make_pair(std::move(*tokens), usuario);
}

// An unknown link gives nothing. A live link either issues an authorisation code, when its
// challenge and return address both survive, or, for a sign-up, confirms at once. An expired or
// spent link is returned with valido false and changes nothing.
Resultado<std::optional<DadosContas::Link>> DadosContas::usar_link(const std::string& token, const std::string& tipo,
                                                                   const std::function<bool(const std::string&)>& ouvida) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  const std::uint64_t t0 = agora();
  auto q = consulta(db_,
                    "SELECT c.id, c.usuario_id, l.desafio, l.retorno, c.expira, c.usado FROM links_email l "
                    "JOIN codigos_email c ON c.id = l.codigo_id WHERE l.hash = ?1 AND c.tipo = ?2",
                    sha256_hex(token), tipo);
  if (!q) return falha(q.erro());
  auto l = primeira(*q);
  if (!l) return falha(l.erro());
  if (!*l) return std::optional<Link>{};
  Link link;
  std::int64_t id = q->inteiro(0);
  link.usuario_id = q->texto(1);
  if (!q->nulo(2)) link.destino.desafio = q->texto(2);
  if (!q->nulo(3)) link.destino.retorno = q->texto(3);
  // A return address that ouvida rejects drops the whole destination, challenge included, so no
  // authorisation code is issued.
  if (link.destino.retorno && !ouvida(*link.destino.retorno)) link.destino = {};
  link.valido = q->inteiro(5) == 0 && static_cast<std::uint64_t>(q->inteiro(4)) > t0;
  if (link.valido && link.destino.desafio && link.destino.retorno) {
    // Whatever opened it (her browser, a mail scanner, a phone that cannot reach the program) gets an
    // authorisation code that only the program's verifier exchanges: the e-mail code stays good to
    // type until one of the two is used.
    auto c = emitir_codigo_pkce(link.usuario_id, *link.destino.desafio, id);
    if (!c) return falha(c.erro());
    link.codigo_pkce = std::move(*c);
  } else if (link.valido && tipo == "signup") {
    // A plain sign-up link confirms the address: its page says so and asks for nothing more.
    codigos_vivos_.erase(id);
    if (auto r = executar(db_, "UPDATE codigos_email SET usado = 1 WHERE id = ?1", id); !r) return falha(r.erro());
    if (auto r = confirmar(link.usuario_id, tipo, id); !r) return falha(r.erro());
  }
  // A plain recovery link changes nothing: its page sends her to the code of the same e-mail.
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return std::optional<Link>{std::move(link)};
}

// The clear code goes only to the caller. The e-mail code's id is recorded so that
// trocar_codigo_pkce can spend it at the exchange.
Resultado<std::string> DadosContas::emitir_codigo_pkce(const std::string& usuario_id, const std::string& desafio,
                                                       std::int64_t codigo_email_id) {
  std::string codigo = token_aleatorio();
  if (auto r = executar(db_, "INSERT INTO codigos_pkce (hash, usuario_id, desafio, expira, codigo_email_id) VALUES (?1, ?2, ?3, ?4, ?5)",
                        sha256_hex(codigo), usuario_id, desafio, agora() + kValidadePkce, codigo_email_id);
      !r)
    return falha(r.erro());
  return codigo;
}

// The code is marked used first, and that is committed even when the answer is a refusal. Checks,
// in order: spent or expired gives ja_usado; a verifier whose S256 does not match the challenge
// gives nao_confere; an e-mail code no longer live gives ja_usado; otherwise the e-mail code is
// spent and confirmar runs. A code that names no e-mail code returns its user and confirms
// nothing.
ResultadoDados<std::string> DadosContas::trocar_codigo_pkce(const std::string& codigo, const std::string& verificador) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  const std::uint64_t t0 = agora();
  const std::string hash = sha256_hex(codigo);
  auto q = consulta(db_,
                    "SELECT p.usuario_id, p.desafio, p.expira, p.usado, p.codigo_email_id, c.tipo, c.usado, c.expira "
                    "FROM codigos_pkce p LEFT JOIN codigos_email c ON c.id = p.codigo_email_id WHERE p.hash = ?1",
                    hash);
  if (!q) return Falha<Falhou>{q.erro()};
  auto l = primeira(*q);
  if (!l) return Falha<Falhou>{l.erro()};
  if (!*l) return recusa(Recusa::nao_encontrado);
  const std::string usuario = q->texto(0), desafio = q->texto(1);
  const bool valido = q->inteiro(3) == 0 && static_cast<std::uint64_t>(q->inteiro(2)) > t0;
  std::optional<std::int64_t> codigo_email;
  if (!q->nulo(4)) codigo_email = q->inteiro(4);
  // The e-mail code the link came from, when there is one, still unspent and live (a row removed
  // counts as spent).
  const bool email_vivo = !q->nulo(5) && q->inteiro(6) == 0 && static_cast<std::uint64_t>(q->inteiro(7)) > t0;
  // The kind is only read when the e-mail code's row exists; confirmar runs only in that case.
  const std::string tipo = q->nulo(5) ? std::string() : q->texto(5);
  // One exchange per code, right or wrong.
  if (auto r = executar(db_, "UPDATE codigos_pkce SET usado = 1 WHERE hash = ?1", hash); !r) return Falha<Falhou>{r.erro()};
  std::optional<Recusa> recusada;
  if (!valido) {
    recusada = Recusa::ja_usado;
  } else if (!iguais(desafio_s256(verificador), desafio)) {
    recusada = Recusa::nao_confere;
  } else if (codigo_email && !email_vivo) {
    // The code of the same e-mail was typed first (or spent by wrong tries, or expired).
    recusada = Recusa::ja_usado;
  } else if (codigo_email) {
    codigos_vivos_.erase(*codigo_email);
    if (auto r = executar(db_, "UPDATE codigos_email SET usado = 1 WHERE id = ?1", *codigo_email); !r) return Falha<Falhou>{r.erro()};
    if (auto r = confirmar(usuario, tipo, *codigo_email); !r) return Falha<Falhou>{r.erro()};
  }
  if (auto r = t->confirmar(); !r) return erro(r.erro());
  if (recusada) return recusa(*recusada);
  return usuario;
}

// Column names, filter columns and ordem go into the SQL text, and only values are bound. rowid
// breaks ties in the same direction. E.g. colunas {"id", "nome_zuduvaz"}, no filters and an empty
// ordem give SELECT id, nome_zuduvaz FROM workspaces WHERE dono = ?1 ORDER BY criado, rowid.
Resultado<json> DadosContas::workspaces_de(const std::string& usuario_id,
                                           const std::vector<std::pair<std::string, std::string>>& filtros,
                                           const std::vector<std::string>& colunas, const std::string& ordem, bool descendente) {
  std::lock_guard lk(mu_);
  std::string sql = "SELECT " + lista_de_colunas(colunas) + " FROM workspaces" + onde("dono", filtros) + " ORDER BY " +
                    (ordem.empty() ? std::string("criado") : ordem) + (descendente ? " DESC" : "") + ", rowid" +
                    (descendente ? " DESC" : "");
  auto q = db_.preparar(sql);
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id);
  ligar_filtros(*q, filtros);
  return linhas(*q, colunas);
}

// One studio per owner: when one exists, nothing is inserted and nothing is returned. c must hold
// all six names as strings, because at and get throw a json exception otherwise.
Resultado<std::optional<std::string>> DadosContas::criar_workspace(const std::string& dono, const json& c) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto existe = db_.preparar("SELECT 1 FROM workspaces WHERE dono = ?1");
  if (!existe) return falha(erro_db(existe.erro()));
  existe->ligar(1, dono);
  auto e = existe->passo();
  if (!e) return falha(erro_db(e.erro()));
  if (*e) return std::optional<std::string>{};
  std::string id = uuid_aleatorio();
  auto q = db_.preparar(
      "INSERT INTO workspaces (id, dono, nome_zuduvaz, responsavel, atividade, pais, moeda, fuso, criado) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, id).ligar(2, dono);
  // The six fields go to ?3 through ?8, in the table's column order.
  int i = 3;
  for (const char* n : {"nome_zuduvaz", "responsavel", "atividade", "pais", "moeda", "fuso"}) q->ligar(i++, c.at(n).get<std::string>());
  q->ligar(9, static_cast<std::int64_t>(agora()));
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return std::optional<std::string>{id};
}

Resultado<json> DadosContas::perfis_de(const std::string& usuario_id, const std::vector<std::pair<std::string, std::string>>& filtros,
                                       const std::vector<std::string>& colunas) {
  std::lock_guard lk(mu_);
  // Only the caller's own profile row can match, since usuario_id = ?1 comes before any filter.
  auto q = db_.preparar("SELECT " + lista_de_colunas(colunas) + " FROM perfis" + onde("usuario_id", filtros));
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id);
  ligar_filtros(*q, filtros);
  return linhas(*q, colunas);
}

// Each key of valores becomes "key = ?k", numbered after ?1 and the filter parameters. A null
// value binds NULL, and any other value must be a string. The rows are read back inside the same
// transaction, so the reply shows the update.
Resultado<json> DadosContas::alterar_perfis(const std::string& usuario_id,
                                            const std::vector<std::pair<std::string, std::string>>& filtros, const json& valores) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  std::string sets;
  std::vector<std::pair<std::string, const json*>> campos;
  for (auto it = valores.begin(); it != valores.end(); ++it) campos.emplace_back(it.key(), &it.value());
  // E.g. one filter and {nome, foto} give SET nome = ?3, foto = ?4 WHERE usuario_id = ?1 AND ... =
  // ?2.
  std::size_t base = filtros.size() + 2;
  for (std::size_t i = 0; i < campos.size(); ++i)
    sets += (i ? ", " : "") + campos[i].first + " = ?" + std::to_string(base + i);
  auto q = db_.preparar("UPDATE perfis SET " + sets + onde("usuario_id", filtros));
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id);
  ligar_filtros(*q, filtros);
  for (std::size_t i = 0; i < campos.size(); ++i) {
    int k = static_cast<int>(base + i);
    if (campos[i].second->is_null()) q->ligar_nulo(k);
    else q->ligar(k, campos[i].second->get<std::string>());
  }
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  auto s = db_.preparar("SELECT usuario_id, nome, foto FROM perfis" + onde("usuario_id", filtros));
  if (!s) return falha(erro_db(s.erro()));
  s->ligar(1, usuario_id);
  ligar_filtros(*s, filtros);
  auto r = linhas(*s, {"usuario_id", "nome", "foto"});
  if (!r) return r;
  if (auto c = t->confirmar(); !c) return falha(erro_db(c.erro()));
  return r;
}

}  // namespace zelt::contas_local
