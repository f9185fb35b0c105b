#pragma once
// Small helpers over SQLite's C interface for the stores that open their connections through data_lock: a
// prepared statement that finalises itself, and statements run for their effect. Failures throw vx::Failure
// with the one sentence of a database error (`error_text`), which every store answers with; SQLite's own words
// go to the log.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

inline constexpr const char* kNoRows = "Query returned no rows";
inline constexpr const char* kMultipleStatements = "Multiple statements provided";

// What the person is told of a failure that SQLite gave no sentence of its own for.
inline constexpr const char* kStoreFault = "Voxmere could not finish that because its data store gave an error.";
// A store file the drive failed to read or write (SQLite's IOERR).
inline constexpr const char* kDiskFaultSentence = "Voxmere could not read or write its data on the disk.";
// A store file that could not be opened (SQLite's CANTOPEN, or an open that failed and left the file read-only).
inline constexpr const char* kCannotOpenSentence = "Voxmere could not open one of its data files.";

// The sentence for the last failure of `db`, the one text of a database error that reaches a person: by its code
// (a full disk, a file that is read-only, damaged or held by another connection ...), else kStoreFault. SQLite's
// own words never reach the person; they go to the log, after `doing` when it is given.
std::string error_text(sqlite3* db, std::string_view doing = {});

// Runs one or more statements; throws error_text(db, doing) on the first failure.
void exec(sqlite3* db, const std::string& statements, std::string_view doing = {});
// Runs them and gives SQLite's own message on failure instead of throwing: for the log, or for a caller that
// goes on without the statement's effect. A person is told error_text(db) instead.
std::optional<std::string> try_exec(sqlite3* db, const std::string& statements);
// Whether `statement` can be prepared (a table or column exists, for example).
bool can_prepare(sqlite3* db, const std::string& statement);
// `name` as an SQL identifier in double quotes.
std::string identifier(std::string_view name);

// The strict readers of one result row: a stored value of another type (NULL included) fails with "Invalid column
// type T at index: I, name: N"; the optional ones take NULL as none. Statement's strict readers are these.
class Columns {
 public:
  explicit Columns(sqlite3_stmt* row) : row_(row) {}
  bool is_null(int column) const { return sqlite3_column_type(row_, column) == SQLITE_NULL; }
  std::string text(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::string> opt_text(int column) const;
  std::optional<std::int64_t> opt_integer(int column) const;

 private:
  void expect_type(int column, int type) const;
  sqlite3_stmt* row_;
};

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
  // Binds every parameter in order (?1, ?2 ...); the count must match the statement's, else "Wrong number of
  // parameters passed to query. Got G, needed N".
  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    expect_parameters(int(sizeof...(Values)));
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }
  Statement& bind(int index, std::nullopt_t) { return bind_null(index); }
  Statement& bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
  void expect_parameters(int given) const;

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

  // Strict readers: a stored value of another type (NULL included) fails with "Invalid column type T at index:
  // I, name: N"; the optional ones take NULL as none.
  std::string strict_text(int column) const;
  std::int64_t strict_integer(int column) const;
  std::optional<std::string> strict_optional_text(int column) const;
  std::optional<std::int64_t> strict_optional_integer(int column) const;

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

// A write that begins while its connection holds a read (a statement stepped and not reset, or a deferred
// transaction that has read) has to turn that read into a write, and SQLite refuses that at once, without the
// busy wait, whenever another connection writes meanwhile: the person would hear that another part was writing.
// Such a write is logged with its statement; once `refuse_writes_over_reads(true)` was called (the tests do) it is
// refused instead, so that every path a test runs shows the slip whether or not another writer came.
void refuse_writes_over_reads(bool refuse);
// The check of a statement about to take its first step; every statement helper calls it.
void check_write_start(sqlite3* db, sqlite3_stmt* statement);

// Runs `write` again for as long as it is refused because another connection holds the database past the wait
// every statement makes, until it goes through or the application stops: for a write that no one would try
// again, such as the end of a reply, made outside a transaction (inside one, waiting again cannot help). Any
// other failure is thrown at once.
void retry_while_busy(const std::function<void()>& write);

// The first column of the first row as an integer (0 when there is no row or it is NULL).
std::int64_t integer_of(sqlite3* db, std::string_view text);

}  // namespace sql
