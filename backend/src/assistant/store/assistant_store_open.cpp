// Opening the assistant database: the schema, the column migrations, the rebuild of an old message table, the
// one-shot picture repairs, the job tables, the schema version, the crash reset (once per process) and the purge
// of removed conversations (at most every 30 seconds). Every step is idempotent, so a second opening finds
// everything in place; the one-shot steps test their condition again inside BEGIN IMMEDIATE, so threads or
// processes opening one file at once each write a marker once.
#include <fmt/format.h>

#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/writer_queue.hpp"

namespace assistant_store {

std::atomic<bool> SWEPT{false};
std::atomic<std::int64_t> LAST_PURGE{0};

namespace {

// The 18 columns of the message table before the column migrations; the rebuild adds payload and rating.
#define VX_MESSAGE_COLUMNS \
  "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n" \
  "  uid TEXT NOT NULL UNIQUE,\n" \
  "  conversation_id INTEGER NOT NULL REFERENCES conversation(id),\n" \
  "  role TEXT NOT NULL CHECK (role IN ('user','assistant','card')),\n" \
  "  text TEXT NOT NULL DEFAULT '',\n" \
  "  source TEXT CHECK (source IS NULL OR source IN ('typed','dictated')),\n" \
  "  engine TEXT,\n" \
  "  kind TEXT NOT NULL DEFAULT 'chat' CHECK (kind IN ('chat','draft','safety','notice','question','proposal','result')),\n" \
  "  status TEXT NOT NULL DEFAULT 'complete' CHECK (status IN ('complete','streaming','partial','error','cancelled')),\n" \
  "  error TEXT,\n" \
  "  error_code TEXT,\n" \
  "  title TEXT,\n" \
  "  draft_kind TEXT,\n" \
  "  version INTEGER,\n" \
  "  reply_to INTEGER,\n" \
  "  in_context INTEGER NOT NULL DEFAULT 1,\n" \
  "  created_at TEXT NOT NULL,\n" \
  "  updated_at TEXT NOT NULL\n"

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS profile (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS conversation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT NOT NULL UNIQUE,
  person TEXT NOT NULL DEFAULT 'plain',
  title TEXT NOT NULL DEFAULT '',
  title_set INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  summary_upto INTEGER,
  context_from INTEGER,
  archived INTEGER NOT NULL DEFAULT 0,
  removed_at TEXT
);
CREATE TABLE IF NOT EXISTS message ()" VX_MESSAGE_COLUMNS R"();
CREATE INDEX IF NOT EXISTS message_conversation ON message(conversation_id, id);
CREATE TABLE IF NOT EXISTS draft_version (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  message_id INTEGER NOT NULL REFERENCES message(id),
  n INTEGER NOT NULL CHECK (n >= 1),
  tone TEXT,
  text TEXT NOT NULL,
  instruction TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  UNIQUE (message_id, n)
);
)";

struct Migration {
  const char* table;
  const char* column;
  const char* definition;
};
constexpr Migration kMigrations[] = {
    {"message", "payload", "TEXT"},
    {"conversation", "pending", "TEXT"},
    {"message", "rating", "TEXT CHECK (rating IS NULL OR rating IN ('up','down'))"},
    {"conversation", "facts", "TEXT NOT NULL DEFAULT ''"},
};

constexpr const char* kRebuild = R"(
CREATE TABLE message_v2 ()" VX_MESSAGE_COLUMNS R"(,
  payload TEXT,
  rating TEXT CHECK (rating IS NULL OR rating IN ('up','down'))
);
INSERT INTO message_v2 (id, uid, conversation_id, role, text, source, engine, kind, status, error, error_code, title,
  draft_kind, version, reply_to, in_context, created_at, updated_at, payload, rating)
  SELECT id, uid, conversation_id, role, text, source, engine, kind, status, error, error_code, title, draft_kind,
  version, reply_to, in_context, created_at, updated_at, payload, rating FROM message ORDER BY id;
DROP TABLE message;
ALTER TABLE message_v2 RENAME TO message;
CREATE INDEX IF NOT EXISTS message_conversation ON message(conversation_id, id);
)";

constexpr const char* kCrashReset =
    "UPDATE message SET status = CASE WHEN trim(text) = '' THEN 'cancelled' ELSE 'partial' END, error = ?1, "
    "in_context = CASE WHEN trim(text) = '' THEN 0 ELSE in_context END, updated_at = ?2 WHERE status = 'streaming'";

bool has_column(sqlite3* db, const char* table, const char* column) {
  sql::Statement info(db, fmt::format("PRAGMA table_info({})", table));
  while (info.step())
    if (sqlite3_column_type(info.get(), 1) == SQLITE_TEXT && info.text(1) == column) return true;
  return false;
}

bool all_columns_there(sqlite3* db) {
  for (const Migration& m : kMigrations)
    if (!has_column(db, m.table, m.column)) return false;
  return true;
}

// Tested again inside the write lock: connections opening an old file at once add each column once.
void migrate_columns(sqlite3* db) {
  if (all_columns_there(db)) return;
  sql::WriteTransaction transaction(db);
  for (const Migration& m : kMigrations) {
    if (has_column(db, m.table, m.column)) continue;
    sql::exec(db, fmt::format("ALTER TABLE {} ADD COLUMN {} {}", m.table, m.column, m.definition),
              fmt::format("assistant store column {}.{}", m.table, m.column));
  }
  transaction.commit();
}

bool message_lists_proposal(sqlite3* db) {
  sql::Statement select(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'message'");
  return select.step() && select.text(0).find("'proposal'") != std::string::npos;
}

void rebuild_message_table(sqlite3* db) {
  if (message_lists_proposal(db)) return;
  sql::WriteTransaction transaction(db);
  if (message_lists_proposal(db)) return;  // another connection rebuilt it meanwhile
  std::optional<std::int64_t> counter;
  {
    sql::Statement seq(db, "SELECT seq FROM sqlite_sequence WHERE name = 'message'");
    if (seq.step()) counter = seq.integer(0);
  }
  sql::exec(db, kRebuild, "assistant store messages");
  if (counter) {
    const bool present = sql::integer_of(db, "SELECT COUNT(*) FROM sqlite_sequence WHERE name = 'message'") > 0;
    sql::Statement(db, present ? "UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = 'message'"
                               : "INSERT INTO sqlite_sequence (name, seq) VALUES ('message', ?1)")
        .bind_all(*counter)
        .run();
  }
  transaction.commit();
}

bool marker_set(sqlite3* db, std::string_view key) {
  sql::Statement select(db, "SELECT 1 FROM meta WHERE key = ?1");
  return select.bind_all(key).step();
}

void write_marker(sqlite3* db, std::string_view key) {
  sql::Statement(db, "INSERT INTO meta (key, value) VALUES (?1, '1')").bind_all(key).run();
}

bool schema_version_current(sqlite3* db) {
  sql::Statement select(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema_version'");
  return select.step() && select.integer(0) > kSchemaVersion - 1;
}

// Raises the stored version, never lowers it. An open that finds it current takes no write lock; otherwise the read
// is made again inside the write, as another start may have raised it meanwhile.
void write_schema_version(sqlite3* db) {
  if (schema_version_current(db)) return;
  sql::WriteTransaction transaction(db);
  if (schema_version_current(db)) return;
  sql::Statement(db,
                 "INSERT INTO meta (key, value) VALUES ('schema_version', ?1) ON CONFLICT(key) DO UPDATE SET value = "
                 "excluded.value")
      .bind_all(std::to_string(kSchemaVersion))
      .run();
  transaction.commit();
}

// The sweep and the purge are the store's own upkeep, no change a call asked for: where the folder cannot take
// them now (it can only be read, the disk is full, it was moved), the open goes on without them, and a later open
// tries again.
void reset_cut_off_replies(sqlite3* db, const std::string& now) {
  if (SWEPT.exchange(true)) return;
  try {
    sql::Statement(db, kCrashReset).bind_all(kReplyStopped, now).run();
    assistant_jobs::sweep(db, now);
  } catch (const vx::Failure& refused) {
    SWEPT.store(false);
    vx::log("assistant", "replies cut off by an earlier stop could not be marked now: {}", refused.what());
  }
}

void purge_when_due(sqlite3* db, const std::string& now) {
  const std::int64_t seconds = stamp_secs(now).value_or(0);
  const std::int64_t last = LAST_PURGE.load();
  if (seconds - last < kPurgeEverySeconds) return;
  LAST_PURGE.store(seconds);
  try {
    purge_removed(db, now);
  } catch (const vx::Failure& refused) {
    LAST_PURGE.store(last);
    vx::log("assistant", "removed conversations could not be purged now: {}", refused.what());
  }
}

}  // namespace

void set_value(sqlite3* db, std::string_view key, std::string_view value) {
  sql::Statement(db, "INSERT INTO profile (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                     "excluded.value")
      .bind_all(key, value)
      .run();
}

void ensure_picture_back(sqlite3* db) {
  if (marker_set(db, "picture_back_to_lotus")) return;
  sql::WriteTransaction transaction(db);
  if (marker_set(db, "picture_back_to_lotus")) return;
  if (marker_set(db, "picture_moved_to_ember") && profile_value(db, "picture") == "ember")
    set_value(db, "picture", "lotus");
  write_marker(db, "picture_back_to_lotus");
  transaction.commit();
}

void ensure_picture_choice(sqlite3* db) {
  if (marker_set(db, "picture_moved_to_ember")) return;
  sql::WriteTransaction transaction(db);
  if (marker_set(db, "picture_moved_to_ember")) return;
  write_marker(db, "picture_moved_to_ember");
  transaction.commit();
}

void swap_message_table(sqlite3* db) {
  if (sql::integer_of(db, "PRAGMA foreign_keys") != 1) return rebuild_message_table(db);
  sql::exec(db, "PRAGMA foreign_keys = OFF");
  try {
    rebuild_message_table(db);
  } catch (...) {
    sql::try_exec(db, "PRAGMA foreign_keys = ON");
    throw;
  }
  sql::exec(db, "PRAGMA foreign_keys = ON");
}

data_lock::Connection open(const std::filesystem::path& path) {
  const crypt_vfs::Bookkeeping opening;  // the schema, its migrations and the purge when due are no change of the call's
  data_lock::Connection connection = data_lock::open(path);
  sqlite3* db = connection.get();
  writer_queue::wait_when_busy(db, 5000);
  sql::exec(db, kSchema, "assistant store schema");
  migrate_columns(db);
  swap_message_table(db);
  ensure_picture_back(db);
  ensure_picture_choice(db);
  assistant_jobs::ensure(db);
  write_schema_version(db);
  const std::string now = retention::now_utc();
  reset_cut_off_replies(db, now);
  purge_when_due(db, now);
  return connection;
}

}  // namespace assistant_store
