#include "assistant/runtime/assistant_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "assistant/store/assistant_store.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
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

namespace {

std::uint32_t counter(std::int64_t value) {
  return value < 0 ? 0 : std::uint32_t(std::min<std::int64_t>(value, UINT32_MAX));
}

std::uint32_t small_number(const vx::json& value) {
  const std::int64_t n = json_read::integer(value);
  if (n < 0 || n > UINT32_MAX) throw json_read::Error(json_read::invalid_value(value, "u32"));
  return std::uint32_t(n);
}

// The items of a stored JSON array that read: a bad item is dropped with a log line, text that is no array gives
// none.
template <class Item>
std::vector<Item> list(std::string_view text, Item (*read)(const vx::json&), std::string_view what) {
  std::vector<Item> items;
  vx::json value = vx::json::parse(text, nullptr, false);
  if (!value.is_array()) {
    vx::log("assistant runtime", "a job's {} column is not a list; read as empty", what);
    return items;
  }
  for (const vx::json& element : value) {
    try {
      items.push_back(read(element));
    } catch (const json_read::Error& error) {
      vx::log("assistant runtime", "dropped an unreadable item of a job's {}: {}", what, error.what());
    }
  }
  return items;
}

std::string status_words(std::string_view status) {
  if (status == "todo") return "To do";
  if (status == "done") return "Done";
  if (status == "in_progress") return "In progress";
  if (status == "waiting") return "Waiting";
  if (status == "someday") return "Someday";
  return "changed";
}

}  // namespace

vx::ordered_json to_json(const PlanItem& item) {
  return {{"n", item.n}, {"goal", item.goal}, {"state", item.state}};
}
vx::ordered_json to_json(const Receipt& receipt) { return {{"step", receipt.step}, {"text", receipt.text}}; }
vx::ordered_json to_json(const Entity& entity) {
  return {{"kind", entity.kind}, {"id", entity.id}, {"title", entity.title}, {"how", entity.how}};
}
vx::ordered_json to_json(const Applied& applied) {
  vx::ordered_json undo = vx::ordered_json::array();
  for (const vx::json& entry : applied.undo) undo.push_back(vx::ordered_json::parse(entry.dump()));
  return {{"text", applied.text},           {"kind", applied.kind}, {"ids", applied.ids}, {"undo", undo},
          {"undo_until", vx::or_null(applied.undo_until)}, {"undone", applied.undone}};
}

PlanItem plan_item_from(const vx::json& value) {
  json_read::Fields fields(value, "PlanItem", 3);
  return {small_number(fields.require(0, "n")), json_read::text(fields.require(1, "goal")),
          json_read::text(fields.require(2, "state"))};
}

Receipt receipt_from(const vx::json& value) {
  json_read::Fields fields(value, "Receipt", 2);
  return {small_number(fields.require(0, "step")), json_read::text(fields.require(1, "text"))};
}

Entity entity_from(const vx::json& value) {
  json_read::Fields fields(value, "Entity", 4);
  return {json_read::text(fields.require(0, "kind")), json_read::integer(fields.require(1, "id")),
          json_read::text(fields.require(2, "title")), json_read::text(fields.require(3, "how"))};
}

Applied applied_from(const vx::json& value) {
  json_read::Fields fields(value, "Applied", 6);
  Applied applied;
  applied.text = json_read::text(fields.require(0, "text"));
  applied.kind = json_read::text(fields.require(1, "kind"));
  const vx::json& ids = fields.require(2, "ids");
  if (!ids.is_array()) throw json_read::Error(json_read::invalid_type(ids, "a sequence"));
  for (const vx::json& id : ids) applied.ids.push_back(json_read::integer(id));
  const vx::json& undo = fields.require(3, "undo");
  if (!undo.is_array()) throw json_read::Error(json_read::invalid_type(undo, "a sequence"));
  applied.undo.assign(undo.begin(), undo.end());
  if (const vx::json* until = fields.find(4, "undo_until")) applied.undo_until = json_read::opt_text(*until);
  if (const vx::json* undone = fields.find(5, "undone")) applied.undone = json_read::opt_boolean(*undone).value_or(false);
  return applied;
}

std::string CardNote::text() const {
  return fmt::format("The person marked '{}' (task {}) {} from the card.", title, task_id, status_words(status));
}

Entity CardNote::entity() const { return {"task", task_id, title, status}; }

std::string cut(std::string_view text, std::size_t most) {
  std::string collapsed = utf8::collapse_white_space(text);
  if (utf8::length(collapsed) <= most) return collapsed;
  if (most < 3) return "...";
  return std::string(utf8::first_characters(collapsed, most - 3)) + "...";
}

Job job_from(const sql::Statement& row) {
  Job job;
  job.id = row.strict_integer(0);
  job.conversation_id = row.strict_integer(1);
  job.user_message_id = row.strict_integer(2);
  job.reply_id = row.strict_optional_integer(3);
  job.goal = row.strict_text(4);
  job.status = row.strict_text(5);
  job.plan = list(row.strict_text(6), plan_item_from, "plan");
  job.receipts = list(row.strict_text(7), receipt_from, "receipts");
  job.entities = list(row.strict_text(8), entity_from, "entities");
  job.applied = list(row.strict_text(9), applied_from, "applied");
  job.staged = vx::json::parse(row.strict_text(10), nullptr, false);
  if (job.staged.is_discarded()) job.staged = nullptr;
  job.steps_used = counter(row.strict_integer(11));
  job.resumes_used = counter(row.strict_integer(12));
  job.restarts_used = counter(row.strict_integer(13));
  job.last_error = row.strict_text(14);
  job.engine = row.strict_text(15);
  job.model = row.strict_text(16);
  job.created_at = row.strict_text(17);
  job.updated_at = row.strict_text(18);
  return job;
}

std::vector<Job> of_conversation(sqlite3* db, std::int64_t conversation_id, std::int64_t limit) {
  sql::Statement select(db, fmt::format("SELECT {} FROM job WHERE conversation_id = ?1 ORDER BY id DESC LIMIT ?2",
                                        kJobColumns));
  select.bind_all(conversation_id, limit);
  std::vector<Job> jobs;
  while (select.step()) jobs.push_back(job_from(select));
  return jobs;
}

std::vector<CardNote> card_notes(sqlite3* db, std::int64_t conversation_id) {
  sql::Statement select(db,
                        "SELECT id, conversation_id, after_id, task_id, title, status, created_at FROM card_note "
                        "WHERE conversation_id = ?1 ORDER BY id");
  select.bind_all(conversation_id);
  std::vector<CardNote> notes;
  while (select.step())
    notes.push_back({select.strict_integer(0), select.strict_integer(1), select.strict_integer(2),
                     select.strict_integer(3), select.strict_text(4), select.strict_text(5), select.strict_text(6)});
  return notes;
}

}  // namespace assistant_jobs
