#pragma once
// Small statement and transaction helpers of the prompt store's modules. Every failure throws vx::Failure with
// the database error's sentence (::sql::error_text); SQLite's own words go to the log.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.hpp"
#include "protection/sql.hpp"

namespace prompts::sql {

[[noreturn]] inline void fail(sqlite3* db) { throw vx::Failure(::sql::error_text(db)); }

// `doing` names the step in the log line of a failure.
inline void exec(sqlite3* db, const char* statement, std::string_view doing = {}) {
  ::sql::exec(db, statement, doing);
}

class Statement {
 public:
  Statement(sqlite3* db, std::string_view text) : db_(db) {
    if (sqlite3_prepare_v2(db, text.data(), int(text.size()), &stmt_, nullptr) != SQLITE_OK) fail(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int at, std::string_view text) {
    check(sqlite3_bind_text(stmt_, at, text.data(), int(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int at, const char* text) { return bind(at, std::string_view(text)); }
  Statement& bind(int at, const std::string& text) { return bind(at, std::string_view(text)); }
  Statement& bind(int at, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, at, value));
    return *this;
  }
  Statement& bind(int at, int value) { return bind(at, std::int64_t(value)); }
  Statement& bind(int at, std::optional<std::int64_t> value) {
    if (value) return bind(at, *value);
    check(sqlite3_bind_null(stmt_, at));
    return *this;
  }

  // True with a row in hand, false when done.
  bool step() {
    ::sql::check_write_start(db_, stmt_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_);
  }
  void run() {
    while (step()) {
    }
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, column))) : "";
  }
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One transaction, begun as a writer so that the busy wait applies to it; rolled back (its own failure ignored)
// unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) { exec(db, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    exec(db_, "COMMIT");
    done_ = true;
  }
  void rollback() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

inline std::int64_t single_integer(sqlite3* db, std::string_view text) {
  Statement s(db, text);
  return s.step() ? s.integer(0) : 0;
}

inline constexpr const char* NOW_SQL = "strftime('%Y-%m-%dT%H:%M:%SZ','now')";

}  // namespace prompts::sql
