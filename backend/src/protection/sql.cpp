#include "protection/sql.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "common/descriptors.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "protection/data_lock.hpp"
#include "protection/store_failure.hpp"

namespace sql {

namespace {

// An engine message can quote a search text; the log keeps its beginning.
constexpr std::size_t kLoggedChars = 300;

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// What the person is told of a failure, by SQLite's primary code; the engine's own words go to the log. A code
// without a sentence of its own (a statement the engine refused, a value of the wrong type ...) gets kStoreFault.
const char* sentence_of(int primary) {
  switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return data_lock::kOtherWriterSentence;
    case SQLITE_FULL: return vx::kDiskFullSentence;
    case SQLITE_IOERR: return kDiskFaultSentence;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "One of Voxmere's data files is damaged, so Voxmere could not use it.";
    case SQLITE_READONLY: return vx::kReadOnlySentence;
    case SQLITE_CANTOPEN: return kCannotOpenSentence;
    case SQLITE_PERM:
    case SQLITE_AUTH: return "Voxmere is not allowed to use one of its data files.";
    case SQLITE_NOMEM: return "There was not enough memory to finish that.";
    case SQLITE_TOOBIG: return "That is too large to store.";
    case SQLITE_CONSTRAINT: return "That could not be saved because it clashes with what is already stored.";
    default: return kStoreFault;
  }
}

// The failure of a statement or of statements run: a StoreFailure unless the store refused the value itself.
[[noreturn]] void throw_failure(sqlite3* db, std::string_view doing = {}) {
  const int primary = db ? sqlite3_extended_errcode(db) & 0xFF : SQLITE_ERROR;
  std::string sentence = error_text(db, doing);
  if (primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_ERROR ||
      primary == SQLITE_MISMATCH || primary == SQLITE_RANGE)
    throw vx::Failure(sentence);
  throw StoreFailure(sentence);
}

// A value the statement cannot take (too large, no memory for it) fails at its bind instead of leaving the
// parameter NULL; an index the statement does not have is bind_all's count check to find.
void check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_RANGE) throw vx::Failure(error_text(db));
}

bool only_blanks(const char* rest) {
  for (; rest && *rest; ++rest)
    if (*rest != ' ' && *rest != '\t' && *rest != '\n' && *rest != '\r' && *rest != ';') return false;
  return true;
}

std::atomic<bool> refusing_writes_over_reads{false};

// Logs, or refuses, a write about to begin over a read the connection holds.
void check_write_over_read(sqlite3* db, const char* statement) {
  if (sqlite3_txn_state(db, nullptr) != SQLITE_TXN_READ) return;
  // A store that could only be opened for reading holds no more than a read even under BEGIN IMMEDIATE; its write
  // is refused as read-only, whoever else writes.
  if (sqlite3_db_readonly(db, "main") == 1) return;
  const std::string text = utf8::capped(statement ? statement : "", kLoggedChars);
  vx::log("sql", "a write began over a read this connection still holds: {}", text);
  if (refusing_writes_over_reads) throw vx::Failure("A write began over a read this connection still holds: " + text);
}

}  // namespace

void refuse_writes_over_reads(bool refuse) { refusing_writes_over_reads = refuse; }

// A store of a data folder moved under this copy is not written: its journal would be made at the old path. Nor,
// from the start of a transaction on, is a store of a folder whose own files are locked against changes: that
// folder can only be read, whichever of its stores a write reaches.
void refuse_in_the_folders_state(sqlite3* db, bool starts_a_transaction) {
  if (!vx::open_store_still_there(db)) throw vx::Failure(vx::kFolderMovedSentence);
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return;
  if (auto refusal = starts_a_transaction ? vx::held_folder_refusal(file) : vx::moved_folder_refusal(file))
    throw vx::Failure(*refusal);
}

void check_write_start(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_stmt_busy(statement) || sqlite3_stmt_readonly(statement)) return;
  check_write_over_read(db, sqlite3_sql(statement));
  refuse_in_the_folders_state(db, sqlite3_get_autocommit(db) != 0);
}

std::string error_text(sqlite3* db, std::string_view doing) {
  const std::string context = doing.empty() ? "" : std::string(doing) + ": ";
  if (!db) {
    vx::log("sql", "{}no connection to the database", context);
    return kStoreFault;
  }
  const int code = sqlite3_extended_errcode(db);
  const char* message = sqlite3_errmsg(db);
  const std::string words = utf8::capped(message && *message ? message : sqlite3_errstr(code), kLoggedChars);
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    vx::log("lock", "{}another connection held the database: {}", context, words);
  else
    vx::log("sql", "{}{} (error {})", context, words, code);
  // A file SQLite could not make (a journal, a new store) on a disk without space or inodes left is a full disk.
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) {
    const int system_error = sqlite3_system_errno(db);
    if (system_error == ENOSPC || system_error == EDQUOT) return vx::kDiskFullSentence;
    if (vx::is_out_of_descriptors(system_error) || (primary == SQLITE_CANTOPEN && vx::descriptors_exhausted()))
      return vx::kNoFilesLeftSentence;
    if (system_error == EROFS) {
      vx::note_read_only_drive();
      return vx::kReadOnlySentence;
    }
    // A journal that could not be made (the encrypting layer keeps no system error) on a drive that can only be
    // read or has no inodes left.
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file)
      if (auto state = vx::drive_state_sentence(std::filesystem::path(file).parent_path())) return *state;
  }
  // A store of a folder moved under this copy is opened read-only where it began.
  if (primary == SQLITE_READONLY && vx::held_folder_moved()) return vx::kFolderMovedSentence;
  if (primary == SQLITE_READONLY) vx::note_read_only_drive();
  // At a stop a write stops waiting for the lock: the stop, not the other writer, is why nothing was changed.
  if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && vx::stopping()) return vx::kClosingSentence;
  return sentence_of(primary);
}

void retry_while_busy(const std::function<void()>& write) {
  for (;;) {
    try {
      return write();
    } catch (const vx::Failure& failure) {
      if (failure.what() != std::string_view(data_lock::kOtherWriterSentence) || vx::stopping()) throw;
      vx::log("sql", "the database is still held by another connection; writing again");
    }
  }
}

std::optional<std::string> try_exec(sqlite3* db, const std::string& statements) {
  char* message = nullptr;
  if (sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return text;
}

void exec(sqlite3* db, const std::string& statements, std::string_view doing) {
  if (sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw_failure(db, doing);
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
  const char* rest = nullptr;
  if (sqlite3_prepare_v2(db, text.data(), int(text.size()), &statement_, &rest) != SQLITE_OK) {
    std::string message = error_text(db);
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    throw vx::Failure(message);
  }
  if (rest && rest < text.data() + text.size() &&
      !only_blanks(std::string(rest, std::size_t(text.data() + text.size() - rest)).c_str())) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    throw vx::Failure(kMultipleStatements);
  }
}

void Statement::expect_parameters(int given) const {
  const int needed = sqlite3_bind_parameter_count(statement_);
  if (given != needed)
    throw vx::Failure(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(db_, sqlite3_bind_int64(statement_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_bind(db_, sqlite3_bind_double(statement_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  check_bind(db_, sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  check_bind(db_, sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_null(int index) {
  check_bind(db_, sqlite3_bind_null(statement_, index));
  return *this;
}

bool Statement::step() {
  check_write_start(db_, statement_);
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_failure(db_);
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

void Columns::expect_type(int column, int type) const {
  const int found = sqlite3_column_type(row_, column);
  if (found == type) return;
  const char* name = sqlite3_column_name(row_, column);
  throw vx::Failure(
      fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), column, name ? name : ""));
}

std::string Columns::text(int column) const {
  expect_type(column, SQLITE_TEXT);
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row_, column)),
                     static_cast<std::size_t>(sqlite3_column_bytes(row_, column)));
}

std::int64_t Columns::integer(int column) const {
  expect_type(column, SQLITE_INTEGER);
  return sqlite3_column_int64(row_, column);
}

std::optional<std::string> Columns::opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Columns::opt_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::string Statement::strict_text(int column) const { return Columns(statement_).text(column); }
std::int64_t Statement::strict_integer(int column) const { return Columns(statement_).integer(column); }
std::optional<std::string> Statement::strict_optional_text(int column) const {
  return Columns(statement_).opt_text(column);
}
std::optional<std::int64_t> Statement::strict_optional_integer(int column) const {
  return Columns(statement_).opt_integer(column);
}

// Inside a transaction the caller already holds, a savepoint: a store operation that opened its write
// transaction before its deciding reads can call helpers that open their own.
WriteTransaction::WriteTransaction(sqlite3* db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
  // A savepoint inside a deferred transaction is no writer either: its first write turns the read into one.
  if (!nested_ || sqlite3_txn_state(db, nullptr) != SQLITE_TXN_WRITE)
    check_write_over_read(db, nested_ ? "SAVEPOINT inside a transaction that has not written" : "BEGIN IMMEDIATE");
  if (!nested_) refuse_in_the_folders_state(db, true);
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
  // A commit into a store removed or replaced under this copy as it wrote reached no file of the person's.
  if (!nested_ && !vx::open_store_still_there(db_)) throw vx::Failure(vx::kFolderMovedSentence);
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
