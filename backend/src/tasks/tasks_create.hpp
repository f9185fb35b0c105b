#pragma once
// Creating a task: the new-task record with its JSON forms, the checks shared with edits (sub-task rule, default
// reminder, reminder items), and the one insert that every road of creation ends in.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace tasks {

struct NewTask {
  std::string title;
  std::optional<std::int64_t> parent_id;
  std::optional<std::string> due_date, due_time, timebox_start;
  std::optional<std::int64_t> timebox_min;
  std::optional<std::string> priority;
  std::optional<std::int64_t> category_id;
  std::string notes;
  std::optional<Repeat> repeat;
  std::optional<std::string> reminder;
  std::string source, source_text;
  std::optional<std::string> status;
  bool starred = false, evening = false;
  std::optional<std::int64_t> goal_id;
  bool planned = false;
  std::optional<std::string> deadline_date, deadline_time, reminder_base;
  std::optional<bool> end_checkin;
  std::optional<std::string> kind;

  friend bool operator==(const NewTask&, const NewTask&) = default;
};

// From an object or an array of the 23 values in order; throws json_read::Error.
NewTask new_task_from_json(const vx::json& value);
vx::ordered_json new_task_to_json(const NewTask& record);

// Refuses a parent for a new task (no `moving`) or for a task being moved under it.
void check_parent(sqlite3* db, std::int64_t parent_id, std::optional<std::int64_t> moving);
std::string default_reminder(const std::optional<std::string>& given, bool remind_at_task_time,
                             const std::optional<std::string>& due_date, const std::optional<std::string>& due_time,
                             std::int64_t now_minutes, std::int64_t offset);
void check_new_reminder_item(const NewTask& record);

struct Created {
  goals::Reopen reopen;
  std::int64_t id = 0;
};
// Inside the caller's write transaction; throws vx::Failure and leaves the rollback to the caller.
Created insert_new_task(sqlite3* db, const NewTask& record, std::string_view now, std::int64_t offset,
                        bool remind_at_task_time, const std::optional<std::string>& goal_scope);
// In a transaction of its own; gives the stored task.
Task create_task_with(sqlite3* db, const NewTask& record, std::string_view now, std::int64_t offset,
                      bool remind_at_task_time);

inline constexpr const char* kTimeZoneSentence = "The computer's time zone was not understood.";

}  // namespace tasks
