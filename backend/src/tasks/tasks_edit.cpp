/*
 * Applies a partial edit to a stored task together with everything that follows from it, in one
 * write transaction. task_patch_from_json fills a TaskPatch; update_task compares each given field
 * with the stored task, collects columns and journal entries in an Edit, and starts writing only
 * after the rules about parent, goal, repeat and reminders have been checked. The row is updated
 * first, then the replaced rule, the journal, the reminders, the entries of undone changes and the
 * goal. set_follower takes the same path with a single field.
 */
#include "tasks/tasks_edit.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

using Text = std::optional<std::string>;
using Number = std::optional<std::int64_t>;

// ---- Reading the record ----

template <typename T, typename Read>
Clearable<T> clearable(const vx::json& value, Read read) {
  if (value.is_null()) return std::optional<T>();
  return std::optional<T>(read(value));
}

// The position is an index into kKeys and also the place in the array form, so the case numbers,
// the order of kKeys and the array layout must change together.
void read_key(TaskPatch& p, std::size_t position, const vx::json& v) {
  if (v.is_null()) {
    // A null leaves a plain key out and clears a clearable one.
    switch (position) {
      // emplace() fills the outer optional with an empty inner one, which means "clear this"; an
      // untouched outer one means "leave it". A dueDate of null thus clears the date, while a
      // missing key keeps it.
      case 2: p.priority.emplace(); break;
      case 3: p.category_id.emplace(); break;
      case 6: p.due_date.emplace(); break;
      case 7: p.due_time.emplace(); break;
      case 8: p.timebox_start.emplace(); break;
      case 9: p.timebox_min.emplace(); break;
      case 10: p.parent_id.emplace(); break;
      case 11: p.repeat.emplace(); break;
      case 13: p.follower.emplace(); break;
      case 15: p.goal_id.emplace(); break;
      case 16: p.deadline_date.emplace(); break;
      case 17: p.deadline_time.emplace(); break;
      default: break;
    }
    return;
  }
  switch (position) {
    case 0: p.title = json_read::text(v); break;
    case 1: p.notes = json_read::text(v); break;
    // The Text and Number wrappers fill both layers of a clearable field, marking it as given and
    // as holding a value.
    case 2: p.priority = Text(json_read::text(v)); break;
    case 3: p.category_id = Number(json_read::integer(v)); break;
    case 4: p.starred = json_read::boolean(v); break;
    case 5: p.evening = json_read::boolean(v); break;
    case 6: p.due_date = Text(json_read::text(v)); break;
    case 7: p.due_time = Text(json_read::text(v)); break;
    case 8: p.timebox_start = Text(json_read::text(v)); break;
    case 9: p.timebox_min = Number(json_read::integer(v)); break;
    case 10: p.parent_id = Number(json_read::integer(v)); break;
    case 11: p.repeat = std::optional<Repeat>(repeat_from_json(v)); break;
    case 12: p.reminder = json_read::text(v); break;
    case 13: p.follower = Text(json_read::text(v)); break;
    case 14: p.not_a_move = json_read::boolean(v); break;
    case 15: p.goal_id = Number(json_read::integer(v)); break;
    case 16: p.deadline_date = Text(json_read::text(v)); break;
    case 17: p.deadline_time = Text(json_read::text(v)); break;
    case 18: p.reminder_base = json_read::text(v); break;
    case 19: p.end_checkin = json_read::boolean(v); break;
  }
}

constexpr std::array<const char*, 20> kKeys = {
    "title",        "notes",      "priority", "categoryId", "starred",  "evening",   "dueDate",
    "dueTime",      "timeboxStart", "timeboxMin", "parentId", "repeat",   "reminder",  "follower",
    "notAMove",     "goalId",     "deadlineDate", "deadlineTime", "reminderBase", "endCheckin"};

// ---- The edit ----

Text number_text(const Number& n) { return n ? Text(std::to_string(*n)) : std::nullopt; }
// The journal keeps flags as these words, while the task's own columns take 0 or 1.
Text flag_text(bool b) { return b ? "true" : "false"; }

// One journal row waiting to be written. `kind` and `field` are bare pointers kept until the end
// of update_task, so they must be string literals. An empty `from` or `to` means there was no
// value.
struct Entry {
  const char* kind;
  const char* field;
  Text from, to;
};

// What an edit will write, collected before the row is touched. Columns and entries are kept apart
// because they need not pair up: a timebox start that follows the due time changes a column
// without an entry.
struct Edit {
  std::vector<std::pair<std::string, Value>> columns;
  std::vector<Entry> entries;

  // The name goes into the UPDATE text as it stands, so it must be a literal column name and never
  // come from input.
  void set(const char* column, Value value) { columns.emplace_back(column, std::move(value)); }
  // The last value collected for the column, if any.
  const Value* value_of(const char* column) const {
    // The pointer leads into `columns`, so it holds only until the next set().
    const Value* found = nullptr;
    for (const auto& [name, value] : columns) {
      if (name == column) found = &value;
    }
    return found;
  }
};

Value text_value(const Text& t) { return t ? Value(*t) : Value(nullptr); }
Value number_value(const Number& n) { return n ? Value(*n) : Value(nullptr); }

// The given value of a clearable text after its check, or the current one when the key is left out.
template <typename T, typename Clean>
std::optional<T> after(const Clearable<T>& given, const std::optional<T>& current, Clean clean) {
  return given ? clean(*given) : current;
}

// A text of nothing but white space counts as not filled, just like a cleared one.
bool filled(const Text& t) { return t && !utf8::trim_white_space(*t).empty(); }
bool filled(const Clearable<std::string>& t) { return t && filled(*t); }

bool moment_later(const DatePair& before, const DatePair& next) { return is_later(before, next); }


struct NewestEntry {
  std::int64_t id;
  std::string at, kind;
  Text from, to;
};

std::optional<NewestEntry> newest_entry(sqlite3* db, std::int64_t task_id, const char* field) {
  // Only the latest entry for the field is read, so a change can be undone only while no later
  // entry for the same field covers it.
  sql::Statement select(db,
                        "SELECT id, at, kind, from_value, to_value FROM task_event WHERE task_id = ?1 AND field = ?2 "
                        "ORDER BY id DESC LIMIT 1");
  select.bind(1, task_id).bind(2, field);
  if (!select.step()) return std::nullopt;
  return NewestEntry{select.integer(0), select.text(1), select.text(2), select.optional_text(3),
                     select.optional_text(4)};
}

void write_reminder_row(sqlite3* db, std::int64_t id, std::int64_t minutes, const std::string& base,
                        const DatePair& moment, std::string_view now, std::int64_t offset) {
  // Replace refuses a missing moment before any writing, so this concerns Rebase: when both dates
  // are gone, the old reminders end and nothing takes their place.
  if (!moment.present()) return;
  const std::int64_t fire = fire_moment(*moment.date, moment.time, minutes, offset);
  insert_reminder_with_base(db, id, minutes, stamp_at(fire), std::nullopt, now, base);
}

}  // namespace

TaskPatch task_patch_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "TaskPatch", kKeys.size());
  TaskPatch patch;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) read_key(patch, i, value[i]);
    return patch;
  }
  for (const auto& [key, v] : value.items()) {  // sorted by key
    // A key that matches no entry of kKeys is passed over by this loop.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (key == kKeys[i]) read_key(patch, i, v);
    }
  }
  return patch;
}

// Recognises an edit that puts the due moment back where the newest due entry says it came from.
// If the entry reads from 2024-05-01 to 2024-05-02, the task is now due on 2 May and the patch
// says 1 May, that is an undo. The flag in the result tells update_task which kind was found.
std::optional<FoundChange> undone_due_change(sqlite3* db, std::int64_t task_id, std::string_view now,
                                             const DatePair& current, const DatePair& next) {
  const auto entry = newest_entry(db, task_id, "due");
  if (!entry || !within_undo_window(entry->at, now)) return std::nullopt;
  // Both ends must match. Testing `from` alone would take an edit for an undo even when the task
  // no longer stands where the entry left it.
  if (entry->kind == "moved" && entry->from == due_text(next.date, next.time) &&
      entry->to == due_text(current.date, current.time))
    return FoundChange{entry->at, entry->id, true};
  // A 'done' entry on the due field is a repeating task's roll-over. Its values are compared with
  // the bare dates, without times, and the false flag makes update_task call unanswer instead of
  // deleting the entry.
  if (entry->kind == "done" && entry->from == next.date && entry->to == current.date)
    return FoundChange{entry->at, entry->id, false};
  return std::nullopt;
}

std::optional<std::int64_t> undone_deadline_change(sqlite3* db, std::int64_t task_id, std::string_view now,
                                                   const DatePair& current, const DatePair& next) {
  const auto entry = newest_entry(db, task_id, "deadline");
  // Only 'deadline_moved' entries can be taken back. A deadline brought forward is journalled as
  // 'edited', so reversing it counts as a new change.
  if (!entry || entry->kind != "deadline_moved" || !within_undo_window(entry->at, now)) return std::nullopt;
  if (entry->from == due_text(next.date, next.time) && entry->to == due_text(current.date, current.time))
    return entry->id;
  return std::nullopt;
}

// Refuses only real values: null or blank text for a forbidden field passes, so a form that sends
// every field empty can still be saved. Dates and times are tested here for being filled, while
// their format is left to the cleaning in update_task.
void check_reminder_item_patch(sqlite3* db, const Task& item, const TaskPatch& p) {
  if (filled(p.notes)) throw vx::Failure("A reminder has no notes.");
  if (filled(p.priority)) throw vx::Failure("A reminder has no priority.");
  if (p.category_id && *p.category_id) throw vx::Failure("A reminder has no category.");
  if (p.parent_id && *p.parent_id) throw vx::Failure("A reminder cannot be a sub-task.");
  if (p.goal_id && *p.goal_id) throw vx::Failure("A reminder cannot join a goal.");
  if ((p.timebox_min && *p.timebox_min) || filled(p.timebox_start)) throw vx::Failure("A reminder has no length.");
  if (filled(p.deadline_date)) throw vx::Failure("A reminder has no deadline.");
  if (filled(p.follower)) throw vx::Failure("A reminder is not followed up by anyone.");
  if (p.reminder && utf8::trim_white_space(*p.reminder) != "at_time")
    throw vx::Failure("A reminder always goes off at its time.");
  if (p.reminder_base && utf8::trim_white_space(*p.reminder_base) == "deadline")
    throw vx::Failure("A reminder always goes off at its time.");
  if (p.starred == true) throw vx::Failure("A reminder cannot be one of today's three.");
  // The value the field will have after the edit: the stored one when the key is missing, none
  // when the given one is blank.
  auto after_text = [](const Clearable<std::string>& given, const Text& stored) -> Text {
    if (!given) return stored;
    if (!filled(*given)) return std::nullopt;
    return std::string(utf8::trim_white_space(**given));
  };
  // Judged by the state after the edit: a given rule or null decides, and only a missing key falls
  // back to the stored rule.
  const bool repeats = p.repeat ? p.repeat->has_value() : item.repeat_id.has_value();
  if (!repeats && (!after_text(p.due_date, item.due_date) || !after_text(p.due_time, item.due_time)))
    throw vx::Failure("A reminder needs a day and a time.");
  if (repeats && !after_text(p.due_date, item.due_date)) throw vx::Failure("A reminder needs a day and a time.");
  (void)db;
}

// Works in two halves. The first only reads, compares and checks, and a Failure there leaves
// before commit(); the second, from "Writing." on, carries out what was collected. A new rule
// belongs in the first half, and should look at the values as they will be after the edit, such as
// parent_after and due_after.
Task update_task(sqlite3* db, std::int64_t id, const TaskPatch& p, std::string_view now, std::int64_t offset,
                 bool by_assistant) {
  // Called for its check alone: `now` is stored as text in updated_at and in the journal, so an
  // unreadable clock must stop the edit first.
  check_now(now);
  if (offset < -960 || offset > 960) throw vx::Failure(kTimeZoneSentence);
  // The edit is worked out from the task as this write finds it, so a second caller with the same patch finds it
  // made and writes nothing.
  sql::WriteTransaction transaction(db);
  const auto found = get_task(db, id);
  if (!found) throw vx::Failure("That task no longer exists.");
  const Task& task = *found;
  if (task.status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  if (task.kind == "reminder") check_reminder_item_patch(db, task, p);

  // Sub-task rules go by the parent the task will have, so one patch that moves a task and changes
  // other fields is judged by its outcome.
  const Number parent_after = p.parent_id ? *p.parent_id : task.parent_id;
  std::optional<Task> parent;
  if (parent_after) parent = require_task(db, *parent_after);
  const bool sub_task = parent_after.has_value();
  // The row's own priority and category are read apart from `task`, which may show those of its
  // parent. The same holds for the goal link read below.
  Text stored_priority;
  Number stored_category;
  {
    sql::Statement own(db, "SELECT priority, category_id FROM task WHERE id = ?1");
    own.bind(1, id);
    if (own.step()) {
      stored_priority = own.optional_text(0);
      stored_category = own.optional_integer(1);
    }
  }
  const GoalLink own = own_goal(db, id);
  Edit e;

  if (p.title) {
    const std::string title = clean_title(*p.title);
    // The comparison comes after the cleaning, so a title that differs only in what cleaning
    // removes writes nothing.
    if (title != task.title) {
      e.set("title", title);
      e.entries.push_back({"edited", "title", task.title, title});
    }
  }
  if (p.notes) {
    const std::string notes = text_fields::many_lines(*p.notes);
    check_len(notes, 20000);
    if (notes != task.notes) {
      // Sits inside the comparison, so sending back the stored notes is accepted, and a sub-task's
      // notes can still be emptied.
      if (sub_task && !utf8::trim_white_space(notes).empty())
        throw vx::Failure("A sub-task cannot have notes of its own. Put them on its task.");
      e.set("notes", notes);
      e.entries.push_back({"edited", "notes", task.notes, notes});
    }
  }
  if (p.priority) {
    const Text priority = clean_priority(*p.priority);
    if (sub_task) {
      // Null or the parent's own priority passes, so a form may send back the value it was
      // showing.
      if (priority && priority != parent->priority) throw vx::Failure("A sub-task takes its priority from its task.");
      if (priority != stored_priority && (priority || stored_priority)) {
        e.set("priority", text_value(priority));
        e.entries.push_back({"edited", "priority", stored_priority, priority});
      }
    } else {
      // The column is compared with the row's own value, the journal with the shown one. A task
      // that showed "high" through its parent and is now given "high" itself gets the column
      // written but no entry, since nothing visible changed.
      if (priority != stored_priority) e.set("priority", text_value(priority));
      if (priority != task.priority) e.entries.push_back({"edited", "priority", task.priority, priority});
    }
  }
  if (p.category_id) {
    const Number category = *p.category_id;
    if (category) require_category(db, *category);
    if (sub_task) {
      // Stricter than the priority rule: null passes only when the parent has no category either.
      if (category != parent->category_id) throw vx::Failure("A sub-task takes its category from its task.");
      if (category != stored_category) {
        e.set("category_id", number_value(category));
        e.entries.push_back({"edited", "category", number_text(stored_category), number_text(category)});
      }
    } else {
      if (category != stored_category) e.set("category_id", number_value(category));
      if (category != task.category_id)
        e.entries.push_back({"edited", "category", number_text(task.category_id), number_text(category)});
    }
  }
  if (p.follower) {
    const Text follower = clean_follower(*p.follower);
    if (follower != task.follower) {
      if (sub_task && follower) throw vx::Failure("A sub-task is followed up with its task.");
      e.set("follower", text_value(follower));
      e.entries.push_back({"edited", "follower", task.follower, follower});
    }
  }
  if (p.starred && *p.starred != task.starred) {
    e.set("starred", std::int64_t{*p.starred});
    e.entries.push_back({"edited", "starred", flag_text(task.starred), flag_text(*p.starred)});
  }
  if (p.evening && *p.evening != task.evening) {
    e.set("evening", std::int64_t{*p.evening});
    e.entries.push_back({"edited", "evening", flag_text(task.evening), flag_text(*p.evening)});
  }
  if (p.timebox_start) {
    const Text start = clean_time(*p.timebox_start);
    if (start != task.timebox_start) {
      e.set("timebox_start", text_value(start));
      e.entries.push_back({"edited", "timebox_start", task.timebox_start, start});
    }
  }
  if (p.timebox_min) {
    const Number length = clean_timebox(*p.timebox_min);
    if (length != task.timebox_min) {
      e.set("timebox_min", number_value(length));
      e.entries.push_back({"edited", "timebox_min", number_text(task.timebox_min), number_text(length)});
    }
  }

  // Due pair.
  const DatePair due_before{task.due_date, task.due_time};
  // A patch may carry only one half of the pair; the other half then comes from the stored task.
  DatePair due_after{after(p.due_date, task.due_date, clean_date), after(p.due_time, task.due_time, clean_time)};
  if (!due_after.date) {
    // A time sent without a date is refused, whereas a stored time is quietly dropped along with a
    // cleared date.
    if (p.due_time && filled(*p.due_time)) throw vx::Failure("A time needs a date.");
    due_after.time.reset();
  }
  std::optional<FoundChange> due_undone;
  const bool due_changed = due_after != due_before;
  if (due_changed) {
    // Looked up before this edit journals anything, while the newest due entry is still the
    // earlier change.
    due_undone = undone_due_change(db, id, now, due_before, due_after);
    e.set("due_date", text_value(due_after.date));
    e.set("due_time", text_value(due_after.time));
    // A move that is taken back gets no new entry, and its old one is deleted further down.
    // Undoing a roll-over is still journalled here.
    if (!(due_undone && due_undone->move)) {
      // Only a change to a later moment counts as moved, and moved_count reads just those entries.
      // From 1 May to 3 May is 'moved'; the reverse, a first date, or a patch with not_a_move set
      // is 'edited'.
      const bool moved = p.not_a_move != true && moment_later(due_before, due_after);
      e.entries.push_back({moved ? "moved" : "edited", "due", due_text(due_before.date, due_before.time),
                           due_text(due_after.date, due_after.time)});
    }
    // A start equal to the due time follows it: with both at 09:00, a new due time of 10:00 moves
    // the start to 10:00, while a start at 08:00 stays. Two empty values count as equal too, so a
    // first due time also sets the start. A start given in the patch wins.
    if (!p.timebox_start && task.timebox_start == task.due_time && task.timebox_start != due_after.time)
      e.set("timebox_start", text_value(due_after.time));
  }
  // Deadline pair.
  const DatePair deadline_before{task.deadline_date, task.deadline_time};
  DatePair deadline_after{after(p.deadline_date, task.deadline_date, clean_date),
                          after(p.deadline_time, task.deadline_time, clean_time)};
  if (!deadline_after.date) {
    if (p.deadline_time && filled(*p.deadline_time)) throw vx::Failure("A deadline time needs a date.");
    deadline_after.time.reset();
  }
  std::optional<std::int64_t> deadline_undone;
  const bool deadline_changed = deadline_after != deadline_before;
  if (deadline_changed) {
    deadline_undone = undone_deadline_change(db, id, now, deadline_before, deadline_after);
    e.set("deadline_date", text_value(deadline_after.date));
    e.set("deadline_time", text_value(deadline_after.time));
    // As with the due pair, a move taken back leaves no trace: no new entry here, and the old one
    // is deleted later.
    if (!deadline_undone) {
      const bool moved = p.not_a_move != true && moment_later(deadline_before, deadline_after);
      e.entries.push_back({moved ? "deadline_moved" : "edited", "deadline",
                           due_text(deadline_before.date, deadline_before.time),
                           due_text(deadline_after.date, deadline_after.time)});
    }
  }
  if (p.end_checkin && *p.end_checkin != task.end_checkin) {
    e.set("end_checkin", std::int64_t{*p.end_checkin});
    e.entries.push_back({"edited", "end_checkin", flag_text(task.end_checkin), flag_text(*p.end_checkin)});
  }

  // Parent.
  bool parent_changed = false;
  if (p.parent_id && *p.parent_id != task.parent_id) {
    if (*p.parent_id) check_parent(db, **p.parent_id, id);
    parent_changed = true;
    e.set("parent_id", number_value(*p.parent_id));
    // The old sort value placed the task among its former siblings, so it gets a new one for the
    // list it joins.
    e.set("sort", next_sort(db, *p.parent_id));
    e.entries.push_back({"edited", "parent", number_text(task.parent_id), number_text(*p.parent_id)});
    if (!*p.parent_id) {  // a sub-task that becomes a task keeps what it showed
      // A value given in the patch has already been handled above and must not be overwritten by
      // the shown one.
      if (!p.category_id && task.category_id != stored_category) e.set("category_id", number_value(task.category_id));
      if (!p.priority && task.priority != stored_priority) e.set("priority", text_value(task.priority));
    }
  }

  // Goal.
  std::optional<std::int64_t> joined;
  bool goal_cleared = false;
  if (sub_task) {
    if (p.goal_id && *p.goal_id) throw vx::Failure("A sub-task takes its goal from its task.");
    // A sub-task keeps no goal link of its own, so moving a task under a parent drops the link it
    // had.
    goal_cleared = own.goal_id.has_value();
  } else if (p.goal_id) {
    if (!*p.goal_id) {
      goal_cleared = own.goal_id.has_value();
    } else if (**p.goal_id != own.goal_id) {
      goals::require_goal(db, **p.goal_id);
      joined = **p.goal_id;
    }
  } else if (task.parent_id && !parent_after) {
    // Leaving a parent without naming a goal keeps what was shown: the goal seen through the
    // parent becomes the task's own, and an own link that was not showing is cleared.
    if (task.goal_id && task.goal_id != own.goal_id) joined = task.goal_id;
    else if (!task.goal_id && own.goal_id) goal_cleared = true;
  }
  if (joined || goal_cleared) {
    e.set("goal_id", number_value(joined));
    e.set("goal_scope", joined ? Value(std::string("added")) : Value(nullptr));
    // The entry holds the goals' uids, not the row numbers stored in goal_id.
    e.entries.push_back({"edited", "goal", own.goal_id ? goals::uid_of(db, *own.goal_id) : std::nullopt,
                         joined ? goals::uid_of(db, *joined) : std::nullopt});
  }
  const Number goal_after = joined ? joined : (goal_cleared ? std::nullopt : own.goal_id);

  // Repeat rule.
  std::optional<Repeat> new_rule;
  bool rule_removed = false;
  if (p.repeat) {
    if (*p.repeat) {
      if (!due_after.date) throw vx::Failure("A repeating task needs a first date.");
      // The rule is fitted to the date after the edit, so one patch can set the first date and the
      // rule together.
      new_rule = normalise_repeat(**p.repeat, *due_after.date);
    } else if (task.repeat_id) {
      rule_removed = true;
    }
  }
  const bool repeats_after = new_rule || (!p.repeat && task.repeat_id);
  if (repeats_after) {
    if (sub_task) throw vx::Failure("A sub-task cannot repeat. Make it a task of its own.");
    // Reached when the date of an already repeating task is cleared; a new rule without a date was
    // refused above.
    if (!due_after.date) throw vx::Failure("A repeating task needs a first date.");
    // Tested only when this edit touches the goal or brings a new rule, so an unrelated change,
    // such as a new title, is not refused because of them.
    if (goal_after && (joined || goal_cleared || new_rule)) {
      throw vx::Failure(joined ? "A repeating task never finishes, so it cannot join a goal."
                               : "A task in a goal cannot repeat. Take it out of the goal first.");
    }
  }
  // Limited in the same way to edits that change the deadline, the parent or the rule.
  if (deadline_after.date && (deadline_changed || parent_changed || new_rule || rule_removed)) {
    if (sub_task) throw vx::Failure("A sub-task cannot have a deadline of its own. Put it on its task.");
    if (repeats_after) throw vx::Failure("A repeating task cannot have a deadline.");
  }

  // Reminders.
  const auto base_given = clean_base(p.reminder_base);
  if (base_given == "deadline" && !deadline_after.date) throw vx::Failure("There is no deadline to count from.");
  const std::vector<Choice> choices = choices_of(db, id);
  // Without a given base the reminder keeps the one its first existing choice uses, and "start"
  // applies when there is none.
  const std::string base = base_given ? *base_given : (choices.empty() ? "start" : choices.front().base);
  // Follow keeps the choices and only shifts their times with the dates. End drops them, Replace
  // puts a single new one in their place, and Rebase keeps the offsets but counts them from the
  // other moment.
  enum class Reminders { Follow, End, Replace, Rebase } reminders = Reminders::Follow;
  Number replace_minutes;
  if (p.reminder) {
    replace_minutes = reminder_offset(*p.reminder);
    // No offset means that no reminder is wanted, which is work only if there is one to end.
    if (!replace_minutes) {
      if (!choices.empty()) reminders = Reminders::End;
    } else if (!(choices.size() == 1 && choices[0] == Choice{*replace_minutes, base})) {
      // anchor falls back to the other pair, so this fails only when the task will have neither a
      // due date nor a deadline.
      if (!anchor(base, due_after, deadline_after).present()) throw vx::Failure("A reminder needs a date.");
      reminders = Reminders::Replace;
    }
  } else if (base_given && !choices.empty()) {
    for (const Choice& choice : choices) {
      // One choice on another base is enough to have all of them written again.
      if (choice.base != *base_given) reminders = Reminders::Rebase;
    }
  }

  // Leaves before updated_at is set, so a patch that changes nothing does not make the task look
  // edited.
  if (e.columns.empty() && !new_rule && !rule_removed && reminders == Reminders::Follow) {
    Task unchanged = task;
    return unchanged;
  }

  // Writing.
  if (new_rule) {
    // The rule is inserted before the task is updated because the row needs its new id.
    const std::int64_t rule_id = insert_repeat(db, *new_rule);
    e.set("repeat_id", rule_id);
    e.entries.push_back({"edited", "repeat", number_text(task.repeat_id), std::to_string(rule_id)});
  } else if (rule_removed) {
    e.set("repeat_id", nullptr);
    e.entries.push_back({"edited", "repeat", number_text(task.repeat_id), std::nullopt});
  }
  e.set("updated_at", std::string(now));
  std::string statement = "UPDATE task SET ";
  std::vector<Value> values;
  for (const auto& [column, value] : e.columns) {
    // Pushing first makes the size the placeholder's number, and a size of 1 marks the first
    // column, which takes no comma. A changed title gives "title = ?1, updated_at = ?2" and then
    // "WHERE id = ?3". The list is never empty, as updated_at was just added.
    values.push_back(value);
    statement += fmt::format("{}{} = ?{}", values.size() == 1 ? "" : ", ", column, values.size());
  }
  values.push_back(id);
  statement += fmt::format(" WHERE id = ?{}", values.size());
  {
    sql::Statement update(db, statement);
    bind_values(update.get(), db, values);
    update.run();
  }
  // The sub-tasks carry their task's category in their own rows too, so counts, deletion and search agree.
  if (const Value* category = e.value_of("category_id"); category && !sub_task) {
    // A cleared category reaches the sub-tasks too, by binding an empty optional. Only direct
    // children are updated.
    sql::Statement(db, "UPDATE task SET category_id = ?2 WHERE parent_id = ?1")
        .bind(1, id)
        .bind(2, std::holds_alternative<std::int64_t>(*category) ? Number(std::get<std::int64_t>(*category))
                                                                  : std::nullopt)
        .run();
  }
  // The old rule goes only after the task's row has stopped naming it.
  if ((new_rule || rule_removed) && task.repeat_id)
    sql::Statement(db, "DELETE FROM repeat_rule WHERE id = ?1").bind(1, *task.repeat_id).run();
  for (const Entry& entry : e.entries)
    record_event(db, {id, now, by_assistant, entry.kind, entry.field, entry.from, entry.to});

  if (reminders == Reminders::End || reminders == Reminders::Replace) {
    // Retiring comes before writing, so the new reminder is not among those retired. The Rebase
    // branch keeps the same order and works from `choices`, which was read beforehand.
    retire_choice(db, id, std::nullopt);
    if (reminders == Reminders::Replace)
      write_reminder_row(db, id, *replace_minutes, base, anchor(base, due_after, deadline_after), now, offset);
  } else if (reminders == Reminders::Rebase) {
    retire_choice(db, id, std::nullopt);
    for (const Choice& choice : choices)
      write_reminder_row(db, id, choice.offset, *base_given, anchor(*base_given, due_after, deadline_after), now,
                         offset);
  } else if (due_changed || deadline_changed) {
    // With the choices unchanged, the reminders only follow the dates, so both pairs are handed
    // over as they were and as they are now.
    reschedule_reminders(db, id, {task.due_date, task.due_time, task.deadline_date, task.deadline_time},
                         {due_after.date, due_after.time, deadline_after.date, deadline_after.time}, now, offset);
  }
  if (deadline_undone) sql::Statement(db, "DELETE FROM task_event WHERE id = ?1").bind(1, *deadline_undone).run();
  // A taken-back move loses its entry by id, so moved_count returns to what it was before the
  // move. A taken-back roll-over is handed to unanswer with the time of its entry.
  if (due_undone) {
    if (due_undone->move) sql::Statement(db, "DELETE FROM task_event WHERE id = ?1").bind(1, due_undone->id).run();
    else unanswer(db, id, due_undone->at);
  }
  goals::Reopen reopen;
  // Only a task that is still open can make a finished goal unfinished again; a done task joining
  // it changes nothing there.
  if (joined && (task.status == "todo" || task.status == "in_progress" || task.status == "waiting" ||
                 task.status == "someday"))
    reopen = goals::reopen_if_done(db, *joined, now);
  // The answer is read inside the write, so it tells what this edit left, not a change made after it.
  Task result = require_task(db, id);
  transaction.commit();
  // The outcome for the goal comes from this call and not from the row just read, so it is added
  // to the answer by hand.
  result.goal_reopened = reopen.reopened;
  result.goal_reopen_refused = reopen.refused;
  return result;
}

Task set_follower(sqlite3* db, std::int64_t id, const std::optional<std::string>& follower, std::string_view now,
                  bool by_assistant) {
  TaskPatch patch;
  // emplace marks the field as given even when `follower` is empty, so passing none clears the
  // follower instead of leaving it alone.
  patch.follower.emplace(follower);
  // An offset of 0 is enough, since this patch changes no date and no reminder and the offset
  // serves only reminder times.
  return update_task(db, id, patch, now, 0, by_assistant);
}

}  // namespace tasks
