/*
 * Holds the small reads and writes that task operations share on one SQLite connection. Most of
 * them open no transaction, so what they write stands or falls with the caller's; reorder opens
 * and commits its own. Journal rows go through EventWriter, also when record_event writes a single
 * one, and origin records are JSON text kept through meta_get and meta_set under a prefixed key.
 * The view counts come from task_tally, apart from the removed one, which is counted from the
 * tasks and the journal.
 */
#include "tasks/tasks_services.hpp"

#include <openssl/rand.h>

#include <atomic>
#include <chrono>

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// Atomic, so that threads falling back to the clock in the same nanosecond still get different
// uids within this process.
std::atomic<std::uint64_t> UID_COUNTER{0};

void put_big_endian(unsigned char* out, std::uint64_t value) {
  // Fills from the last byte back, so the highest byte comes first: 0x0102 leaves six zero bytes,
  // then 01 and 02.
  for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<unsigned char>(value & 0xFF);
}

}  // namespace

std::string new_uid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // A clock set before 1970 gives a negative count, stored as 0; the counter in the second half
    // still tells such uids apart.
    put_big_endian(bytes, nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos));
    put_big_endian(bytes + 8, UID_COUNTER.fetch_add(1));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high four bits come first, so byte 0xAF becomes "af" and 16 bytes make 32 digits.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

void record_event(sqlite3* db, const Event& e) { EventWriter(db).write(e); }

EventWriter::EventWriter(sqlite3* db)
    : insert_(db,
              "INSERT INTO task_event (task_id, at, kind, field, from_value, to_value, actor) VALUES (?1, ?2, ?3, ?4, "
              "?5, ?6, ?7)") {}

void EventWriter::write(const Event& e) {
  insert_.bind(1, e.task_id).bind(2, e.at).bind(3, e.kind).bind(4, e.field).bind(5, e.from_value);
  insert_.bind(6, e.to_value).bind(7, e.by_assistant ? "assistant" : "person").run();
  // SQLite refuses new bindings on a statement that has run and was not reset, so this readies it
  // for the next event.
  insert_.reset();
}

// SQLite keeps the highest id ever given in sqlite_sequence, so deleting events, as undo_start_now
// does, does not lower the answer. Before the first event there is no row and the answer is 0.
std::int64_t last_event_id(sqlite3* db) {
  return sql::integer_of(db, "SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'task_event'), 0)");
}

// A 'done' event stops counting once the same task has a later 'reopened' event, so undoing the
// newest completion can make this number fall. Reminders are left out, and so are events whose
// task row is gone.
std::int64_t last_done_event_id(sqlite3* db) {
  return sql::integer_of(db,
                         "SELECT COALESCE(MAX(e.id), 0) FROM task_event e JOIN task t ON t.id = e.task_id WHERE "
                         "e.kind = 'done' AND t.kind <> 'reminder' AND NOT EXISTS (SELECT 1 FROM task_event r WHERE "
                         "r.task_id = e.task_id AND r.kind = 'reopened' AND r.id > e.id)");
}

// No row gives nullopt, which callers can tell from a stored empty text.
std::optional<std::string> meta_get(sqlite3* db, std::string_view key) {
  sql::Statement select(db, "SELECT value FROM meta WHERE key = ?1");
  select.bind(1, key);
  if (!select.step()) return std::nullopt;
  return select.text(0);
}

void meta_set(sqlite3* db, std::string_view key, std::string_view value) {
  sql::Statement(db, "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                     "excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

namespace {
// Kept as meta rows, so that the file's layout stays as it was.
std::string origin_key(std::string_view origin) { return "origin:" + std::string(origin); }
}  // namespace

// A second record for the same origin replaces the first, because meta_set overwrites on a key
// conflict.
void keep_origin(sqlite3* db, std::string_view origin, const vx::json& record) {
  meta_set(db, origin_key(origin), record.dump());
}

std::optional<vx::json> origin_record(sqlite3* db, std::string_view origin) {
  const auto text = meta_get(db, origin_key(origin));
  if (!text) return std::nullopt;
  // With exceptions switched off, broken JSON comes back as a discarded value instead of a throw.
  vx::json record = vx::json::parse(*text, nullptr, false);
  // An unreadable record still says the change was made.
  return record.is_discarded() ? vx::json::object() : record;
}

// Deleting an origin that has no row changes nothing and is no error.
void forget_origin(sqlite3* db, std::string_view origin) {
  sql::Statement(db, "DELETE FROM meta WHERE key = ?1").bind(1, origin_key(origin)).run();
}

std::optional<std::string> get_profile(sqlite3* db, std::string_view key) {
  sql::Statement select(db, "SELECT value FROM profile WHERE key = ?1");
  select.bind(1, key);
  if (!select.step()) return std::nullopt;
  return select.text(0);
}

void set_profile(sqlite3* db, std::string_view key, std::string_view value) {
  const std::string_view trimmed = utf8::trim_white_space(key);
  // The key is limited to 64 bytes after trimming, while the value is measured by utf8::length.
  // The trimmed key is the one stored, and get_profile looks up its key exactly as given, so
  // readers must pass the trimmed form.
  if (trimmed.empty() || trimmed.size() > 64 || utf8::length(value) > 2000) throw vx::Failure(kTooLong);
  sql::Statement(db, "INSERT INTO profile (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                     "excluded.value")
      .bind(1, trimmed)
      .bind(2, value)
      .run();
}

// Both ends count: 0 and 120 seconds pass, 121 does not. An unreadable stamp, or an `at` later
// than `now`, gives false.
bool within_undo_window(std::string_view at, std::string_view now) {
  const auto then = stamp_seconds(at), current = stamp_seconds(now);
  return then && current && *current - *then >= 0 && *current - *then <= 120;
}

// A missing task throws, whereas a task without a goal returns empty fields.
GoalLink own_goal(sqlite3* db, std::int64_t task_id) {
  sql::Statement select(db, "SELECT goal_id, goal_scope FROM task WHERE id = ?1");
  select.bind(1, task_id);
  if (!select.step()) throw vx::Failure("That task no longer exists.");
  return {select.optional_integer(0), select.optional_text(1)};
}

std::int64_t next_sort(sqlite3* db, std::optional<std::int64_t> parent_id) {
  // IS also matches NULL, so an empty parent finds the top-level tasks, where "=" would find none.
  // Without siblings the result is 0 + 1 = 1.
  sql::Statement select(db, "SELECT COALESCE(MAX(sort), 0) + 1 FROM task WHERE parent_id IS ?1");
  select.bind(1, parent_id);
  select.step();
  return select.integer(0);
}

// The task itself is level 1, so a child and a grandchild make 3. The depth limit also ends the
// recursion if parent links form a loop. An id with no row still gives 1, since the first level
// comes from the parameter and not from the table.
std::int64_t height_of(sqlite3* db, std::int64_t task_id) {
  sql::Statement select(db,
                        "WITH RECURSIVE tree(id, depth) AS (SELECT ?1, 1 UNION ALL SELECT c.id, tree.depth + 1 FROM "
                        "task c JOIN tree ON c.parent_id = tree.id WHERE tree.depth < 64) SELECT MAX(depth) FROM tree");
  select.bind(1, task_id);
  select.step();
  return select.integer(0);
}

// Positions run from 1 in the order of the list, and tasks not listed keep their old sort value.
// An id given twice ends at its later position. One unknown id throws before the commit is
// reached, so the list is applied as a whole or not at all.
void reorder(sqlite3* db, const std::vector<std::int64_t>& ids) {
  if (ids.size() > 2000) throw vx::Failure("Too many tasks to reorder at once.");
  sql::WriteTransaction transaction(db);
  sql::Statement update(db, "UPDATE task SET sort = ?2 WHERE id = ?1");
  std::int64_t position = 1;
  for (std::int64_t id : ids) {
    update.reset();
    update.bind(1, id).bind(2, position++);
    if (update.run() == 0) throw vx::Failure("That task no longer exists.");
  }
  transaction.commit();
}

// A due date decides the group, and the deadline is used only where there is none. A deadline of
// tomorrow already counts as today: on the 5th, a deadline on the 6th is today's and one on the
// 7th is upcoming. An open task with neither date is in none of these three groups but can still
// count as open. The date groups and done do not require `top`, so their numbers need not add up
// to the open count.
Counts counts(sqlite3* db, std::string_view today) {
  const auto day = day_number(today);
  if (!day) throw vx::Failure("That date is not a real date.");
  // The sums read the tally of the tasks by what they look at (see `ensure_task_tally`): each group adds its
  // number where the condition holds for its values. The removed count also asks whether a removed task is a
  // round of a series still there, so it reads the removed tasks themselves.
  sql::Statement select(
      db,
      "SELECT "
      "COALESCE(SUM(CASE WHEN listed AND status IN ('todo','in_progress','waiting') AND (due_date = ?1 OR (due_date "
      "IS NULL AND deadline_date IN (?1, ?2))) THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND status IN ('todo','in_progress','waiting') AND (due_date < ?1 OR (due_date "
      "IS NULL AND deadline_date < ?1)) THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND status IN ('todo','in_progress','waiting') AND (due_date > ?1 OR (due_date "
      "IS NULL AND deadline_date > ?2)) THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND top AND status = 'someday' THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND top AND status IN ('todo','in_progress','waiting') THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND top AND status = 'in_progress' THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND top AND status = 'waiting' THEN n END), 0), "
      "COALESCE(SUM(CASE WHEN listed AND status = 'done' THEN n END), 0), "
      "(SELECT COUNT(*) FROM task r INDEXED BY task_list_removed WHERE r.status = 'removed' AND NOT EXISTS (SELECT 1 "
      "FROM task_event e INDEXED BY task_event_round JOIN task s ON s.uid = e.to_value WHERE e.task_id = r.id AND "
      "e.kind = 'created' AND e.field = 'repeat_of' AND s.status <> 'removed' AND s.repeat_id IS NOT NULL)) "
      "FROM task_tally");
  // Tomorrow is found through the day number, so the ends of months and years roll over correctly.
  select.bind(1, today).bind(2, date_text(*day + 1));
  select.step();
  // Sums without GROUP BY give one row even from an empty tally, and COALESCE turns their NULL
  // into 0. Values are matched by position, so the order of the SELECT must follow the fields of
  // Counts.
  return {select.integer(0), select.integer(1), select.integer(2), select.integer(3), select.integer(4),
          select.integer(5), select.integer(6), select.integer(7), select.integer(8)};
}

vx::ordered_json counts_to_json(const Counts& c) {
  vx::ordered_json out;
  out["today"] = c.today;
  out["earlier"] = c.earlier;
  out["upcoming"] = c.upcoming;
  out["someday"] = c.someday;
  out["open"] = c.open;
  out["inProgress"] = c.in_progress;
  out["waiting"] = c.waiting;
  out["done"] = c.done;
  out["removed"] = c.removed;
  return out;
}

}  // namespace tasks
