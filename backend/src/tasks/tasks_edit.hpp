#pragma once
// Editing a task: the edit record, in which a clearable key has three states (left out, cleared, set), and the
// one edit that checks every given key against the task as stored, then writes the row, its replaced repeat rule,
// one journal entry per changed property and the task's reminders in one transaction.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace tasks {

// Left out (none), cleared (a none inside), or set.
template <typename T>
using Clearable = std::optional<std::optional<T>>;

struct TaskPatch {
  std::optional<std::string> title, notes;
  Clearable<std::string> priority;
  Clearable<std::int64_t> category_id;
  std::optional<bool> starred, evening;
  Clearable<std::string> due_date, due_time, timebox_start;
  Clearable<std::int64_t> timebox_min, parent_id;
  Clearable<Repeat> repeat;
  std::optional<std::string> reminder;
  Clearable<std::string> follower;
  std::optional<bool> not_a_move;
  Clearable<std::int64_t> goal_id;
  Clearable<std::string> deadline_date, deadline_time;
  std::optional<std::string> reminder_base;
  std::optional<bool> end_checkin;
};

// From an object (keys in sorted order) or an array of the 20 values; throws json_read::Error.
TaskPatch task_patch_from_json(const vx::json& value);

// Throws vx::Failure; a refused edit writes nothing.
Task update_task(sqlite3* db, std::int64_t id, const TaskPatch& patch, std::string_view now, std::int64_t offset,
                 bool by_assistant);
Task set_follower(sqlite3* db, std::int64_t id, const std::optional<std::string>& follower, std::string_view now,
                  bool by_assistant);
void check_reminder_item_patch(sqlite3* db, const Task& item, const TaskPatch& patch);

struct FoundChange {
  std::string at;
  std::int64_t id;
  bool move;
};
// Whether the edit puts back the newest due or deadline entry of the last 120 seconds.
std::optional<FoundChange> undone_due_change(sqlite3* db, std::int64_t task_id, std::string_view now,
                                             const DatePair& current, const DatePair& next);
std::optional<std::int64_t> undone_deadline_change(sqlite3* db, std::int64_t task_id, std::string_view now,
                                                   const DatePair& current, const DatePair& next);

}  // namespace tasks
