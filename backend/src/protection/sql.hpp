#pragma once
// Small helpers over SQLite's C interface for the stores that open their connections through data_lock: a
// prepared statement that finalises itself, and statements run for their effect. Failures throw vx::Failure
// with the database's own message.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

// Runs one or more statements; throws on the first failure.
void exec(sqlite3* db, const std::string& statements);
// Runs them and gives the database's message on failure instead of throwing.
std::optional<std::string> try_exec(sqlite3* db, const std::string& statements);
// Whether `statement` can be prepared (a table or column exists, for example).
bool can_prepare(sqlite3* db, const std::string& statement);
// `name` as an SQL identifier in double quotes.
std::string identifier(std::string_view name);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view text);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_null(int index);

  // True while a row is at hand, false once the statement is done; throws on an error.
  bool step();
  // Steps to the end and gives the number of rows changed.
  int run();
  void reset();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;  // "" for NULL
  std::optional<std::string> optional_text(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  std::vector<std::uint8_t> blob(int column) const;

  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// "BEGIN IMMEDIATE" on construction (a savepoint inside a transaction already open); rolled back when left
// without commit(). A store operation that reads to decide what it writes opens it before those reads.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  sqlite3* db_;
  bool nested_ = false;
  bool open_ = true;
};

// One snapshot for a group of reads: "BEGIN" on construction, ended when left. Inside a transaction the caller
// already holds, it does nothing, since that transaction is the snapshot.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool open_ = false;
};

// The first column of the first row as an integer (0 when there is no row or it is NULL).
std::int64_t integer_of(sqlite3* db, std::string_view text);

}  // namespace sql
