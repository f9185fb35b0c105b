#include "assistant/runtime/assistant_jobs.hpp"

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "protection/sql.hpp"

namespace assistant_jobs {

namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS job (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  conversation_id INTEGER NOT NULL,
  user_message_id INTEGER NOT NULL,
  reply_id INTEGER,
  goal TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'running' CHECK (status IN ('running','waiting_you','done','stopped','failed')),
  plan TEXT NOT NULL DEFAULT '[]',
  receipts TEXT NOT NULL DEFAULT '[]',
  entities TEXT NOT NULL DEFAULT '[]',
  applied TEXT NOT NULL DEFAULT '[]',
  staged TEXT NOT NULL DEFAULT '{}',
  steps_used INTEGER NOT NULL DEFAULT 0,
  resumes_used INTEGER NOT NULL DEFAULT 0,
  restarts_used INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT '',
  engine TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS job_conversation ON job(conversation_id, id);
CREATE INDEX IF NOT EXISTS job_reply ON job(reply_id);
CREATE TABLE IF NOT EXISTS card_note (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  conversation_id INTEGER NOT NULL,
  after_id INTEGER NOT NULL DEFAULT 0,
  task_id INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS card_note_conversation ON card_note(conversation_id, id);
)";

}  // namespace

void ensure(sqlite3* db) {
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
    throw vx::Failure("assistant store jobs: " + sql(db));
}

void sweep(sqlite3* db, std::string_view now) {
  const auto seconds = assistant_store::stamp_secs(now);
  if (!seconds) return;
  sql::Statement(db, "UPDATE job SET status = 'stopped', updated_at = ?1 WHERE status = 'running' AND updated_at < ?2")
      .bind_all(now, assistant_store::stamp_of(*seconds - kStaleSeconds))
      .run();
}

std::string sql(sqlite3* db) { return assistant_store::sql(db); }

}  // namespace assistant_jobs
