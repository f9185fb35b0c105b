/*
 * Gathers a task with what belongs to it, walks the tree below it and searches finished tasks,
 * then shapes the results as JSON. get_detail and search_completed fill plain records through
 * several separate queries and share attachments_of; detail_to_json and hits_to_json turn those
 * records into objects without touching the database. The statements here are all SELECTs and no
 * transaction is opened, so a caller that needs every query to see the same state has to hold one.
 */
#include "tasks/tasks_detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/fts_words.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "library/prompts.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// The statement must be a plain COUNT(*) with the task id as ?1: such a query gives exactly one
// row even when nothing matches, which is why the result of step() is not looked at.
std::int64_t count_of(sqlite3* db, const char* statement, std::int64_t id) {
  sql::Statement count(db, statement);
  count.bind(1, id);
  count.step();
  return count.integer(0);
}

// The stored path is not among the keys, as Attachment does not carry it; `present` alone tells
// whether the file was found.
vx::ordered_json attachment_json(const Attachment& a) {
  vx::ordered_json o;
  o["id"] = a.id;
  o["taskId"] = a.task_id;
  o["kind"] = a.kind;
  o["name"] = a.name;
  o["size"] = a.size;
  o["createdAt"] = a.created_at;
  o["present"] = a.present;
  return o;
}

vx::ordered_json attachments_json(const std::vector<Attachment>& list) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& a : list) out.push_back(attachment_json(a));
  return out;
}

// The newest note holding one of the words, else the newest note.
std::optional<std::string> chosen_note(sqlite3* db, std::int64_t task_id, const std::vector<std::string>& words) {
  // Empty notes are left out by the query, so the result is either a real note or none. The
  // highest id counts as the newest.
  sql::Statement notes(db, "SELECT note FROM completion WHERE task_id = ?1 AND note <> '' ORDER BY id DESC");
  notes.bind(1, task_id);
  std::optional<std::string> newest;
  while (notes.step()) {
    std::string note = notes.text(0);
    if (!newest) newest = note;
    // Only the note is folded here; the words must arrive in lower case, as search_completed
    // prepares them.
    const std::string folded = utf8::lower(note);
    for (const auto& word : words) {
      // This is a plain substring test, so the word "plan" also picks a note about "planning".
      // With no words at all the newest note is returned.
      if (folded.find(word) != std::string::npos) return note;
    }
  }
  return newest;
}

}  // namespace

std::vector<Attachment> attachments_of(sqlite3* db, std::int64_t task_id) {
  sql::Statement select(db,
                        "SELECT id, task_id, kind, name, stored_path, size, created_at FROM attachment WHERE task_id = "
                        "?1 ORDER BY id");
  select.bind(1, task_id);
  std::vector<Attachment> out;
  const auto folder = task_files::dir_of(db);
  while (select.step()) {
    // Only the kind "file" can be present, and only when there is a data folder and the stored
    // path is found through it; other kinds always report false. Column 4, the path, is used here
    // and then skipped, hence the jump from 3 to 5 below.
    const bool present = select.text(2) == "file" && folder && task_files::locate(*folder, select.text(4));
    out.push_back({select.integer(0), select.integer(1), select.text(2), select.text(3), select.integer(5),
                   select.text(6), present});
  }
  return out;
}

TaskDetail get_detail(sqlite3* db, std::int64_t id) {
  TaskDetail d;
  d.task = require_task(db, id);
  // Direct children only. Done sub-tasks stay in the list, removed ones do not.
  d.subtasks = tasks_where(db, "t.parent_id = ?1 AND t.status <> 'removed'", "t.sort, t.id", {id});
  {
    // A reminder without an offset has no base and reports null; one with an offset but no stored
    // base reads as "start".
    sql::Statement rows(db,
                        "SELECT id, task_id, offset_min, fire_at, fired_at, acknowledged_at, snooze_of, created_at, "
                        "(CASE WHEN offset_min IS NULL THEN NULL ELSE COALESCE(base, 'start') END) FROM reminder "
                        "WHERE task_id = ?1 ORDER BY fire_at, id");
    rows.bind(1, id);
    while (rows.step()) d.reminders.push_back(row_to_reminder(rows));
  }
  {
    // A task can have several completion rows; the highest id is the latest, and without a row the
    // field stays empty and becomes null in the JSON.
    sql::Statement newest(db,
                          "SELECT id, task_id, note, said, created_at FROM completion WHERE task_id = ?1 ORDER BY id "
                          "DESC LIMIT 1");
    newest.bind(1, id);
    if (newest.step())
      d.completion = Completion{newest.integer(0), newest.integer(1), newest.text(2), newest.integer(3) != 0,
                                newest.text(4)};
  }
  d.attachments = attachments_of(db, id);
  if (d.task.repeat_id) d.repeat = load_repeat(db, *d.task.repeat_id);
  d.moved_count = moved_count(db, id);
  d.deadline_moved_count = deadline_moved_count(db, id);
  return d;
}

// Keys come out in the order they are assigned here. A missing completion or repeat rule is
// written as null, not left out, so a reader finds the same keys for every task.
vx::ordered_json detail_to_json(const TaskDetail& d) {
  vx::ordered_json o;
  o["task"] = task_to_json(d.task);
  o["subtasks"] = tasks_to_json(d.subtasks);
  vx::ordered_json reminders = vx::ordered_json::array();
  for (const auto& r : d.reminders) reminders.push_back(reminder_to_json(r));
  o["reminders"] = std::move(reminders);
  if (d.completion) {
    vx::ordered_json c;
    c["id"] = d.completion->id;
    c["taskId"] = d.completion->task_id;
    c["note"] = d.completion->note;
    c["said"] = d.completion->said;
    c["createdAt"] = d.completion->created_at;
    o["completion"] = std::move(c);
  } else {
    o["completion"] = nullptr;
  }
  o["attachments"] = attachments_json(d.attachments);
  o["movedCount"] = d.moved_count;
  o["repeat"] = d.repeat ? repeat_to_json(*d.repeat) : vx::ordered_json(nullptr);
  o["deadlineMovedCount"] = d.deadline_moved_count;
  return o;
}

std::vector<Descendant> descendants(sqlite3* db, std::int64_t id) {
  // Direct children have depth 1 and the task itself is not part of the result. The depth limit
  // also ends the walk should parent links ever form a loop, which UNION ALL would not do by
  // itself. For A above B above C the result is C, then B, so a caller can deal with children
  // before their parent.
  sql::Statement select(db,
                        "WITH RECURSIVE below(id, status, depth) AS (SELECT id, status, 1 FROM task WHERE parent_id = "
                        "?1 UNION ALL SELECT c.id, c.status, below.depth + 1 FROM task c JOIN below ON c.parent_id = "
                        "below.id WHERE below.depth < 64) SELECT id, status FROM below ORDER BY depth DESC, id");
  select.bind(1, id);
  std::vector<Descendant> out;
  while (select.step()) out.push_back({select.integer(0), select.text(1)});
  return out;
}

std::int64_t moved_count(sqlite3* db, std::int64_t id) {
  // update_task deletes the 'moved' entry when a move is taken back within the undo window, so
  // such a move drops out of this count.
  return count_of(db, "SELECT COUNT(*) FROM task_event WHERE task_id = ?1 AND kind = 'moved'", id);
}

std::int64_t deadline_moved_count(sqlite3* db, std::int64_t id) {
  return count_of(db, "SELECT COUNT(*) FROM task_event WHERE task_id = ?1 AND kind = 'deadline_moved'", id);
}

namespace {

std::optional<std::string> single_stamp(sqlite3* db, const char* statement) {
  sql::Statement select(db, statement);
  // Covers a query that finds no row; MIN over an empty table instead gives one row holding NULL,
  // which the next line handles.
  if (!select.step()) return std::nullopt;
  return select.optional_text(0);
}

}  // namespace

std::optional<std::string> first_task_at(sqlite3* db) { return single_stamp(db, "SELECT MIN(created_at) FROM task"); }

std::optional<std::string> last_done_at(sqlite3* db) {
  // The newest first along the completions' index, so the walk stops at the first completion that still stands:
  // a task done and reopened (an Undo, a status set back), or a done task taken back with its creation (which
  // alone removes a done task), was no completion, and neither is a reminder item's. A repeating task's round
  // is its done copy; the series' own roll-over event stays when the round is undone, so it is not read.
  return single_stamp(db,
                      "SELECT e.at FROM task_event e JOIN task t ON t.id = e.task_id "
                      "WHERE e.kind = 'done' AND e.field IS NOT 'due' AND t.kind <> 'reminder' AND "
                      "t.status <> 'removed' AND NOT EXISTS "
                      "(SELECT 1 FROM task_event r WHERE r.task_id = e.task_id AND r.kind = 'reopened' AND "
                      "r.id > e.id) ORDER BY e.at DESC LIMIT 1");
}

std::vector<Descendant> open_descendants(sqlite3* db, std::int64_t id) {
  auto all = descendants(db, id);
  // The filter runs after the whole walk, so an open task below a done one is still found;
  // filtering inside the recursion would cut off that branch.
  std::erase_if(all, [](const Descendant& d) { return d.status == "done" || d.status == "removed"; });
  return all;
}

std::vector<CompletedHit> search_completed(sqlite3* db, std::string_view text, std::optional<Month> month,
                                           std::optional<std::int64_t> category_id, std::int64_t offset,
                                           std::uint32_t limit) {
  if (offset < -960 || offset > 960) throw vx::Failure(kTimeZoneSentence);
  // A limit of 0 means 100, and 2000 becomes 500. The result is a number worked out here, so it
  // goes into the statement directly.
  const std::int64_t rows = limit == 0 ? 100 : std::min<std::int64_t>(limit, 500);
  // A year outside 0000 to 9999 is no date this app writes, and would overflow the day arithmetic.
  if (month && (month->month < 1 || month->month > 12 || month->year < 0 || month->year > 9999))
    throw vx::Failure("That date is not a real date.");
  std::vector<Value> values;
  std::vector<std::string> conditions = {"t.status = 'done'", "t.kind <> 'reminder'"};
  // Stores the value and returns its number: the size after the push is the 1-based position, so
  // the third value becomes ?3. bind_values later relies on `values` keeping this order, and the
  // search text reaches the statement only as a bound value.
  auto placeholder = [&](Value value) {
    values.push_back(std::move(value));
    return fmt::format("?{}", values.size());
  };
  std::string tables = TASK_FROM;
  // Without an expression the index is not joined and the search lists done tasks by date alone,
  // still narrowed by month and category.
  const auto expression = prompts::fts_expression(text);
  if (expression) {
    tables += " JOIN task_fts f ON f.rowid = t.id";
    conditions.push_back("task_fts MATCH " + placeholder(*expression));
  }
  if (month) {
    // The range is half open: from the first day of the month up to, but not including, the first
    // of the next. For December 2024 the end is 1 January 2025.
    const std::int64_t first = vx::days_from_civil(month->year, static_cast<unsigned>(month->month), 1);
    const std::int64_t next = month->month == 12 ? vx::days_from_civil(month->year + 1, 1, 1)
                                                 : vx::days_from_civil(month->year, static_cast<unsigned>(month->month + 1), 1);
    // Each end by the zone's rules of its own day: a month may begin in winter time and end in summer time.
    conditions.push_back("t.done_at >= " + placeholder(stamp_at(time_zone::utc_of_wall_clock(first * 1440, offset))));
    // done_at is compared as text, which works because stamp_at writes the same fixed-width form.
    conditions.push_back("t.done_at < " + placeholder(stamp_at(time_zone::utc_of_wall_clock(next * 1440, offset))));
  }
  // When a row was joined as p its category decides, even if that is null; the task's own column
  // counts only without one.
  if (category_id)
    conditions.push_back("(CASE WHEN p.id IS NULL THEN t.category_id ELSE p.category_id END) = " +
                         placeholder(*category_id));
  std::string joined;
  for (const auto& c : conditions) joined += (joined.empty() ? "" : " AND ") + c;
  // bm25 gives better matches lower values, so ascending order puts them first. The weights follow
  // the column order of task_fts, the first counting most, and equal scores fall back to the
  // newest done.
  const char* order = expression ? "bm25(task_fts, 8.0, 2.0, 4.0, 1.5), t.done_at DESC, t.id DESC"
                                 : "t.done_at DESC, t.id DESC";
  sql::Statement select(db, fmt::format("SELECT t.id, t.title, t.done_at, g.name, g.colour FROM {} WHERE {} ORDER BY "
                                        "{} LIMIT {}",
                                        tables, joined, order, rows));
  bind_values(select.get(), db, values);
  std::vector<std::string> words;
  for (const auto& word : fts_words::words(text)) words.push_back(utf8::lower(word));
  std::vector<CompletedHit> hits;
  while (select.step()) {
    // The note and attachments stay empty here and are filled in the loop below, which runs
    // further queries for each hit; the row limit keeps their number bounded.
    hits.push_back({select.integer(0), select.text(1), select.text(2), select.optional_text(3),
                    select.optional_text(4), std::nullopt, {}});
  }
  for (auto& hit : hits) {
    hit.note = chosen_note(db, hit.task_id, words);
    hit.attachments = attachments_of(db, hit.task_id);
  }
  return hits;
}

// A missing category, colour or note becomes null, so every hit has the same keys.
vx::ordered_json hits_to_json(const std::vector<CompletedHit>& hits) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& h : hits) {
    vx::ordered_json o;
    o["taskId"] = h.task_id;
    o["title"] = h.title;
    o["doneAt"] = h.done_at;
    o["category"] = vx::or_null(h.category);
    o["categoryColour"] = vx::or_null(h.category_colour);
    o["note"] = vx::or_null(h.note);
    o["attachments"] = attachments_json(h.attachments);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace tasks
