/*
 * Reads a new task from JSON, writes it back as JSON, and inserts it with its repeat rule, journal
 * events and first reminder. insert_new_task cleans the single fields, then checks them against
 * each other and against the database, and only then writes. It opens no transaction itself, so
 * its caller must hold one for the rows to be kept or dropped together. create_task_with does so,
 * and reads the finished task back before it commits.
 */
#include "tasks/tasks_create.hpp"

#include <array>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

// The order matters: new_task_from_json picks each key by its position here, 9 being "repeat".
// Moving a key or inserting one in the middle means renumbering the reads there.
constexpr std::array<const char*, 23> kKeys = {
    "title",        "parentId", "dueDate",  "dueTime",      "timeboxStart", "timeboxMin",   "priority",    "categoryId",
    "notes",        "repeat",   "reminder", "source",       "sourceText",   "status",       "starred",     "evening",
    "goalId",       "planned",  "deadlineDate", "deadlineTime", "reminderBase", "endCheckin", "kind"};

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(utf8::trim_white_space(*text)) : std::string();
}

bool blank(const std::string& text) { return utf8::trim_white_space(text).empty(); }

// The parent's depth: 1 for a top-level parent, one more for each level above it.
std::int64_t depth_of(sqlite3* db, std::int64_t parent_id) {
  sql::Statement up(db, "SELECT parent_id FROM task WHERE id = ?1");
  std::optional<std::int64_t> at = parent_id;
  // A top-level parent returns 1 on the first pass and a sub-task 2 on the second. The cap of 64
  // ends the walk if parent links ever form a loop.
  for (std::int64_t depth = 1; depth <= 64; ++depth) {
    up.reset();
    up.bind(1, *at);
    if (!up.step()) throw vx::Failure("That task no longer exists.");
    at = up.optional_integer(0);
    if (!at) return depth;
  }
  throw vx::Failure("A task cannot go inside itself.");
}

// Walks down from the ancestor, which is not itself counted as its own descendant. UNION ALL keeps
// repeated rows, so the depth limit is what ends the recursion if the links form a loop.
bool is_descendant(sqlite3* db, std::int64_t ancestor, std::int64_t candidate) {
  sql::Statement select(db,
                        "WITH RECURSIVE below(id, depth) AS (SELECT id, 1 FROM task WHERE parent_id = ?1 UNION ALL "
                        "SELECT c.id, below.depth + 1 FROM task c JOIN below ON c.parent_id = below.id WHERE "
                        "below.depth < 64) SELECT COUNT(*) FROM below WHERE id = ?2");
  select.bind(1, ancestor).bind(2, candidate);
  select.step();
  return select.integer(0) > 0;
}

}  // namespace

NewTask new_task_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "NewTask", kKeys.size());
  // `at` returns a reference, so a missing key needs a null value that outlives the call; that is
  // why kNull is static. Optional fields therefore read the same whether the key is missing or
  // null. plain_text and flag look for the key first, and a missing one gives the empty text or
  // false.
  static const vx::json kNull;
  auto at = [&](std::size_t i) -> const vx::json& {
    const vx::json* found = fields.find(i, kKeys[i]);
    return found ? *found : kNull;
  };
  auto plain_text = [&](std::size_t i) { return fields.find(i, kKeys[i]) ? json_read::text(at(i)) : std::string(); };
  auto flag = [&](std::size_t i) { return fields.find(i, kKeys[i]) ? json_read::boolean(at(i)) : false; };
  NewTask r;
  r.title = plain_text(0);
  r.parent_id = json_read::opt_integer(at(1));
  r.due_date = json_read::opt_text(at(2));
  r.due_time = json_read::opt_text(at(3));
  r.timebox_start = json_read::opt_text(at(4));
  r.timebox_min = json_read::opt_integer(at(5));
  r.priority = json_read::opt_text(at(6));
  r.category_id = json_read::opt_integer(at(7));
  r.notes = plain_text(8);
  if (!at(9).is_null()) r.repeat = repeat_from_json(at(9));
  r.reminder = json_read::opt_text(at(10));
  r.source = plain_text(11);
  r.source_text = plain_text(12);
  r.status = json_read::opt_text(at(13));
  r.starred = flag(14);
  r.evening = flag(15);
  r.goal_id = json_read::opt_integer(at(16));
  r.planned = flag(17);
  r.deadline_date = json_read::opt_text(at(18));
  r.deadline_time = json_read::opt_text(at(19));
  r.reminder_base = json_read::opt_text(at(20));
  r.end_checkin = json_read::opt_boolean(at(21));
  r.kind = json_read::opt_text(at(22));
  return r;
}

// Writes the same keys in the same order as kKeys. An optional field without a value is written as
// null, not left out.
vx::ordered_json new_task_to_json(const NewTask& r) {
  using vx::or_null;
  vx::ordered_json o;
  o["title"] = r.title;
  o["parentId"] = or_null(r.parent_id);
  o["dueDate"] = or_null(r.due_date);
  o["dueTime"] = or_null(r.due_time);
  o["timeboxStart"] = or_null(r.timebox_start);
  o["timeboxMin"] = or_null(r.timebox_min);
  o["priority"] = or_null(r.priority);
  o["categoryId"] = or_null(r.category_id);
  o["notes"] = r.notes;
  o["repeat"] = r.repeat ? repeat_to_json(*r.repeat) : vx::ordered_json(nullptr);
  o["reminder"] = or_null(r.reminder);
  o["source"] = r.source;
  o["sourceText"] = r.source_text;
  o["status"] = or_null(r.status);
  o["starred"] = r.starred;
  o["evening"] = r.evening;
  o["goalId"] = or_null(r.goal_id);
  o["planned"] = r.planned;
  o["deadlineDate"] = or_null(r.deadline_date);
  o["deadlineTime"] = or_null(r.deadline_time);
  o["reminderBase"] = or_null(r.reminder_base);
  o["endCheckin"] = or_null(r.end_checkin);
  o["kind"] = or_null(r.kind);
  return o;
}

// `moving` is an existing task about to go under the parent, or none when the sub-task is still to
// be created.
void check_parent(sqlite3* db, std::int64_t parent_id, std::optional<std::int64_t> moving) {
  const auto parent = get_task(db, parent_id);
  if (!parent) throw vx::Failure("That task no longer exists.");
  if (parent->kind == "reminder") throw vx::Failure("A reminder cannot have sub-tasks.");
  if (parent->status == "done") throw vx::Failure("That task is done. Reopen it to add a sub-task.");
  if (parent->status == "removed") throw vx::Failure("That task was removed. Restore it to add a sub-task.");
  // A task that is still to be created has nothing below it, so it is one level high.
  std::int64_t height = 1;
  if (moving) {
    // Going under itself or under one of its own descendants would close the parent links into a
    // loop.
    if (*moving == parent_id || is_descendant(db, *moving, parent_id))
      throw vx::Failure("A task cannot go inside itself.");
    height = height_of(db, *moving);
  }
  // Allows two levels in all. A new task under a top-level parent gives 1 + 1 = 2 and passes;
  // under a sub-task it gives 2 + 1 = 3 and is refused.
  if (depth_of(db, parent_id) + height >= 3) throw vx::Failure("A sub-task cannot have sub-tasks of its own.");
}

// A given choice wins, even a blank one, which reminder_offset later reads as no reminder.
// Otherwise "at_time" is chosen only if the setting is on, the task has both a day and a time, and
// that moment is still ahead. A task entered at 10:00 for 09:00 the same day gets none.
std::string default_reminder(const std::optional<std::string>& given, bool remind_at_task_time,
                             const std::optional<std::string>& due_date, const std::optional<std::string>& due_time,
                             std::int64_t now_minutes, std::int64_t offset) {
  if (given) return *given;
  if (!remind_at_task_time || !due_date || !due_time) return "none";
  // Nobody asked for this reminder, so a moment that cannot be worked out means no reminder, not a
  // refused task.
  try {
    return fire_moment(*due_date, due_time, 0, offset) > now_minutes ? "at_time" : "none";
  } catch (const vx::Failure&) {
    return "none";
  }
}

// Works on the raw record, so texts are tested with blank or trimmed: a field holding only spaces
// counts as not given.
void check_new_reminder_item(const NewTask& r) {
  if (r.parent_id) throw vx::Failure("A reminder cannot be a sub-task.");
  if (!blank(r.notes)) throw vx::Failure("A reminder has no notes.");
  if (r.goal_id) throw vx::Failure("A reminder cannot join a goal.");
  if (r.priority && !blank(*r.priority)) throw vx::Failure("A reminder has no priority.");
  if (r.category_id) throw vx::Failure("A reminder has no category.");
  if ((r.timebox_start && !blank(*r.timebox_start)) || r.timebox_min) throw vx::Failure("A reminder has no length.");
  if (r.deadline_date && !blank(*r.deadline_date)) throw vx::Failure("A reminder has no deadline.");
  const std::string status = trimmed(r.status);
  if (!status.empty() && status != "todo") throw vx::Failure("A reminder is either waiting or done.");
  if (r.starred) throw vx::Failure("A reminder cannot be one of today's three.");
  if (r.planned) throw vx::Failure("A reminder cannot be part of a plan.");
  // Any choice but "at_time" is refused, "none" and the empty text too: a reminder item always rings.
  if ((r.reminder && trimmed(r.reminder) != "at_time") || trimmed(r.reminder_base) == "deadline")
    throw vx::Failure("A reminder always goes off at its time.");
  const bool dated = r.due_date && !blank(*r.due_date);
  const bool timed = r.due_time && !blank(*r.due_time);
  // A one-off reminder needs both a day and a time. A repeating one may come without a time but
  // still needs its day.
  if (!dated || (!timed && !r.repeat)) throw vx::Failure("A reminder needs a day and a time.");
}

// The checks come first and the writes start at insert_repeat. The result carries the new row's id
// and what happened to the goal, which the caller passes on.
Created insert_new_task(sqlite3* db, const NewTask& r, std::string_view now, std::int64_t offset,
                        bool remind_at_task_time, const std::optional<std::string>& goal_scope) {
  const std::int64_t now_minutes = check_now(now);
  if (offset < -960 || offset > 960) throw vx::Failure(kTimeZoneSentence);
  const std::string title = clean_title(r.title);
  const std::string notes = text_fields::many_lines(r.notes);
  check_len(notes, 20000);
  check_len(r.source_text, 2000);
  std::string source = std::string(utf8::trim_white_space(r.source));
  if (source.empty()) source = "typed";
  if (source != "typed" && source != "spoken" && source != "assistant")
    throw vx::Failure("That task source is not one the app knows.");
  std::string status = trimmed(r.status);
  if (status.empty()) status = "todo";
  if (status != "todo" && status != "in_progress" && status != "waiting" && status != "someday")
    throw vx::Failure("That status is not one the app knows.");
  const auto priority = clean_priority(r.priority);
  const auto due_date = clean_date(r.due_date);
  const auto due_time = clean_time(r.due_time);
  // Compares the cleaned values, so a time with a blank date is refused as well.
  if (due_time && !due_date) throw vx::Failure("A time needs a date.");
  const auto timebox_start = clean_time(r.timebox_start);
  const auto timebox_min = clean_timebox(r.timebox_min);
  const auto deadline_date = clean_date(r.deadline_date);
  const auto deadline_time = clean_time(r.deadline_time);
  if (deadline_time && !deadline_date) throw vx::Failure("A deadline time needs a date.");
  std::string kind = trimmed(r.kind);
  if (kind.empty()) kind = "task";
  if (kind != "task" && kind != "reminder") throw vx::Failure("That kind of entry is not one the app knows.");
  const bool item = kind == "reminder";
  // Must run while the request is still as given: the choice of a reminder item is set to
  // "at_time" below, which would otherwise hide a conflicting one.
  if (item) check_new_reminder_item(r);
  const std::string base = clean_base(r.reminder_base).value_or("start");
  if (base == "deadline" && !deadline_date) throw vx::Failure("There is no deadline to count from.");
  if (deadline_date && r.repeat) throw vx::Failure("A repeating task cannot have a deadline.");
  if (deadline_date && r.parent_id) throw vx::Failure("A sub-task cannot have a deadline of its own. Put it on its task.");
  const std::string choice =
      item ? "at_time" : default_reminder(r.reminder, remind_at_task_time, due_date, due_time, now_minutes, offset);
  const auto reminder_minutes = reminder_offset(choice);
  // The day and time the reminder counts from, taken from the due pair or the deadline pair
  // according to `base`.
  const DatePair moment = anchor(base, {due_date, due_time}, {deadline_date, deadline_time});
  // Tests for presence, so the 0 minutes of "at_time" count as a reminder and need a date too.
  if (reminder_minutes && !moment.present()) throw vx::Failure("A reminder needs a date.");
  if (r.category_id) require_category(db, *r.category_id);

  // Starts as the requested category; for a sub-task the parent's replaces it below.
  std::optional<std::int64_t> category_id = r.category_id;
  std::optional<Repeat> rule;
  // The parent is looked at first, so a sub-task that also names a goal or a repeat is refused
  // here and never reaches the branches below.
  if (r.parent_id) {
    check_parent(db, *r.parent_id, std::nullopt);
    if (r.repeat) throw vx::Failure("A sub-task cannot repeat. Make it a task of its own.");
    if (r.goal_id) throw vx::Failure("A sub-task takes its goal from its task.");
    if (priority) throw vx::Failure("A sub-task takes its priority from its task.");
    if (!blank(r.notes)) throw vx::Failure("A sub-task cannot have notes of its own. Put them on its task.");
    const Task parent = require_task(db, *r.parent_id);
    // Naming the parent's own category is accepted and naming another is refused. Without one, the
    // sub-task takes over whatever the parent has, including none.
    if (r.category_id && r.category_id != parent.category_id)
      throw vx::Failure("A sub-task takes its category from its task.");
    category_id = parent.category_id;
  } else if (r.goal_id) {
    goals::require_goal(db, *r.goal_id);
    if (r.repeat) throw vx::Failure("A repeating task never finishes, so it cannot join a goal.");
  } else if (r.repeat) {
    // The rule is normalised against the first date, so there must be one.
    if (!due_date) throw vx::Failure("A repeating task needs a first date.");
    rule = normalise_repeat(*r.repeat, *due_date);
  }
  const bool by_assistant = source == "assistant";
  const std::string scope = clean_scope(goal_scope).value_or("added");
  const bool in_goal = r.goal_id && !r.parent_id;

  // The repeat row is written before the task because the task row stores its id.
  const std::optional<std::int64_t> repeat_id =
      rule ? std::optional<std::int64_t>(insert_repeat(db, *rule)) : std::nullopt;
  const std::int64_t sort = next_sort(db, r.parent_id);
  // ?18 appears twice, so created_at and updated_at start out equal. From ?19 on, each parameter
  // number is one lower than the position of its column, which matters when a column is added.
  sql::Statement insert(
      db,
      "INSERT INTO task (uid, parent_id, title, notes, status, priority, category_id, starred, evening, due_date, "
      "due_time, timebox_start, timebox_min, repeat_id, source, source_text, sort, created_at, updated_at, goal_id, "
      "goal_scope, began, deadline_date, deadline_time, end_checkin, kind) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
      "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)");
  insert.bind(1, new_uid()).bind(2, r.parent_id).bind(3, title).bind(4, notes).bind(5, status);
  insert.bind(6, priority).bind(7, category_id).bind(8, std::int64_t{r.starred}).bind(9, std::int64_t{r.evening});
  insert.bind(10, due_date).bind(11, due_time).bind(12, timebox_start).bind(13, timebox_min).bind(14, repeat_id);
  insert.bind(15, source).bind(16, r.source_text).bind(17, sort).bind(18, now);
  // Goal and scope are written together or both left NULL.
  insert.bind(19, in_goal ? r.goal_id : std::nullopt);
  insert.bind(20, in_goal ? std::optional<std::string>(scope) : std::nullopt);
  // A task begins as "planned" if the request says so or if it joins a goal with the scope
  // "original"; otherwise the column stays NULL.
  insert.bind(21, r.planned || (in_goal && scope == "original") ? std::optional<std::string>("planned") : std::nullopt);
  insert.bind(22, deadline_date).bind(23, deadline_time);
  // Keeps three states apart: NULL for no answer, 0 for no and 1 for yes.
  insert.bind(24, r.end_checkin ? std::optional<std::int64_t>(*r.end_checkin ? 1 : 0) : std::nullopt);
  insert.bind(25, kind);
  insert.run();
  Created created;
  // Read straight after the insert, because a later insert on this connection would replace the
  // value.
  created.id = sqlite3_last_insert_rowid(db);

  record_event(db, {created.id, now, by_assistant, "created", std::nullopt, std::nullopt, source});
  if (in_goal) {
    // Joining a goal gets an event of its own, holding the goal's uid, only under the scope
    // "added"; under another scope the "created" event stands alone.
    if (scope == "added")
      record_event(db, {created.id, now, by_assistant, "edited", "goal", std::nullopt, goals::uid_of(db, *r.goal_id)});
    // A task made done brings no open work: reopening its finished goal would leave it with nothing to finish.
    if (status != "done") created.reopen = goals::reopen_if_done(db, *r.goal_id, now);
  }
  // A task at 09:00 with "30_min_before" rings at 08:30. The lead minutes and the base are stored
  // beside the computed stamp. Unlike in default_reminder, a failure to work out the moment is not
  // caught here and ends the creation.
  if (reminder_minutes && moment.present()) {
    const std::int64_t fire = fire_moment(*moment.date, moment.time, *reminder_minutes, offset);
    insert_reminder_with_base(db, created.id, reminder_minutes, stamp_at(fire), std::nullopt, now, base);
  }
  return created;
}

// Any refusal on the way leaves before the commit, so no task, repeat, event or reminder is left
// behind half made.
Task create_task_with(sqlite3* db, const NewTask& record, std::string_view now, std::int64_t offset,
                      bool remind_at_task_time) {
  sql::WriteTransaction transaction(db);
  const Created created = insert_new_task(db, record, now, offset, remind_at_task_time, "added");
  // Read back after all the writes and inside the transaction, so the answer is the row as it will
  // be committed.
  auto task = get_task(db, created.id);
  if (!task) throw vx::Failure("That task no longer exists.");
  transaction.commit();
  // The goal's outcome is known only from this insertion, so it is copied from `created` onto the
  // task that was read back.
  task->goal_reopened = created.reopen.reopened;
  task->goal_reopen_refused = created.reopen.refused;
  return std::move(*task);
}

}  // namespace tasks
