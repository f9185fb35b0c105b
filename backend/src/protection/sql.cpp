#include "protection/sql.hpp"

#include <utility>

#include "common/failure.hpp"

namespace sql {

std::optional<std::string> try_exec(sqlite3* db, const std::string& statements) {
  char* message = nullptr;
  if (sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return text;
}

void exec(sqlite3* db, const std::string& statements) {
  if (auto error = try_exec(db, statements)) throw vx::Failure(*error);
}

bool can_prepare(sqlite3* db, const std::string& statement) {
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db, statement.c_str(), int(statement.size()), &prepared, nullptr);
  sqlite3_finalize(prepared);
  return rc == SQLITE_OK;
}

std::string identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

Statement::Statement(sqlite3* db, std::string_view text) : db_(db) {
  if (sqlite3_prepare_v2(db, text.data(), int(text.size()), &statement_, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    throw vx::Failure(message);
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(statement_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw vx::Failure(sqlite3_errmsg(db_));
}

int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(db_);
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_, column);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes), std::size_t(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::vector<std::uint8_t> Statement::blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  if (!bytes || size <= 0) return {};
  return {bytes, bytes + size};
}

// Inside a transaction the caller already holds, a savepoint: a store operation that opened its write
// transaction before its deciding reads can call helpers that open their own.
WriteTransaction::WriteTransaction(sqlite3* db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
  exec(db, nested_ ? "SAVEPOINT vx_nested" : "BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  if (nested_) {
    try_exec(db_, "ROLLBACK TO vx_nested");
    try_exec(db_, "RELEASE vx_nested");
  } else {
    try_exec(db_, "ROLLBACK");
  }
}

void WriteTransaction::commit() {
  exec(db_, nested_ ? "RELEASE vx_nested" : "COMMIT");
  open_ = false;
}

ReadTransaction::ReadTransaction(sqlite3* db) : db_(db) {
  if (sqlite3_get_autocommit(db) == 0) return;
  exec(db, "BEGIN");
  open_ = true;
}

ReadTransaction::~ReadTransaction() {
  if (open_) try_exec(db_, "COMMIT");
}

std::int64_t integer_of(sqlite3* db, std::string_view text) {
  Statement statement(db, text);
  return statement.step() ? statement.integer(0) : 0;
}

}  // namespace sql
