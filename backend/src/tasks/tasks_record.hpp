#pragma once
// The task as every read gives it: its own columns with what lists and cards show beside it (category and goal
// names, the parent's title, sub-task counts, when it entered its status, its reminders' base, the last taken
// mark of a reminder item), read through one shared select list and join.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "tasks/goals.hpp"

namespace tasks {

struct TakenMark {
  std::string at;
  std::optional<std::string> round, local;
  friend bool operator==(const TakenMark&, const TakenMark&) = default;
};

struct Task {
  std::int64_t id = 0;
  std::string uid;
  std::optional<std::int64_t> parent_id;
  std::string title, notes, status;
  std::optional<std::string> priority;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category, category_colour;
  bool starred = false, evening = false;
  std::optional<std::string> due_date, due_time, timebox_start;
  std::optional<std::int64_t> timebox_min, repeat_id;
  std::string source, source_text;
  std::int64_t sort = 0;
  std::string created_at, updated_at;
  std::optional<std::string> done_at, removed_at;
  std::int64_t subtask_count = 0, open_subtasks = 0;
  std::optional<std::string> follower, status_at;
  std::optional<std::int64_t> goal_id;
  std::optional<std::string> goal, goal_colour, goal_scope, began;
  bool logged = false;
  std::optional<std::string> parent_title;
  std::optional<goals::GoalRef> goal_reopened;
  std::optional<std::string> goal_reopen_refused;
  std::optional<std::string> deadline_date, deadline_time;
  bool end_checkin = true;
  std::string kind = "task";
  bool paused = false;
  std::optional<std::string> reminder_base;
  std::optional<TakenMark> last_taken;
};

extern const char* const TASK_COLUMNS;
extern const char* const TASK_FROM;

// A parameter of a task query.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

Task row_to_task(sqlite3_stmt* row);
// Binds the values as ?1, ?2 … in order; a count that differs from the statement's is an error.
void bind_values(sqlite3_stmt* statement, sqlite3* db, const std::vector<Value>& values);
// Runs a statement that selects TASK_COLUMNS; every value is bound in order. Throws vx::Failure.
std::vector<Task> query_tasks(sqlite3* db, std::string_view statement, const std::vector<Value>& values);
std::vector<Task> tasks_where(sqlite3* db, std::string_view condition, std::string_view order,
                              const std::vector<Value>& values);
std::optional<Task> get_task(sqlite3* db, std::int64_t id);
// The task, or vx::Failure "That task no longer exists."
Task require_task(sqlite3* db, std::int64_t id);

std::optional<std::string> clean_scope(const std::optional<std::string>& text);
std::optional<std::string> clean_began(const std::optional<std::string>& text);
std::string entry_kind(const std::optional<std::string>& text);

vx::ordered_json task_to_json(const Task& task);
vx::ordered_json tasks_to_json(const std::vector<Task>& list);

}  // namespace tasks
