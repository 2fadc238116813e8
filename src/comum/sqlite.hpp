// A thin RAII layer over the SQLite C API: a connection, its prepared statements and a transaction
// guard; the one open routine of the program's databases; and `Banco`, the one holder every database
// of the program lives in (its one connection behind a mutex, with the poisoning rule). Failures come
// back as the library's own error text; each module wraps that text in its own wording ("Erro no
// banco: {}", "Erro no diário da cópia: {}", ...).
//
// A connection is not thread-safe by itself (the program opens them without the library's mutex): a
// `Banco` serialises every use of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comum/resultado.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zelt::sqlite {

class Comando;
class ComandoGuardado;

class Conexao {
 public:
  Conexao();
  ~Conexao();
  Conexao(Conexao&& o) noexcept;
  Conexao& operator=(Conexao&& o) noexcept;
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;

  // sqlite3_open_v2 with the given flags (SQLITE_OPEN_*). Nothing stays open on failure.
  static Resultado<Conexao> abrir(const std::string& caminho, int flags);

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* bruto() const { return db_; }
  std::string ultimo_erro() const;

  Status tempo_de_espera(int milissegundos);
  // Runs a batch of statements separated by semicolons, discarding any rows.
  Status executar(const char* sql);
  Resultado<Comando> preparar(std::string_view sql);
  // The statement for `sql`, prepared on first use and kept for the connection's life: for the
  // statements run on every call, whose preparation would cost as much as running them. The handle
  // resets the statement and clears its bindings when it goes, so that a kept statement never holds
  // a read open. A statement still in use when asked for again is prepared afresh for that use.
  Resultado<ComandoGuardado> guardado(std::string_view sql);
  // A size remembered with the connection between calls, under a name of its user's choosing: the
  // size of the latest large reply of a kind, so that the next one is reserved at once. 0 when none.
  std::size_t tamanho_lembrado(std::string_view nome) const;
  void lembrar_tamanho(std::string_view nome, std::size_t tamanho);  // 0 forgets
  // First column of the first row as text; an empty text when the statement gives no row or NULL.
  Resultado<std::string> consultar_texto(std::string_view sql);
  Resultado<std::int64_t> consultar_inteiro(std::string_view sql);

  // Rows changed by the latest INSERT, UPDATE or DELETE (not counting trigger rows).
  std::int64_t linhas_alteradas() const;
  // Rowid of the latest successful INSERT on this connection.
  std::int64_t ultimo_rowid() const;
  bool em_transacao() const;

  void fechar();

 private:
  struct Guardados;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Guardados> guardados_;
};

// A prepared statement. Binding errors are kept and reported by the next passo().
class Comando {
 public:
  Comando() = default;
  ~Comando();
  Comando(Comando&& o) noexcept;
  Comando& operator=(Comando&& o) noexcept;
  Comando(const Comando&) = delete;
  Comando& operator=(const Comando&) = delete;

  // Parameters are numbered from 1; values are copied.
  Comando& ligar(int i, std::string_view texto);
  // Binds the text without copying it: it must stay unchanged until the statement is reset.
  Comando& ligar_sem_copia(int i, std::string_view texto);
  Comando& ligar(int i, std::int64_t valor);
  Comando& ligar(int i, int valor) { return ligar(i, static_cast<std::int64_t>(valor)); }
  Comando& ligar(int i, double valor);
  Comando& ligar_nulo(int i);
  Comando& ligar_blob(int i, const void* dados, std::size_t n);

  // true: a row is ready to read; false: the statement is done.
  Resultado<bool> passo();
  // Steps to the end, discarding rows.
  Status executar();
  // Back to the start with bindings cleared, for the next use.
  void reiniciar();

  // Columns of the current row, numbered from 0.
  bool nulo(int c) const;
  std::string_view texto_view(int c) const;  // valid until the next passo() or reiniciar()
  std::string texto(int c) const { return std::string(texto_view(c)); }
  std::int64_t inteiro(int c) const;
  double real(int c) const;
  std::vector<std::uint8_t> blob(int c) const;

 private:
  friend class Conexao;
  Comando(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
  void guardar_erro(int rc);

  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  std::string erro_ligacao_;
};

// A kept statement in use (see Conexao::guardado).
class ComandoGuardado {
 public:
  ComandoGuardado(ComandoGuardado&& o) noexcept;
  ComandoGuardado& operator=(ComandoGuardado&&) = delete;
  ComandoGuardado(const ComandoGuardado&) = delete;
  ~ComandoGuardado();

  Comando* operator->() { return c_; }
  Comando& operator*() { return *c_; }

 private:
  friend class Conexao;
  ComandoGuardado(Comando* c, bool* em_uso) : c_(c), em_uso_(em_uso) {}
  explicit ComandoGuardado(Comando proprio);

  std::unique_ptr<Comando> proprio_;  // a fresh statement when the kept one was in use
  Comando* c_ = nullptr;
  bool* em_uso_ = nullptr;
};

// BEGIN on creation; ROLLBACK on destruction unless confirmar() succeeded.
class Transacao {
 public:
  // `inicio`: "BEGIN", "BEGIN IMMEDIATE" or "BEGIN EXCLUSIVE".
  static Resultado<Transacao> iniciar(Conexao& c, const char* inicio = "BEGIN");
  ~Transacao();
  Transacao(Transacao&& o) noexcept;
  Transacao& operator=(Transacao&&) = delete;
  Transacao(const Transacao&) = delete;

  Status confirmar();  // COMMIT; after a failure the destructor rolls back
  void desfazer();     // ROLLBACK now

 private:
  explicit Transacao(Conexao* c) : c_(c) {}
  Conexao* c_ = nullptr;
};

// Where the open of a database stopped.
struct FalhaDeAbertura {
  enum class Etapa {
    abrir,          // the file could not be opened
    espera,         // the busy timeout could not be set
    verificacao,    // the caller's check refused the file (texto is the check's own)
    modo_wal,       // asking for WAL failed
    modo_recusado,  // the file stayed in another journal mode (texto is that mode)
    sincronia,      // synchronous FULL could not be set
  };
  Etapa etapa = Etapa::abrir;
  std::string texto;
};

// The open of every database of the program: read-write, created when missing, URI names allowed,
// without the library's mutex; a busy timeout of 5000 ms; then `verificar` (checks that must run
// before WAL is switched on, which would rewrite the header of a file they refuse); then WAL and
// synchronous FULL. Nothing stays open on failure.
Resultado<Conexao, FalhaDeAbertura> abrir_duravel(const std::string& caminho,
                                                  const std::function<Status(Conexao&)>& verificar = {});

// The "file:" URI of a path with the query `consulta` ("mode=ro", "immutable=1"…): every byte but
// unreserved characters and "/" percent-encoded, so that no "?", "#" or "%" of the path changes what
// the URI means.
std::string uri_do_arquivo(const std::string& caminho, std::string_view consulta);

// A database of the program: its one connection behind a mutex, shared by reference count. Every use
// holds the lock for one whole operation. A holder that lets an exception escape poisons the lock:
// from then on every `travar` answers the database's own "locked by an earlier error" text until the
// program restarts, because the connection may be in a state nobody can vouch for.
//
//   auto g = banco.travar();
//   if (!g) return falha(g.erro());
//   gravar_documento(g->conexao(), ...);
//
// or, for one operation that returns a Resultado / Status:
//
//   auto r = banco.com_conexao([&](sqlite::Conexao& c) { return ler_documento(c, col, id); });
class Banco {
 public:
  Banco(Conexao conexao, std::string texto_travado)
      : conexao_(std::move(conexao)), texto_travado_(std::move(texto_travado)) {}
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  // The held lock. Destroyed while an exception unwinds past it, it poisons the database.
  class Guarda {
   public:
    Guarda(Guarda&& o) noexcept
        : banco_(std::exchange(o.banco_, nullptr)), trava_(std::move(o.trava_)), excecoes_(o.excecoes_) {}
    Guarda& operator=(Guarda&&) = delete;
    Guarda(const Guarda&) = delete;
    ~Guarda() {
      if (banco_ != nullptr && std::uncaught_exceptions() > excecoes_) banco_->envenenado_.store(true);
    }

    Conexao& conexao() { return banco_->conexao_; }

   private:
    friend class Banco;
    Guarda(Banco* banco, std::unique_lock<std::timed_mutex> trava)
        : banco_(banco), trava_(std::move(trava)), excecoes_(std::uncaught_exceptions()) {}

    Banco* banco_;
    std::unique_lock<std::timed_mutex> trava_;
    int excecoes_;
  };

  // Waits for the lock. A poisoned database gives its "locked by an earlier error" text.
  Resultado<Guarda> travar() {
    std::unique_lock<std::timed_mutex> trava(mu_);
    if (envenenado_.load()) return falha(texto_travado_);
    if (!conexao_) return falha(std::string(kTextoFechado));
    return Guarda(this, std::move(trava));
  }

  // Closes the connection (a database in WAL moves its log into the file and removes it) once the
  // operation holding the lock ends, waiting for it at most `espera`; from then on every `travar`
  // answers kTextoFechado. false when the lock stayed held that long: the connection is left as it is,
  // its log kept for the next open.
  bool fechar(std::chrono::milliseconds espera) {
    std::unique_lock<std::timed_mutex> trava(mu_, std::defer_lock);
    if (!trava.try_lock_for(espera)) return false;
    conexao_.fechar();
    return true;
  }
  static constexpr std::string_view kTextoFechado = "O banco foi fechado: o programa está terminando.";

  // Runs f(conexao) under the lock; f returns a Resultado<T> or a Status.
  template <class F>
  auto com_conexao(F&& f) -> std::invoke_result_t<F, Conexao&> {
    auto g = travar();
    if (!g) return falha(g.erro());
    return std::forward<F>(f)(g->conexao());
  }

  bool envenenado() const { return envenenado_.load(); }

 private:
  std::timed_mutex mu_;
  std::atomic<bool> envenenado_{false};
  Conexao conexao_;
  const std::string texto_travado_;
};

}  // namespace zelt::sqlite
