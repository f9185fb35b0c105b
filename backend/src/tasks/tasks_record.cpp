/*
 * Reads task rows into Task values and writes those as JSON. The select list, the join and
 * row_to_task form one contract: the reader takes columns by number, so a column added or moved in
 * the list must move in the reader too. tasks_where and get_task build their SQL from the two
 * shared fragments; query_tasks binds the values and collects the rows. Stored words outside the
 * known set are mapped to a default or to none while reading, so one odd row does not stop a whole
 * list.
 */
#include "tasks/tasks_record.hpp"

#include <fmt/format.h>

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"

namespace tasks {

// Columns 0 to 40, in the order row_to_task reads them. A sub-task shows its parent's priority,
// category and goal even where the parent has none, and its goal_scope is null. The first count
// leaves out removed children, the second done ones too: one open, one done and one removed child
// give 2 and 1. The status time is the latest event that entered the present status, else
// created_at. The last column joins three event values with char(31), for taken_mark to split.
const char* const TASK_COLUMNS =
    "t.id, t.uid, t.parent_id, t.title, t.notes, t.status, "
    "(CASE WHEN p.id IS NULL THEN t.priority ELSE p.priority END), "
    "(CASE WHEN p.id IS NULL THEN t.category_id ELSE p.category_id END), g.name, g.colour, t.starred, t.evening, "
    "t.due_date, t.due_time, t.timebox_start, t.timebox_min, t.repeat_id, t.source, t.source_text, t.sort, "
    "t.created_at, t.updated_at, t.done_at, t.removed_at, "
    "(SELECT COUNT(*) FROM task c WHERE c.parent_id = t.id AND c.status <> 'removed'), "
    "(SELECT COUNT(*) FROM task c WHERE c.parent_id = t.id AND c.status NOT IN ('done','removed')), t.follower, "
    "COALESCE((SELECT MAX(e.at) FROM task_event e WHERE e.task_id = t.id AND e.field = 'status' AND e.to_value = "
    "t.status), t.created_at), "
    "(CASE WHEN p.id IS NULL THEN t.goal_id ELSE p.goal_id END), gt.name, gt.colour, "
    "(CASE WHEN p.id IS NULL THEN t.goal_scope END), t.began, p.title, t.deadline_date, t.deadline_time, "
    "t.end_checkin, t.kind, t.paused, "
    "(SELECT COALESCE(r.base, 'start') FROM reminder r WHERE r.task_id = t.id AND r.offset_min IS NOT NULL ORDER "
    "BY r.id DESC LIMIT 1), "
    "(CASE WHEN t.kind = 'reminder' THEN (SELECT e.at || char(31) || COALESCE(e.from_value, '') || char(31) || "
    "COALESCE(e.to_value, '') FROM task_event e WHERE e.task_id = t.id AND e.kind = 'taken' ORDER BY e.id DESC "
    "LIMIT 1) END)";

// The joins repeat the CASE of the select list, so the name and colour belong to the id shown. The
// CASE tests p.id, not t.parent_id: a task whose parent row is missing falls back to its own
// values. Left joins keep tasks without a parent, category or goal.
const char* const TASK_FROM =
    "task t LEFT JOIN task p ON p.id = t.parent_id LEFT JOIN category g ON g.id = (CASE WHEN p.id IS NULL THEN "
    "t.category_id ELSE p.category_id END) LEFT JOIN goal_tag gt ON gt.id = (CASE WHEN p.id IS NULL THEN t.goal_id "
    "ELSE p.goal_id END)";

namespace {

// Returns the trimmed word when it is exactly a or b, else none: with "added" and "original", "
// added " gives "added" and "Added" gives none.
std::optional<std::string> only(const std::optional<std::string>& text, const char* a, const char* b) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = utf8::trim_white_space(*text);
  if (trimmed == a || trimmed == b) return std::string(trimmed);
  return std::nullopt;
}

// The query turns NULL event values into empty strings so that the joined text is not NULL as a
// whole; this turns them back into none.
std::optional<std::string> non_empty(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  return std::string(piece);
}

TakenMark taken_mark(std::string_view joined) {
  const std::size_t first = joined.find('\x1f');
  // Writing | for the separator, "T|A|B" gives at T, round A, local B, and "T||B" leaves round
  // empty. With no separator, first is npos and substr takes the whole text as at.
  TakenMark mark{std::string(joined.substr(0, first)), {}, {}};
  if (first == std::string_view::npos) return mark;
  const std::string_view rest = joined.substr(first + 1);
  const std::size_t second = rest.find('\x1f');
  mark.round = non_empty(rest.substr(0, second));
  if (second != std::string_view::npos) {
    const std::string_view local = rest.substr(second + 1);
    // A further separator inside the last piece ends it there, so "T|A|B|C" still gives local B.
    mark.local = non_empty(local.substr(0, local.find('\x1f')));
  }
  return mark;
}

}  // namespace

// The statement must stand on a row and select TASK_COLUMNS. goal_reopened and goal_reopen_refused
// have no column and stay empty here.
Task row_to_task(sqlite3_stmt* statement) {
  const sql::Columns r(statement);
  Task t;
  t.id = r.integer(0);
  t.uid = r.text(1);
  t.parent_id = r.opt_integer(2);
  t.title = r.text(3);
  t.notes = r.text(4);
  t.status = r.text(5);
  t.priority = r.opt_text(6);
  t.category_id = r.opt_integer(7);
  t.category = r.opt_text(8);
  t.category_colour = r.opt_text(9);
  t.starred = r.integer(10) != 0;
  t.evening = r.integer(11) != 0;
  t.due_date = r.opt_text(12);
  t.due_time = r.opt_text(13);
  t.timebox_start = r.opt_text(14);
  t.timebox_min = r.opt_integer(15);
  t.repeat_id = r.opt_integer(16);
  t.source = r.text(17);
  t.source_text = r.text(18);
  t.sort = r.integer(19);
  t.created_at = r.text(20);
  t.updated_at = r.text(21);
  t.done_at = r.opt_text(22);
  t.removed_at = r.opt_text(23);
  t.subtask_count = r.integer(24);
  t.open_subtasks = r.integer(25);
  t.follower = r.opt_text(26);
  t.status_at = r.opt_text(27);
  t.goal_id = r.opt_integer(28);
  t.goal = r.opt_text(29);
  t.goal_colour = r.opt_text(30);
  t.goal_scope = clean_scope(r.opt_text(31));
  const auto began = r.opt_text(32);
  t.began = clean_began(began);
  t.logged = began == "logged";
  t.parent_title = r.opt_text(33);
  t.deadline_date = r.opt_text(34);
  t.deadline_time = r.opt_text(35);
  // NULL counts as on, so only a stored 0 switches the check-in off; paused below goes the other
  // way and reads NULL as off.
  t.end_checkin = r.is_null(36) || r.integer(36) != 0;
  t.kind = entry_kind(r.opt_text(37));
  t.paused = !r.is_null(38) && r.integer(38) != 0;
  // The column is NULL when the task has no reminder with an offset, and then the base stays
  // unset. Any word other than "deadline" reads as "start".
  if (const auto base = r.opt_text(39))
    t.reminder_base = utf8::trim_white_space(*base) == "deadline" ? "deadline" : "start";
  if (const auto taken = r.opt_text(40)) t.last_taken = taken_mark(*taken);
  return t;
}

void bind_values(sqlite3_stmt* statement, sqlite3* db, const std::vector<Value>& values) {
  // SQLite treats an unbound parameter as NULL, so without this test a list that is too short
  // would run and quietly match the wrong rows. A parameter used twice, such as ?1, counts once.
  const int wanted = sqlite3_bind_parameter_count(statement);
  if (static_cast<int>(values.size()) != wanted)
    throw vx::Failure(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(),
                                  wanted));
  // SQLite numbers parameters from 1, not 0.
  int at = 1;
  for (const Value& value : values) {
    int rc = SQLITE_OK;
    // What is left after the three typed cases is null. SQLITE_TRANSIENT makes SQLite copy the
    // text during the call, so the values need not outlive the binding.
    if (const auto* number = std::get_if<std::int64_t>(&value)) rc = sqlite3_bind_int64(statement, at, *number);
    else if (const auto* real = std::get_if<double>(&value)) rc = sqlite3_bind_double(statement, at, *real);
    else if (const auto* text = std::get_if<std::string>(&value))
      rc = sqlite3_bind_text(statement, at, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else rc = sqlite3_bind_null(statement, at);
    if (rc != SQLITE_OK) throw vx::Failure(sql::error_text(db));
    ++at;
  }
}

std::vector<Task> query_tasks(sqlite3* db, std::string_view text, const std::vector<Value>& values) {
  sql::Statement statement(db, text);
  bind_values(statement.get(), db, values);
  std::vector<Task> out;
  while (statement.step()) out.push_back(row_to_task(statement.get()));
  return out;
}

std::vector<Task> tasks_where(sqlite3* db, std::string_view condition, std::string_view order,
                              const std::vector<Value>& values) {
  // Condition and order become part of the SQL text, so anything variable belongs in values. They
  // name columns through the aliases t, p, g and gt, and neither may be empty, since WHERE and
  // ORDER BY are written regardless.
  return query_tasks(db, fmt::format("SELECT {} FROM {} WHERE {} ORDER BY {}", TASK_COLUMNS, TASK_FROM, condition,
                                     order),
                     values);
}

std::optional<Task> get_task(sqlite3* db, std::int64_t id) {
  // There is no test of status, so removed tasks are found too; a caller that must refuse them
  // looks at status itself.
  sql::Statement statement(db, fmt::format("SELECT {} FROM {} WHERE t.id = ?1", TASK_COLUMNS, TASK_FROM));
  statement.bind(1, id);
  if (!statement.step()) return std::nullopt;
  return row_to_task(statement.get());
}

Task require_task(sqlite3* db, std::int64_t id) {
  auto task = get_task(db, id);
  if (!task) throw vx::Failure("That task no longer exists.");
  return std::move(*task);
}

std::optional<std::string> clean_scope(const std::optional<std::string>& text) {
  return only(text, "added", "original");
}
std::optional<std::string> clean_began(const std::optional<std::string>& text) {
  return only(text, "logged", "planned");
}

std::string entry_kind(const std::optional<std::string>& text) {
  // The result is one of two words whatever is stored: NULL and unknown text read as "task".
  return text && utf8::trim_white_space(*text) == "reminder" ? "reminder" : "task";
}

vx::ordered_json task_to_json(const Task& t) {
  using vx::or_null;
  // Keys keep the order in which they are set, and an empty optional is written as null, not left
  // out, so readers find the same keys for each task.
  vx::ordered_json o;
  o["id"] = t.id;
  o["uid"] = t.uid;
  o["parentId"] = or_null(t.parent_id);
  o["title"] = t.title;
  o["notes"] = t.notes;
  o["status"] = t.status;
  o["priority"] = or_null(t.priority);
  o["categoryId"] = or_null(t.category_id);
  o["category"] = or_null(t.category);
  o["categoryColour"] = or_null(t.category_colour);
  o["starred"] = t.starred;
  o["evening"] = t.evening;
  o["dueDate"] = or_null(t.due_date);
  o["dueTime"] = or_null(t.due_time);
  o["timeboxStart"] = or_null(t.timebox_start);
  o["timeboxMin"] = or_null(t.timebox_min);
  o["repeatId"] = or_null(t.repeat_id);
  o["source"] = t.source;
  o["sourceText"] = t.source_text;
  o["sort"] = t.sort;
  o["createdAt"] = t.created_at;
  o["updatedAt"] = t.updated_at;
  o["doneAt"] = or_null(t.done_at);
  o["removedAt"] = or_null(t.removed_at);
  o["subtaskCount"] = t.subtask_count;
  o["openSubtasks"] = t.open_subtasks;
  o["follower"] = or_null(t.follower);
  o["statusAt"] = or_null(t.status_at);
  o["goalId"] = or_null(t.goal_id);
  o["goal"] = or_null(t.goal);
  o["goalColour"] = or_null(t.goal_colour);
  o["goalScope"] = or_null(t.goal_scope);
  o["began"] = or_null(t.began);
  o["logged"] = t.logged;
  o["parentTitle"] = or_null(t.parent_title);
  o["goalReopened"] = t.goal_reopened ? goals::goal_ref_to_json(*t.goal_reopened) : vx::ordered_json(nullptr);
  o["goalReopenRefused"] = or_null(t.goal_reopen_refused);
  o["deadlineDate"] = or_null(t.deadline_date);
  o["deadlineTime"] = or_null(t.deadline_time);
  o["endCheckin"] = t.end_checkin;
  o["kind"] = t.kind;
  o["paused"] = t.paused;
  o["reminderBase"] = or_null(t.reminder_base);
  if (t.last_taken) {
    o["lastTaken"] = {{"at", t.last_taken->at}, {"round", or_null(t.last_taken->round)},
                      {"local", or_null(t.last_taken->local)}};
  } else {
    o["lastTaken"] = nullptr;
  }
  return o;
}

vx::ordered_json tasks_to_json(const std::vector<Task>& list) {
  // Made an array at once: a default value is null, and an empty list would then be written as
  // null instead of [].
  vx::ordered_json out = vx::ordered_json::array();
  for (const Task& task : list) out.push_back(task_to_json(task));
  return out;
}

}  // namespace tasks
