// A prepared statement of the journal, finalised when it goes out of scope. Texts are bound and read
// as exact bytes: file names that are not valid UTF-8 keep their bytes in the journal.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt::motor {

class Consulta {
 public:
  Consulta(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Consulta() { sqlite3_finalize(st_); }
  Consulta(const Consulta&) = delete;
  Consulta& operator=(const Consulta&) = delete;

  bool ok() const { return st_ != nullptr; }
  std::string erro() const { return sqlite3_errmsg(db_); }

  // Binding fails only for programming errors (wrong index); the step then reports it.
  Consulta& texto(int i, std::string_view v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Consulta& inteiro(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Consulta& nulo(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int passo() { return sqlite3_step(st_); }
  void reiniciar() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }

  std::string col_texto(int i) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
  }
  // Valid until the next step.
  std::string_view col_vista(int i) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string_view();
  }
  std::int64_t col_inteiro(int i) const { return sqlite3_column_int64(st_, i); }
  bool col_nulo(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace zelt::motor
