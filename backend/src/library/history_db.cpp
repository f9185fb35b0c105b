/*
 * Opens the history database and brings its schema up to date on each open, then does the same
 * upkeep for an archive attached as "arch". The shared steps take the schema name and run in one
 * order: columns, indexes, recording sizes, the hasAudio triggers and last the search index, as
 * later steps name columns that earlier ones add. Triggers then keep the derived tables in step
 * with History. Failed upkeep is mostly logged or ignored, because reads have a slower way without
 * it, while a failure to open the own database is thrown.
 */
#include "library/history_db.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "platform/data_folder.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_folder_privacy.hpp"
#include "protection/empty_store.hpp"
#include "protection/sql.hpp"
#include "protection/writer_queue.hpp"

namespace history_db {
namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column added here would never reach
// databases already in use; new ones belong in the list of later columns.
constexpr const char* kCreateHistory =
    "CREATE TABLE IF NOT EXISTS History (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, "
    "asrText TEXT, formattedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB)";

constexpr const char* kCreateNotes =
    "CREATE TABLE IF NOT EXISTS Notes (id INTEGER PRIMARY KEY AUTOINCREMENT, createdAt TEXT NOT NULL, "
    "updatedAt TEXT NOT NULL, title TEXT, body TEXT NOT NULL DEFAULT '', audio BLOB)";

// The columns that later releases added, in the order they came.
constexpr const char* kLaterColumns[] = {"sttMs INTEGER",         "engine TEXT",       "model TEXT",
                                         "polishMs INTEGER",      "polishProvider TEXT", "importedFrom TEXT",
                                         "deletedAt TEXT"};

// Adding a NOT NULL column to a table that has rows requires a default. It stands apart from the
// other later columns because its first addition must be followed by a fill.
constexpr const char* kHasAudioColumn = "hasAudio INTEGER NOT NULL DEFAULT 0";

// The byte length of a recording, whatever type it was stored with.
constexpr const char* kBytesOfNew = "length(CAST(NEW.audio AS BLOB))";

// Only the schema is quoted. The name goes in as it stands, so it must be a constant from the
// code.
std::string qualified(std::string_view schema, std::string_view name) {
  return sql::identifier(schema) + "." + std::string(name);
}

// Adds a column; true when it was added, false when it was there already (or the table is missing).
bool add_column(sqlite3* db, std::string_view schema, const char* column) {
  return !sql::try_exec(db, fmt::format("ALTER TABLE {} ADD COLUMN {}", qualified(schema, "History"), column));
}

// The schema belongs on the index name; the table after ON must be unqualified and is looked up in
// the same schema. Errors are dropped because an index changes only speed, and an archive without
// deletedAt simply goes without that one.
void ensure_timestamp_index(sqlite3* db, std::string_view schema) {
  sql::try_exec(db, fmt::format("CREATE INDEX IF NOT EXISTS {} ON History(timestamp DESC)",
                                qualified(schema, "History_timestamp")));
  // Searches list every scrubbed row; this finds them without reading the table.
  sql::try_exec(db, fmt::format("CREATE INDEX IF NOT EXISTS {} ON History(deletedAt)",
                                qualified(schema, "History_deletedAt")));
  // Counts, totals and insights read these instead of every row's texts.
  if (schema == "main") {
    // Holds the columns that totals and date ranges ask for, so these can be answered from the
    // index alone. Its WHERE must stay the same constant the queries use, or SQLite will not
    // choose it.
    sql::try_exec(db, fmt::format("CREATE INDEX IF NOT EXISTS {} ON History(timestamp, importedFrom, numWords, "
                                  "duration, app) WHERE {}",
                                  qualified(schema, "History_listed"), kOwnListedSql));
    sql::try_exec(db, fmt::format("CREATE INDEX IF NOT EXISTS {} ON History(id) WHERE {}",
                                  qualified(schema, "History_corrected"), kCorrectedSql));
  } else {
    sql::try_exec(db, fmt::format("CREATE INDEX IF NOT EXISTS {} ON History(timestamp, numWords, duration, app) "
                                  "WHERE {}",
                                  qualified(schema, "History_listed"), kArchiveListedSql));
  }
}

// Adds `hasAudio` and, on the open that added it, fills it from `audio` on every row.
void add_has_audio(sqlite3* db, std::string_view schema, std::string_view failure_line) {
  if (!add_column(db, schema, kHasAudioColumn)) return;
  // Should this fail, the rows keep the default 0, and ensure_has_audio_sync, which runs later in
  // both callers, corrects them when it first sets up its triggers.
  if (auto error = sql::try_exec(db, fmt::format("UPDATE {} SET hasAudio = (audio IS NOT NULL)",
                                                 qualified(schema, "History"))))
    vx::log("history", "{}{}", failure_line, *error);
}

// The path as UTF-8 text, bytes that are not UTF-8 replaced.
std::string lossy_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) utf8::append(out, utf8::decode(bytes, at));
  return out;
}

// The own history cannot do without a folder, so its absence is thrown; archive_db_path returns an
// empty path instead, as the archive is optional.
std::filesystem::path data_folder_or_throw() {
  std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) throw vx::Failure(kNoDataFolderSentence);
  return folder;
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

void wait_when_busy(sqlite3* db) { writer_queue::wait_when_busy(db, kBusyTimeoutMs); }

std::filesystem::path history_db_path() {
  const std::filesystem::path folder = data_folder_or_throw();
  data_folder_privacy::migrate_renamed_file(folder, kLegacyFileName, kFileName);
  return folder / kFileName;
}

// Prefers the current name and falls back to the legacy one without checking that it exists, so
// callers must test the path.
std::filesystem::path archive_db_path() {
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) return {};
  const std::filesystem::path current = folder / kArchiveFolder / kArchiveFileName;
  return file_exists(current) ? current : folder / kArchiveFolder / kLegacyArchiveFileName;
}

data_lock::Connection open_history_db() {
  const crypt_vfs::Bookkeeping opening;  // the schema and its indexes are no change of the call's
  const std::filesystem::path path = history_db_path();
  // When the empty store stands in, no folder is created and no file is opened; the same schema is
  // built in the store so that queries work unchanged.
  const bool stand_in = empty_store::stands_in_for(path);
  std::error_code ignored;
  if (!stand_in) std::filesystem::create_directories(path.parent_path(), ignored);
  data_lock::Connection db = stand_in ? empty_store::open() : data_lock::open(path);
  wait_when_busy(db.get());
  sql::exec(db.get(), kCreateHistory);
  // On most opens these columns exist already; each ALTER then fails and its error is ignored.
  for (const char* column : kLaterColumns) add_column(db.get(), "main", column);
  add_has_audio(db.get(), "main", "could not record which rows have audio: ");
  ensure_timestamp_index(db.get(), "main");
  ensure_audio_size(db.get(), "main");
  ensure_has_audio_sync(db.get(), "main");
  ensure_search_index(db.get(), "main");
  sql::exec(db.get(), kCreateNotes);
  // Has to come last, since all the schema work above writes to the store.
  if (stand_in) empty_store::refuse_writes(db.get());
  return db;
}

// Keeps the size of each recording in a small side table, so that a total need not read the
// recordings themselves.
void ensure_audio_size(sqlite3* db, std::string_view schema) {
  // Deliberately without IF NOT EXISTS: only a CREATE that succeeds shows that the table is new
  // and needs filling.
  const bool created = !sql::try_exec(
      db, fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, bytes INTEGER NOT NULL)",
                      qualified(schema, "AudioSize")));
  // Table names inside a trigger resolve within the trigger's own schema, so they carry no prefix.
  // The update trigger removes the old size first and inserts one only if audio remains, so
  // scrubbing a row also drops its size.
  const std::string triggers[] = {
      fmt::format("CREATE TRIGGER IF NOT EXISTS {} AFTER INSERT ON History WHEN NEW.audio IS NOT NULL BEGIN "
                  "INSERT OR REPLACE INTO AudioSize(id, bytes) VALUES (NEW.rowid, {}); END",
                  qualified(schema, "AudioSize_ins"), kBytesOfNew),
      fmt::format("CREATE TRIGGER IF NOT EXISTS {} AFTER DELETE ON History BEGIN "
                  "DELETE FROM AudioSize WHERE id = OLD.rowid; END",
                  qualified(schema, "AudioSize_del")),
      fmt::format("CREATE TRIGGER IF NOT EXISTS {} AFTER UPDATE OF audio ON History BEGIN "
                  "DELETE FROM AudioSize WHERE id = OLD.rowid; "
                  "INSERT OR REPLACE INTO AudioSize(id, bytes) SELECT NEW.rowid, {} WHERE NEW.audio IS NOT NULL; "
                  "END",
                  qualified(schema, "AudioSize_upd"), kBytesOfNew),
  };
  for (const std::string& trigger : triggers)
    if (auto error = sql::try_exec(db, trigger))
      vx::log("history", "the recording sizes will not stay up to date: {}", *error);
  if (!created) return;
  // The triggers exist before this fill, so a row written in between is measured twice, and OR
  // REPLACE keeps one entry for it.
  if (auto error = sql::try_exec(
          db, fmt::format("INSERT OR REPLACE INTO {} (id, bytes) SELECT rowid, length(CAST(audio AS BLOB)) "
                          "FROM {} WHERE audio IS NOT NULL",
                          qualified(schema, "AudioSize"), qualified(schema, "History"))))
    vx::log("history", "could not measure the recordings: {}", *error);
}

void ensure_has_audio_sync(sqlite3* db, std::string_view schema) {
  // LIMIT 0 and preparing alone only test whether the column exists; no row is read.
  if (!sql::can_prepare(db, fmt::format("SELECT hasAudio FROM {} LIMIT 0", qualified(schema, "History")))) return;
  std::int64_t present = 0;
  try {
    present = sql::integer_of(db, fmt::format("SELECT count(*) FROM {} WHERE type = 'trigger' AND name = "
                                              "'HasAudio_upd'",
                                              qualified(schema, "sqlite_master")));
  } catch (const vx::Failure&) {
    return;
  }
  // Triggers and corrections commit together, so finding this one trigger shows that the whole
  // batch was done.
  if (present > 0) return;
  // A row inserted with a recording but hasAudio 0 compares 0 with 1 and is set to 1; a row that
  // agrees is not written again. IS NOT also treats NULL as a difference, where != would give
  // NULL. The triggers' own UPDATE touches hasAudio and not audio, so it does not set off the
  // update trigger.
  const std::string batch = fmt::format(
      "BEGIN IMMEDIATE;"
      "CREATE TRIGGER IF NOT EXISTS {0} AFTER INSERT ON History "
      "WHEN NEW.hasAudio IS NOT (NEW.audio IS NOT NULL) BEGIN "
      "UPDATE History SET hasAudio = (NEW.audio IS NOT NULL) WHERE rowid = NEW.rowid; END;"
      "CREATE TRIGGER IF NOT EXISTS {1} AFTER UPDATE OF audio ON History "
      "WHEN NEW.hasAudio IS NOT (NEW.audio IS NOT NULL) BEGIN "
      "UPDATE History SET hasAudio = (NEW.audio IS NOT NULL) WHERE rowid = NEW.rowid; END;"
      "UPDATE {2} SET hasAudio = 0 WHERE hasAudio = 1 AND audio IS NULL;"
      "UPDATE {2} SET hasAudio = 1 WHERE hasAudio = 0 AND audio IS NOT NULL;"
      "COMMIT;",
      qualified(schema, "HasAudio_ins"), qualified(schema, "HasAudio_upd"), qualified(schema, "History"));
  if (auto error = sql::try_exec(db, batch)) {
    // A failure partway leaves the transaction open, and later statements on this connection would
    // then run inside it. If BEGIN itself failed, there is nothing to roll back and that error is
    // dropped.
    sql::try_exec(db, "ROLLBACK");
    vx::log("history", "the play buttons could not be put in step with the recordings this time: {}", *error);
  }
}

namespace {

// The joined texts of the row named by `alias` (NEW, OLD or none) in `schema`.
std::string joined_of(std::string_view schema, std::string_view alias) {
  // Fill and triggers build the indexed text from this one expression; with an alias,
  // "COALESCE(asrText,'')" turns into "COALESCE(NEW.asrText,'')". The replacement is a plain text
  // match, so a new column in the expression must be added to the names below.
  std::string expression = schema == "main" ? kOwnJoinedSql : kArchiveJoinedSql;
  if (alias.empty()) return expression;
  std::string out;
  for (std::size_t at = 0; at < expression.size();) {
    // Prefix each column name with the alias.
    bool matched = false;
    for (const char* name : {"editedText", "formattedText", "asrText"}) {
      const std::string_view column(name);
      if (expression.compare(at, column.size(), column) == 0) {
        out += std::string(alias) + "." + std::string(column);
        at += column.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += expression[at++];
  }
  return out;
}

}  // namespace

// Preparing fails when the table does not exist or cannot be used, so the answer covers both
// without reading a row.
bool has_search_index(sqlite3* db, std::string_view schema) {
  return sql::can_prepare(db, fmt::format("SELECT rowid FROM {} LIMIT 0", qualified(schema, "History_fts")));
}

void ensure_search_index(sqlite3* db, std::string_view schema) {
  const bool archive = schema != "main";
  // The archive's indexed text includes editedText, so without that column there is nothing to
  // build; searches then go through LIKE alone.
  if (archive && !sql::can_prepare(db, fmt::format("SELECT editedText FROM {} LIMIT 0", qualified(schema, "History"))))
    return;
  const std::string columns = archive ? "asrText, formattedText, editedText" : "asrText, formattedText";
  const std::string insert_new = fmt::format("INSERT INTO History_fts(rowid, body) VALUES (NEW.rowid, {});",
                                             joined_of(schema, "NEW"));
  // The index stores no copy of the text (content=''), so removing an entry requires handing over
  // exactly the text that was indexed. That is why the OLD values pass through the same expression
  // as the NEW ones.
  const std::string delete_old = fmt::format(
      "INSERT INTO History_fts(History_fts, rowid, body) VALUES ('delete', OLD.rowid, {});", joined_of(schema, "OLD"));
  // An update deletes before it inserts, as both entries have the same rowid. It fires only for
  // the text columns, so changes to others leave the index alone.
  const std::string triggers = fmt::format(
      "CREATE TRIGGER IF NOT EXISTS {0} AFTER INSERT ON History BEGIN {3} END;"
      "CREATE TRIGGER IF NOT EXISTS {1} AFTER DELETE ON History BEGIN {4} END;"
      "CREATE TRIGGER IF NOT EXISTS {2} AFTER UPDATE OF {5} ON History BEGIN {4} {3} END;",
      qualified(schema, "History_fts_ins"), qualified(schema, "History_fts_del"), qualified(schema, "History_fts_upd"),
      insert_new, delete_old, columns);
  // An existing index is not refilled; only triggers that are absent are created.
  if (has_search_index(db, schema)) {
    if (auto error = sql::try_exec(db, triggers))
      vx::log("history", "the search index will not stay up to date: {}", *error);
    return;
  }
  // Table, triggers and fill in one step, so that no row written meanwhile is indexed twice or not at all.
  const std::string batch = fmt::format(
      "BEGIN IMMEDIATE;"
      "CREATE VIRTUAL TABLE {0} USING fts5(body, content='', detail='none', tokenize='trigram');"
      "{1}"
      "INSERT INTO {0}(rowid, body) SELECT rowid, {2} FROM {3};"
      "COMMIT;",
      qualified(schema, "History_fts"), triggers, joined_of(schema, ""), qualified(schema, "History"));
  if (auto error = sql::try_exec(db, batch)) {
    sql::try_exec(db, "ROLLBACK");
    // Another connection may have built the index first, which makes this CREATE fail although
    // searches can use it, so the log line depends on a second look.
    if (!has_search_index(db, schema)) vx::log("history", "searches will read every row this time: {}", *error);
  }
}

// With all output pointers null the call only reports whether the column exists; an unattached
// schema or absent table also gives false.
bool arch_has_column(sqlite3* db, std::string_view column) {
  const std::string name(column);
  return sqlite3_table_column_metadata(db, "arch", "History", name.c_str(), nullptr, nullptr, nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
}

// Returns false for an absent, locked or unreadable archive, and callers then carry on with the
// own rows. Only after true may a query name "arch".
bool attach_archive(sqlite3* db) {
  const std::filesystem::path path = archive_db_path();
  std::error_code ec;
  if (path.empty()) return false;
  (void)std::filesystem::status(path, ec);
  // A path that cannot be examined ends here, before ATTACH, which can create a file that does not
  // exist.
  if (ec) return false;
  std::string key;
  try {
    key = data_lock::attach_key(path);
  } catch (const vx::Failure& refusal) {
    vx::log("history", "the imported archive is locked, carrying on without it: {}", refusal.what());
    return false;
  }
  try {
    sql::Statement attach(db, "ATTACH DATABASE ?1 AS arch KEY ?2");
    attach.bind(1, lossy_text(path)).bind(2, key);
    attach.run();
  } catch (const vx::Failure& error) {
    vx::log("history", "the imported archive could not be opened, carrying on without it: {}", error.what());
    return false;
  }
  // A file without the archive's table is left untouched: nothing is added to it.
  if (!arch_has_column(db, "timestamp")) {
    vx::log("history", "the imported archive has no History table, carrying on without it");
    // Detaching frees the name "arch" and keeps a database without the expected table out of the
    // connection.
    sql::try_exec(db, "DETACH DATABASE arch");
    return false;
  }
  // Same order as for the own database: the trigger step checks for hasAudio, which this adds.
  // deletedAt is not added here; archive_source copes without it.
  add_has_audio(db, "arch", "could not record which archived rows have audio: ");
  ensure_timestamp_index(db, "arch");
  ensure_audio_size(db, "arch");
  ensure_has_audio_sync(db, "arch");
  ensure_search_index(db, "arch");
  return true;
}

// Returns the bytes and the number of recordings from the side table. If that cannot be read, the
// lengths are taken from History itself, which is slower; count(audio) skips rows without a
// recording, so both ways count the same thing.
AudioTotal audio_size_total(sqlite3* db, std::string_view schema) {
  auto read = [&](const std::string& text) {
    sql::Statement statement(db, text);
    AudioTotal total;
    if (statement.step()) total = {statement.integer(0), statement.integer(1)};
    return total;
  };
  try {
    return read(fmt::format("SELECT COALESCE(SUM(bytes), 0), count(*) FROM {}", qualified(schema, "AudioSize")));
  } catch (const vx::Failure&) {
    return read(fmt::format("SELECT COALESCE(SUM(length(CAST(audio AS BLOB))), 0), count(audio) FROM {}",
                            qualified(schema, "History")));
  }
}

}  // namespace history_db
