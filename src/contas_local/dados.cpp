#include "contas_local/dados.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "comum/sha256.hpp"
#include "conta/pkce.hpp"

namespace zelt::contas_local {

namespace {

constexpr std::uint64_t kValidadeMensagem = 3600;  // e-mail codes and links
constexpr std::uint64_t kValidadePkce = 300;       // authorisation codes of a link
constexpr int kTentativasDeCodigo = 5;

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
CREATE TABLE IF NOT EXISTS mensagens (
  id INTEGER PRIMARY KEY,
  usuario_id TEXT NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
  tipo TEXT NOT NULL CHECK (tipo IN ('signup', 'recovery')),
  codigo_hash TEXT NOT NULL,
  link_hash TEXT NOT NULL UNIQUE,
  desafio TEXT,
  retorno TEXT,
  expira INTEGER NOT NULL,
  tentativas INTEGER NOT NULL DEFAULT 0,
  usada INTEGER NOT NULL DEFAULT 0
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

std::string erro_db(const std::string& e) { return "banco de contas: " + e; }

using Falhou = std::variant<Recusa, std::string>;
Falha<Falhou> recusa(Recusa r) { return Falha<Falhou>{r}; }
Falha<Falhou> erro(const std::string& e) { return Falha<Falhou>{erro_db(e)}; }

std::string seis_digitos() {
  return std::to_string(100000 + randombytes_uniform(900000));
}

// Reads a user row whose columns are id, email, metadados, confirmado_em, criado_em.
Usuario usuario_da_linha(const sqlite::Comando& q) {
  Usuario u;
  u.id = q.texto(0);
  u.email = q.texto(1);
  u.metadados = json::parse(q.texto(2), nullptr, false);
  if (!u.metadados.is_object()) u.metadados = json::object();
  if (!q.nulo(3)) u.confirmado_em = static_cast<std::uint64_t>(q.inteiro(3));
  u.criado_em = static_cast<std::uint64_t>(q.inteiro(4));
  return u;
}

// The SQL of a row filter: the caller's own column and the (already checked) equalities.
std::string onde(const std::string& coluna_dono, const std::vector<std::pair<std::string, std::string>>& filtros) {
  std::string w = " WHERE " + coluna_dono + " = ?1";
  for (std::size_t i = 0; i < filtros.size(); ++i) w += " AND " + filtros[i].first + " = ?" + std::to_string(i + 2);
  return w;
}

void ligar_filtros(sqlite::Comando& q, const std::vector<std::pair<std::string, std::string>>& filtros) {
  for (std::size_t i = 0; i < filtros.size(); ++i) q.ligar(static_cast<int>(i + 2), filtros[i].second);
}

// Rows of a SELECT as objects with the given columns, texts or null.
Resultado<json> linhas(sqlite::Comando& q, const std::vector<std::string>& colunas) {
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
  for (auto& c : colunas) s += (s.empty() ? "" : ", ") + c;
  return s;
}

}  // namespace

std::string token_aleatorio() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return base64url(b, sizeof b);
}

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

std::string sha256_hex(const std::string& t) { return hex_minusculo(sha256(t)); }

Resultado<std::unique_ptr<DadosContas>> DadosContas::abrir(const std::string& caminho, std::function<std::uint64_t()> relogio,
                                                           std::uint64_t validade_acesso) {
  auto c = sqlite::Conexao::abrir(caminho, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
  if (!c) return falha(erro_db(c.erro()));
  if (auto t = c->tempo_de_espera(5000); !t) return falha(erro_db(t.erro()));
  auto modo = c->consultar_texto("PRAGMA journal_mode=WAL");
  if (!modo) return falha(erro_db(modo.erro()));
  if (*modo != "wal") return falha(erro_db("o modo WAL não foi aceito (ficou: " + *modo + ")"));
  if (auto r = c->executar("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"); !r) return falha(erro_db(r.erro()));
  if (auto r = c->executar(kEsquema); !r) return falha(erro_db(r.erro()));
  return std::unique_ptr<DadosContas>(new DadosContas(std::move(*c), std::move(relogio), validade_acesso));
}

Resultado<std::optional<Usuario>> DadosContas::usuario_onde(const char* coluna, const std::string& valor) {
  std::lock_guard lk(mu_);
  auto q = db_.preparar(std::string("SELECT id, email, metadados, confirmado_em, criado_em FROM usuarios WHERE ") + coluna +
                        " = ?1");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, valor);
  auto l = q->passo();
  if (!l) return falha(erro_db(l.erro()));
  if (!*l) return std::optional<Usuario>{};
  return std::optional<Usuario>{usuario_da_linha(*q)};
}

Resultado<std::optional<Usuario>> DadosContas::usuario_por_email(const std::string& email) { return usuario_onde("email", email); }

Resultado<std::optional<Usuario>> DadosContas::usuario_por_id(const std::string& id) { return usuario_onde("id", id); }

Resultado<std::optional<std::string>> DadosContas::hash_da_senha(const std::string& usuario_id) {
  std::lock_guard lk(mu_);
  auto q = db_.preparar("SELECT senha FROM usuarios WHERE id = ?1");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id);
  auto l = q->passo();
  if (!l) return falha(erro_db(l.erro()));
  if (!*l) return std::optional<std::string>{};
  return std::optional<std::string>{q->texto(0)};
}

Resultado<std::optional<Usuario>> DadosContas::criar_usuario(const std::string& email, const std::string& hash,
                                                             const json& metadados, bool confirmado) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto existe = db_.preparar("SELECT 1 FROM usuarios WHERE email = ?1");
  if (!existe) return falha(erro_db(existe.erro()));
  existe->ligar(1, email);
  auto e = existe->passo();
  if (!e) return falha(erro_db(e.erro()));
  if (*e) return std::optional<Usuario>{};
  auto u = inserir_usuario(email, hash, metadados, confirmado);
  if (!u) return falha(u.erro());
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return std::optional<Usuario>{std::move(*u)};
}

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
  if (confirmado) q->ligar(5, static_cast<std::int64_t>(u.criado_em));
  else q->ligar_nulo(5);
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  auto p = db_.preparar("INSERT INTO perfis (usuario_id, nome, foto) VALUES (?1, ?2, NULL)");
  if (!p) return falha(erro_db(p.erro()));
  p->ligar(1, u.id);
  if (auto n = metadados.find("nome"); n != metadados.end() && n->is_string()) p->ligar(2, n->get<std::string>());
  else p->ligar_nulo(2);
  if (auto r = p->executar(); !r) return falha(erro_db(r.erro()));
  return u;
}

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
  if (*l) return ligada->texto(0);

  std::string id;
  auto existente = db_.preparar("SELECT id, confirmado_em IS NULL FROM usuarios WHERE email = ?1");
  if (!existente) return falha(erro_db(existente.erro()));
  existente->ligar(1, email);
  auto e = existente->passo();
  if (!e) return falha(erro_db(e.erro()));
  if (*e) {
    id = existente->texto(0);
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

Status DadosContas::trocar_senha(const std::string& usuario_id, const std::string& hash) {
  std::lock_guard lk(mu_);
  auto q = db_.preparar("UPDATE usuarios SET senha = ?2 WHERE id = ?1");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id).ligar(2, hash);
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  return {};
}

Status DadosContas::confirmar_email(const std::string& usuario_id) {
  std::lock_guard lk(mu_);
  auto q = db_.preparar("UPDATE usuarios SET confirmado_em = ?2 WHERE id = ?1 AND confirmado_em IS NULL");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id).ligar(2, static_cast<std::int64_t>(agora()));
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  return {};
}

// With the mutex held and inside a transaction.
Resultado<Tokens> DadosContas::emitir_tokens(const std::string& sessao_id) {
  Tokens t{token_aleatorio(), token_aleatorio(), validade_};
  auto a = db_.preparar("INSERT INTO tokens_acesso (hash, sessao_id, expira) VALUES (?1, ?2, ?3)");
  if (!a) return falha(erro_db(a.erro()));
  a->ligar(1, sha256_hex(t.acesso)).ligar(2, sessao_id).ligar(3, static_cast<std::int64_t>(agora() + validade_));
  if (auto r = a->executar(); !r) return falha(erro_db(r.erro()));
  auto r = db_.preparar("INSERT INTO tokens_renovacao (hash, sessao_id) VALUES (?1, ?2)");
  if (!r) return falha(erro_db(r.erro()));
  r->ligar(1, sha256_hex(t.renovacao)).ligar(2, sessao_id);
  if (auto e = r->executar(); !e) return falha(erro_db(e.erro()));
  // Access tokens that expired are of no use to anyone.
  auto v = db_.preparar("DELETE FROM tokens_acesso WHERE expira <= ?1");
  if (!v) return falha(erro_db(v.erro()));
  v->ligar(1, static_cast<std::int64_t>(agora()));
  if (auto e = v->executar(); !e) return falha(erro_db(e.erro()));
  return t;
}

Resultado<Tokens> DadosContas::abrir_sessao(const std::string& usuario_id) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  std::string id = uuid_aleatorio();
  auto q = db_.preparar("INSERT INTO sessoes (id, usuario_id, criada_em) VALUES (?1, ?2, ?3)");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, id).ligar(2, usuario_id).ligar(3, static_cast<std::int64_t>(agora()));
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  auto tokens = emitir_tokens(id);
  if (!tokens) return tokens;
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return tokens;
}

ResultadoDados<std::pair<Tokens, std::string>> DadosContas::renovar(const std::string& renovacao) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  auto q = db_.preparar(
      "SELECT r.usado, s.id, s.usuario_id, s.encerrada FROM tokens_renovacao r JOIN sessoes s ON s.id = r.sessao_id "
      "WHERE r.hash = ?1");
  if (!q) return erro(q.erro());
  q->ligar(1, sha256_hex(renovacao));
  auto l = q->passo();
  if (!l) return erro(l.erro());
  if (!*l) return recusa(Recusa::nao_encontrado);
  bool usado = q->inteiro(0) != 0;
  std::string sessao = q->texto(1), usuario = q->texto(2);
  bool encerrada = q->inteiro(3) != 0;
  if (encerrada) return recusa(Recusa::sessao_encerrada);
  if (usado) {
    // A spent token seen again means two holders: the whole session ends.
    auto f = db_.preparar("UPDATE sessoes SET encerrada = 1 WHERE id = ?1");
    if (!f) return erro(f.erro());
    f->ligar(1, sessao);
    if (auto r = f->executar(); !r) return erro(r.erro());
    auto a = db_.preparar("DELETE FROM tokens_acesso WHERE sessao_id = ?1");
    if (!a) return erro(a.erro());
    a->ligar(1, sessao);
    if (auto r = a->executar(); !r) return erro(r.erro());
    if (auto r = t->confirmar(); !r) return erro(r.erro());
    return recusa(Recusa::ja_usado);
  }
  auto u = db_.preparar("UPDATE tokens_renovacao SET usado = 1 WHERE hash = ?1");
  if (!u) return erro(u.erro());
  u->ligar(1, sha256_hex(renovacao));
  if (auto r = u->executar(); !r) return erro(r.erro());
  auto tokens = emitir_tokens(sessao);
  if (!tokens) return erro(tokens.erro());
  if (auto r = t->confirmar(); !r) return erro(r.erro());
  return std::make_pair(std::move(*tokens), usuario);
}

Resultado<std::optional<std::string>> DadosContas::usuario_do_acesso(const std::string& acesso) {
  std::lock_guard lk(mu_);
  auto q = db_.preparar(
      "SELECT s.usuario_id FROM tokens_acesso a JOIN sessoes s ON s.id = a.sessao_id "
      "WHERE a.hash = ?1 AND a.expira > ?2 AND s.encerrada = 0");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, sha256_hex(acesso)).ligar(2, static_cast<std::int64_t>(agora()));
  auto l = q->passo();
  if (!l) return falha(erro_db(l.erro()));
  if (!*l) return std::optional<std::string>{};
  return std::optional<std::string>{q->texto(0)};
}

Status DadosContas::encerrar_sessao_do_acesso(const std::string& acesso) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto q = db_.preparar("SELECT sessao_id FROM tokens_acesso WHERE hash = ?1");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, sha256_hex(acesso));
  auto l = q->passo();
  if (!l) return falha(erro_db(l.erro()));
  if (!*l) return {};
  std::string sessao = q->texto(0);
  for (const char* sql : {"UPDATE sessoes SET encerrada = 1 WHERE id = ?1", "DELETE FROM tokens_acesso WHERE sessao_id = ?1",
                          "DELETE FROM tokens_renovacao WHERE sessao_id = ?1"}) {
    auto c = db_.preparar(sql);
    if (!c) return falha(erro_db(c.erro()));
    c->ligar(1, sessao);
    if (auto r = c->executar(); !r) return falha(erro_db(r.erro()));
  }
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return {};
}

Resultado<Mensagem> DadosContas::emitir_mensagem(const std::string& usuario_id, const std::string& tipo,
                                                 std::optional<std::string> desafio, std::optional<std::string> retorno,
                                                 bool herdar) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  if (herdar) {
    auto u = db_.preparar("SELECT desafio, retorno FROM mensagens WHERE usuario_id = ?1 AND tipo = ?2 ORDER BY id DESC LIMIT 1");
    if (!u) return falha(erro_db(u.erro()));
    u->ligar(1, usuario_id).ligar(2, tipo);
    auto l = u->passo();
    if (!l) return falha(erro_db(l.erro()));
    if (*l) {
      if (!u->nulo(0)) desafio = u->texto(0);
      if (!u->nulo(1)) retorno = u->texto(1);
    }
  }
  auto antigas = db_.preparar("UPDATE mensagens SET usada = 1 WHERE usuario_id = ?1 AND tipo = ?2");
  if (!antigas) return falha(erro_db(antigas.erro()));
  antigas->ligar(1, usuario_id).ligar(2, tipo);
  if (auto r = antigas->executar(); !r) return falha(erro_db(r.erro()));
  Mensagem m{seis_digitos(), token_aleatorio()};
  auto q = db_.preparar(
      "INSERT INTO mensagens (usuario_id, tipo, codigo_hash, link_hash, desafio, retorno, expira) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id).ligar(2, tipo).ligar(3, sha256_hex(m.codigo)).ligar(4, sha256_hex(m.link));
  if (desafio) q->ligar(5, *desafio);
  else q->ligar_nulo(5);
  if (retorno) q->ligar(6, *retorno);
  else q->ligar_nulo(6);
  q->ligar(7, static_cast<std::int64_t>(agora() + kValidadeMensagem));
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return m;
}

ResultadoDados<bool> DadosContas::usar_codigo(const std::string& usuario_id, const std::string& tipo, const std::string& codigo) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  auto q = db_.preparar(
      "SELECT id, codigo_hash FROM mensagens WHERE usuario_id = ?1 AND tipo = ?2 AND usada = 0 AND expira > ?3 "
      "ORDER BY id DESC LIMIT 1");
  if (!q) return erro(q.erro());
  q->ligar(1, usuario_id).ligar(2, tipo).ligar(3, static_cast<std::int64_t>(agora()));
  auto l = q->passo();
  if (!l) return erro(l.erro());
  if (!*l) return recusa(Recusa::expirado);
  std::int64_t id = q->inteiro(0);
  std::string esperado = q->texto(1);
  std::string dado = sha256_hex(codigo);
  bool confere = sodium_memcmp(esperado.data(), dado.data(), std::min(esperado.size(), dado.size())) == 0 &&
                 esperado.size() == dado.size();
  auto u = db_.preparar(confere ? "UPDATE mensagens SET usada = 1 WHERE id = ?1"
                                : "UPDATE mensagens SET tentativas = tentativas + 1, usada = (tentativas + 1 >= ?2) WHERE id = ?1");
  if (!u) return erro(u.erro());
  u->ligar(1, id);
  if (!confere) u->ligar(2, kTentativasDeCodigo);
  if (auto r = u->executar(); !r) return erro(r.erro());
  if (auto r = t->confirmar(); !r) return erro(r.erro());
  if (!confere) return recusa(Recusa::nao_confere);
  return true;
}

Resultado<std::optional<DadosContas::Link>> DadosContas::usar_link(const std::string& token, const std::string& tipo) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  auto q = db_.preparar("SELECT id, usuario_id, desafio, retorno, expira, usada FROM mensagens WHERE link_hash = ?1 AND tipo = ?2");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, sha256_hex(token)).ligar(2, tipo);
  auto l = q->passo();
  if (!l) return falha(erro_db(l.erro()));
  if (!*l) return std::optional<Link>{};
  Link link;
  std::int64_t id = q->inteiro(0);
  link.usuario_id = q->texto(1);
  if (!q->nulo(2)) link.desafio = q->texto(2);
  if (!q->nulo(3)) link.retorno = q->texto(3);
  link.valido = q->inteiro(5) == 0 && static_cast<std::uint64_t>(q->inteiro(4)) > agora();
  if (link.valido) {
    auto u = db_.preparar("UPDATE mensagens SET usada = 1 WHERE id = ?1");
    if (!u) return falha(erro_db(u.erro()));
    u->ligar(1, id);
    if (auto r = u->executar(); !r) return falha(erro_db(r.erro()));
    auto c = db_.preparar("UPDATE usuarios SET confirmado_em = ?2 WHERE id = ?1 AND confirmado_em IS NULL");
    if (!c) return falha(erro_db(c.erro()));
    c->ligar(1, link.usuario_id).ligar(2, static_cast<std::int64_t>(agora()));
    if (auto r = c->executar(); !r) return falha(erro_db(r.erro()));
  }
  if (auto r = t->confirmar(); !r) return falha(erro_db(r.erro()));
  return std::optional<Link>{std::move(link)};
}

Resultado<std::string> DadosContas::emitir_codigo_pkce(const std::string& usuario_id, const std::string& desafio) {
  std::lock_guard lk(mu_);
  std::string codigo = token_aleatorio();
  auto q = db_.preparar("INSERT INTO codigos_pkce (hash, usuario_id, desafio, expira) VALUES (?1, ?2, ?3, ?4)");
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, sha256_hex(codigo)).ligar(2, usuario_id).ligar(3, desafio).ligar(4, static_cast<std::int64_t>(agora() + kValidadePkce));
  if (auto r = q->executar(); !r) return falha(erro_db(r.erro()));
  return codigo;
}

ResultadoDados<std::string> DadosContas::trocar_codigo_pkce(const std::string& codigo, const std::string& verificador) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return erro(t.erro());
  auto q = db_.preparar("SELECT usuario_id, desafio, expira, usado FROM codigos_pkce WHERE hash = ?1");
  if (!q) return erro(q.erro());
  q->ligar(1, sha256_hex(codigo));
  auto l = q->passo();
  if (!l) return erro(l.erro());
  if (!*l) return recusa(Recusa::nao_encontrado);
  std::string usuario = q->texto(0), desafio = q->texto(1);
  bool valido = q->inteiro(3) == 0 && static_cast<std::uint64_t>(q->inteiro(2)) > agora();
  // One exchange per code, right or wrong.
  auto u = db_.preparar("UPDATE codigos_pkce SET usado = 1 WHERE hash = ?1");
  if (!u) return erro(u.erro());
  u->ligar(1, sha256_hex(codigo));
  if (auto r = u->executar(); !r) return erro(r.erro());
  if (auto r = t->confirmar(); !r) return erro(r.erro());
  if (!valido) return recusa(Recusa::ja_usado);
  std::string calculado = desafio_s256(verificador);
  if (calculado.size() != desafio.size() || sodium_memcmp(calculado.data(), desafio.data(), desafio.size()) != 0)
    return recusa(Recusa::nao_confere);
  return usuario;
}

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
  auto q = db_.preparar("SELECT " + lista_de_colunas(colunas) + " FROM perfis" + onde("usuario_id", filtros));
  if (!q) return falha(erro_db(q.erro()));
  q->ligar(1, usuario_id);
  ligar_filtros(*q, filtros);
  return linhas(*q, colunas);
}

Resultado<json> DadosContas::alterar_perfis(const std::string& usuario_id,
                                            const std::vector<std::pair<std::string, std::string>>& filtros, const json& valores) {
  std::lock_guard lk(mu_);
  auto t = sqlite::Transacao::iniciar(db_, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_db(t.erro()));
  std::string sets;
  std::vector<std::pair<std::string, const json*>> campos;
  for (auto it = valores.begin(); it != valores.end(); ++it) campos.emplace_back(it.key(), &it.value());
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
