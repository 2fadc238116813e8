// A thin RAII layer over the SQLite C API: a connection, its prepared statements and a transaction
// guard. Failures come back as the library's own error text; each module wraps that text in its own
// wording ("Erro no banco: {}", "Erro no diário da cópia: {}", ...).
//
// A connection is not thread-safe by itself (the program opens them without the library's mutex):
// whoever shares one puts it behind a lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zelt::sqlite {

class Comando;

class Conexao {
 public:
  Conexao() = default;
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
  // First column of the first row as text; an empty text when the statement gives no row or NULL.
  Resultado<std::string> consultar_texto(std::string_view sql);
  Resultado<std::int64_t> consultar_inteiro(std::string_view sql);

  // Rows changed by the latest INSERT, UPDATE or DELETE (not counting trigger rows).
  std::int64_t linhas_alteradas() const;
  bool em_transacao() const;

  void fechar();

 private:
  sqlite3* db_ = nullptr;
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

}  // namespace zelt::sqlite
