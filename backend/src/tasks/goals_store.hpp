#pragma once
// The goal store above the task store: the goal record with its cleaners and readers, creating, editing and
// deleting goals, their status, moving tasks between goals, and the goal list. Every writer holds one BEGIN
// IMMEDIATE transaction from its first read of goals to its commit, so name checks and writes see no other writer.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_record.hpp"

namespace goals {

// ---- The goal store: the record, its cleaners and readers ----

inline constexpr const char* kGoalGone = "That goal no longer exists.";

vx::ordered_json goal_to_json(const Goal& goal);
Goal row_to_goal(const sql::Statement& row);
// The goals matching a fixed condition of the program (never the person's words), in a fixed order.
std::vector<Goal> goals_where(sqlite3* db, std::string_view condition, std::string_view order);
std::optional<Goal> get_goal(sqlite3* db, std::int64_t id);

// Each gives the cleaned value or throws vx::Failure with the sentence the person sees.
std::string clean_name(std::string_view text);
std::optional<std::string> clean_note(const std::optional<std::string>& text);
std::string clean_colour(sqlite3* db, const std::optional<std::string>& text);
std::optional<std::string> clean_finish_by(const std::optional<std::string>& text, std::int64_t today);
// The stored name of a goal not done whose name is the same under full lower-casing, other than `except`.
// A colour given in an edit: trimmed, exactly one of the palette's ids.
std::string_view palette_colour(std::string_view text);
std::optional<std::string> name_taken(sqlite3* db, std::string_view name, std::optional<std::int64_t> except);

struct GoalInput {
  std::string name;
  std::optional<std::string> finish_by, colour, note;
  std::vector<tasks::NewTask> tasks;
};
struct GoalPatch {
  std::optional<std::string> name, colour;
  std::optional<std::optional<std::string>> finish_by, note;  // a none inside clears
};
GoalInput goal_input_from_json(const vx::json& value);
GoalPatch goal_patch_from_json(const vx::json& value);

// ---- Creating, editing, deleting; status ----

struct GoalCreated {
  Goal goal;
  std::vector<tasks::Task> tasks;
};
vx::ordered_json goal_created_to_json(const GoalCreated& created);
GoalCreated create(sqlite3* db, const GoalInput& input, std::string_view now, std::string_view today,
                   std::int64_t offset, bool remind_at_task_time);
Goal update(sqlite3* db, std::int64_t id, const GoalPatch& patch, std::string_view now, std::string_view today);
std::int64_t delete_goal(sqlite3* db, std::int64_t id, std::string_view now);
Goal set_status(sqlite3* db, std::int64_t id, const std::vector<std::string_view>& accepted,
                std::string_view status, std::string_view now);
Goal reopen(sqlite3* db, std::int64_t id, std::string_view now);

vx::ordered_json counts_to_json(const GoalCounts& counts);

// ---- Moving tasks between goals ----

struct MoveResult {
  std::int64_t moved = 0;
  Reopen reopen;
};
vx::ordered_json move_result_to_json(const MoveResult& result);
MoveResult move_tasks(sqlite3* db, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> goal_id,
                      std::string_view now);

}  // namespace goals
