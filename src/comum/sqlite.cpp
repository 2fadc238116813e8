/*
 * Wraps the SQLite C API in owning handles. `Conexao` owns the database handle plus a lazily
 * created `Guardados`, which holds prepared statements keyed by their SQL text and the sizes
 * remembered by name. `Comando` owns one statement, keeps the first binding error and reports it
 * at the next `passo`. `ComandoGuardado` lends a kept statement, flags it in use, and resets it
 * when it goes. `Transacao` brackets work in BEGIN/COMMIT and rolls back otherwise.
 * `abrir_duravel` opens a database in a fixed order: busy timeout, the caller's check, WAL, then
 * synchronous FULL.
 */
#include "comum/sqlite.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <limits>
#include <map>

namespace zelt::sqlite {

// --- Conexao

struct Conexao::Guardados {
  // `em_uso` is true while a live ComandoGuardado holds this statement; its destructor sets it
  // back to false.
  struct Item {
    Comando comando;
    bool em_uso = false;
  };
  // `std::less<>` lets `find` take a string_view without building a std::string for each lookup.
  std::map<std::string, Item, std::less<>> por_sql;
  std::map<std::string, std::size_t, std::less<>> tamanhos;
};

Conexao::Conexao() = default;
Conexao::~Conexao() { fechar(); }

// The source's handle is nulled, so its destructor's `fechar` closes nothing.
Conexao::Conexao(Conexao&& o) noexcept : db_(o.db_), guardados_(std::move(o.guardados_)) { o.db_ = nullptr; }

Conexao& Conexao::operator=(Conexao&& o) noexcept {
  if (this != &o) {
    // The connection this object held is closed before the other one is taken over.
    fechar();
    db_ = o.db_;
    guardados_ = std::move(o.guardados_);
    o.db_ = nullptr;
  }
  return *this;
}

void Conexao::fechar() {
  guardados_.reset();  // kept statements are finalized before the connection closes
  if (db_ == nullptr) return;
  // Every statement is owned by a Comando that finalizes it; close_v2 still copes with a straggler.
  if (sqlite3_close_v2(db_) != SQLITE_OK) std::fprintf(stderr, "[banco] falha ao fechar conexão: %s\n", sqlite3_errmsg(db_));
  db_ = nullptr;
}

// sqlite3_open_v2 can hand back a handle even when it fails. Its message is read before the handle
// is closed, and the generic code text is used only when no handle exists.
Resultado<Conexao> Conexao::abrir(const std::string& caminho, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(caminho.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string texto = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return falha(texto);
  }
  Conexao c;
  c.db_ = db;
  return c;
}

std::string Conexao::ultimo_erro() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "conexão fechada"; }

Status Conexao::tempo_de_espera(int milissegundos) {
  if (sqlite3_busy_timeout(db_, milissegundos) != SQLITE_OK) return falha(ultimo_erro());
  return {};
}

Status Conexao::executar(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string texto = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return falha(texto);
  }
  return {};
}

Resultado<Comando> Conexao::preparar(std::string_view sql) {
  // The length goes to sqlite3_prepare_v2 as an int, so longer text is refused before the cast.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return falha("comando grande demais");
  sqlite3_stmt* st = nullptr;
  // Only the first statement of the text is prepared; the rest is ignored, since no tail pointer
  // is asked for.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    std::string texto = ultimo_erro();
    sqlite3_finalize(st);
    return falha(texto);
  }
  // Text holding only white space or comments prepares with SQLITE_OK but yields no statement.
  if (st == nullptr) return falha("comando vazio");
  return Comando(st, db_);
}

Resultado<ComandoGuardado> Conexao::guardado(std::string_view sql) {
  if (!guardados_) guardados_ = std::make_unique<Guardados>();
  auto it = guardados_->por_sql.find(sql);
  if (it == guardados_->por_sql.end()) {
    auto c = preparar(sql);
    if (!c) return falha(c.erro());
    it = guardados_->por_sql.emplace(std::string(sql), Guardados::Item{std::move(c).valor(), false}).first;
  } else if (it->second.em_uso) {
    // The kept entry is left alone; the fresh statement is owned by the handle and finalised when
    // the handle goes.
    auto c = preparar(sql);
    if (!c) return falha(c.erro());
    return ComandoGuardado(std::move(c).valor());
  }
  it->second.em_uso = true;
  return ComandoGuardado(&it->second.comando, &it->second.em_uso);
}

std::size_t Conexao::tamanho_lembrado(std::string_view nome) const {
  if (!guardados_) return 0;
  auto it = guardados_->tamanhos.find(nome);
  return it == guardados_->tamanhos.end() ? 0 : it->second;
}

void Conexao::lembrar_tamanho(std::string_view nome, std::size_t tamanho) {
  if (!guardados_) guardados_ = std::make_unique<Guardados>();
  auto it = guardados_->tamanhos.find(nome);
  // A zero is erased rather than stored, since `tamanho_lembrado` already answers 0 for a missing
  // name.
  if (tamanho == 0) {
    if (it != guardados_->tamanhos.end()) guardados_->tamanhos.erase(it);
  } else if (it != guardados_->tamanhos.end()) {
    it->second = tamanho;
  } else {
    guardados_->tamanhos.emplace(std::string(nome), tamanho);
  }
}

Resultado<std::string> Conexao::consultar_texto(std::string_view sql) {
  auto c = preparar(sql);
  if (!c) return falha(c.erro());
  auto linha = c->passo();
  if (!linha) return falha(linha.erro());
  // A NULL first column also gives an empty text, because `texto_view` maps a null column pointer
  // to an empty view.
  if (!*linha) return std::string();
  return c->texto(0);
}

Resultado<std::int64_t> Conexao::consultar_inteiro(std::string_view sql) {
  auto c = preparar(sql);
  if (!c) return falha(c.erro());
  auto linha = c->passo();
  if (!linha) return falha(linha.erro());
  // Unlike `consultar_texto`, an empty result is an error here, because 0 would be
  // indistinguishable from a real value.
  if (!*linha) return falha("a consulta não devolveu linha");
  return c->inteiro(0);
}

std::int64_t Conexao::linhas_alteradas() const { return sqlite3_changes64(db_); }

std::int64_t Conexao::ultimo_rowid() const { return sqlite3_last_insert_rowid(db_); }

// Autocommit is off only between a BEGIN and the end of that transaction.
bool Conexao::em_transacao() const { return sqlite3_get_autocommit(db_) == 0; }

// --- Comando

Comando::~Comando() { sqlite3_finalize(st_); }

// Nulling the source's statement keeps its destructor from finalising the moved statement.
Comando::Comando(Comando&& o) noexcept : st_(o.st_), db_(o.db_), erro_ligacao_(std::move(o.erro_ligacao_)) {
  o.st_ = nullptr;
}

Comando& Comando::operator=(Comando&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(st_);
    st_ = o.st_;
    db_ = o.db_;
    erro_ligacao_ = std::move(o.erro_ligacao_);
    o.st_ = nullptr;
  }
  return *this;
}

// Only the first error is kept; later binds still run, but their errors would hide the cause.
void Comando::guardar_erro(int rc) {
  if (rc != SQLITE_OK && erro_ligacao_.empty()) erro_ligacao_ = sqlite3_errmsg(db_);
}

Comando& Comando::ligar(int i, std::string_view texto) {
  // SQLITE_TRANSIENT makes the library copy the text, so the caller's buffer may change right
  // after.
  guardar_erro(sqlite3_bind_text64(st_, i, texto.data(), texto.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Comando& Comando::ligar_sem_copia(int i, std::string_view texto) {
  // SQLITE_STATIC: the library keeps the pointer, which is why the text must outlive the
  // statement's next reset.
  guardar_erro(sqlite3_bind_text64(st_, i, texto.data(), texto.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Comando& Comando::ligar(int i, std::int64_t valor) {
  guardar_erro(sqlite3_bind_int64(st_, i, valor));
  return *this;
}

Comando& Comando::ligar(int i, double valor) {
  guardar_erro(sqlite3_bind_double(st_, i, valor));
  return *this;
}

Comando& Comando::ligar_nulo(int i) {
  guardar_erro(sqlite3_bind_null(st_, i));
  return *this;
}

Comando& Comando::ligar_blob(int i, const void* dados, std::size_t n) {
  guardar_erro(sqlite3_bind_blob64(st_, i, dados, n, SQLITE_TRANSIENT));
  return *this;
}

Resultado<bool> Comando::passo() {
  // A binding error stops the step before the statement runs, so a half-bound statement never
  // executes.
  if (!erro_ligacao_.empty()) return falha(erro_ligacao_);
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string texto = sqlite3_errmsg(db_);
  // Leaves the statement reusable and releases what it held in the transaction.
  sqlite3_reset(st_);
  return falha(texto);
}

Status Comando::executar() {
  // Rows are stepped past and discarded until SQLITE_DONE or the first error.
  for (;;) {
    auto r = passo();
    if (!r) return falha(r.erro());
    if (!*r) return {};
  }
}

void Comando::reiniciar() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  // Clearing the kept binding error lets a reused statement start clean.
  erro_ligacao_.clear();
}

bool Comando::nulo(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }

std::string_view Comando::texto_view(int c) const {
  // The text is fetched before the byte count; the count describes the value in the form the text
  // call produced.
  const unsigned char* p = sqlite3_column_text(st_, c);
  int n = sqlite3_column_bytes(st_, c);
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::int64_t Comando::inteiro(int c) const { return sqlite3_column_int64(st_, c); }

double Comando::real(int c) const { return sqlite3_column_double(st_, c); }

std::vector<std::uint8_t> Comando::blob(int c) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, c));
  int n = sqlite3_column_bytes(st_, c);
  // A NULL or zero-length blob gives a null pointer, returned as an empty vector.
  if (p == nullptr) return {};
  return std::vector<std::uint8_t>(p, p + n);
}

// --- ComandoGuardado

ComandoGuardado::ComandoGuardado(Comando proprio)
    : proprio_(std::make_unique<Comando>(std::move(proprio))), c_(proprio_.get()) {}

ComandoGuardado::ComandoGuardado(ComandoGuardado&& o) noexcept
    : proprio_(std::move(o.proprio_)), c_(o.c_), em_uso_(o.em_uso_) {
  // Nulling both pointers keeps the moved-from handle's destructor from resetting or releasing the
  // statement.
  o.c_ = nullptr;
  o.em_uso_ = nullptr;
}

ComandoGuardado::~ComandoGuardado() {
  if (c_ == nullptr) return;
  // The reset runs before the members are destroyed, so a fresh statement in `proprio_` is reset
  // and then finalised. A kept one is reset and handed back by clearing its flag.
  c_->reiniciar();
  if (em_uso_ != nullptr) *em_uso_ = false;
}

// --- Transacao

Resultado<Transacao> Transacao::iniciar(Conexao& c, const char* inicio) {
  // The Transacao is made only after the BEGIN succeeds, so no guard exists for a transaction that
  // never began.
  auto r = c.executar(inicio);
  if (!r) return falha(r.erro());
  return Transacao(&c);
}

Transacao::Transacao(Transacao&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }

Transacao::~Transacao() { desfazer(); }

Status Transacao::confirmar() {
  if (c_ == nullptr) return falha("transação já encerrada");
  auto r = c_->executar("COMMIT");
  // On failure `c_` stays set, so `desfazer` or the destructor still issues the ROLLBACK.
  if (r) c_ = nullptr;
  return r;
}

void Transacao::desfazer() {
  if (c_ == nullptr) return;
  // A failed statement or COMMIT may already have ended the transaction inside the library.
  if (c_->em_transacao()) {
    auto r = c_->executar("ROLLBACK");
    if (!r) std::fprintf(stderr, "[banco] falha ao desfazer transação: %s\n", r.erro().c_str());
  }
  c_ = nullptr;
}

// --- abrir_duravel

namespace {

// Folds only ASCII letters, which suffices for comparing journal-mode names.
bool igual_sem_caixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Falha<FalhaDeAbertura> parou(FalhaDeAbertura::Etapa etapa, std::string texto) {
  return Falha<FalhaDeAbertura>{FalhaDeAbertura{etapa, std::move(texto)}};
}

}  // namespace

Resultado<Conexao, FalhaDeAbertura> abrir_duravel(const std::string& caminho,
                                                  const std::function<Status(Conexao&)>& verificar) {
  using Etapa = FalhaDeAbertura::Etapa;
  // NOMUTEX leaves serialisation to the caller; `Banco` provides it.
  auto aberta = Conexao::abrir(caminho, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!aberta) return parou(Etapa::abrir, aberta.erro());
  Conexao c = std::move(aberta).valor();
  if (auto r = c.tempo_de_espera(5000); !r) return parou(Etapa::espera, r.erro());
  if (verificar)
    if (auto r = verificar(c); !r) return parou(Etapa::verificacao, r.erro());
  auto modo = c.consultar_texto("PRAGMA journal_mode=WAL");
  if (!modo) return parou(Etapa::modo_wal, modo.erro());
  if (!igual_sem_caixa(*modo, "wal")) return parou(Etapa::modo_recusado, *modo);
  if (auto r = c.executar("PRAGMA synchronous=FULL;"); !r) return parou(Etapa::sincronia, r.erro());
  return c;
}

// Example: "/a b?c" with "mode=ro" gives "file:/a%20b%3Fc?mode=ro".
std::string uri_do_arquivo(const std::string& caminho, std::string_view consulta) {
  static const char* const hex = "0123456789ABCDEF";
  std::string u = "file:";
  for (unsigned char c : caminho) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      u += static_cast<char>(c);
    } else {
      // Every other byte is escaped one by one, so a two-byte UTF-8 character becomes two %XX
      // groups.
      u += '%';
      u += hex[c >> 4];
      u += hex[c & 15];
    }
  }
  return u + "?" + std::string(consulta);
}

}  // namespace zelt::sqlite
