/*
 * Declares the plain records behind two views of goals, with the functions that fill them from the
 * database and turn them into JSON. Control runs in two steps: `list` or `detail` reads and
 * returns a finished value, then goal_list_to_json or detail_to_json writes that value out without
 * needing the database handle. Both readers take the current day from the caller.
 */
#pragma once
// The goal list, a goal's page and the week report (goals_week.hpp): the views of goals that the Goals screens and
// the assistant read.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/goals.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/goals_week.hpp"
#include "tasks/tasks_record.hpp"

namespace goals {

// ---- The goal list ----

struct GoalCard {
  Goal goal;
  GoalCounts counts;
  std::optional<std::int64_t> days_left;
  std::vector<tasks::Task> next;
};
struct FinishedGoal {
  Goal goal;
  std::int64_t tasks_done = 0, added_later = 0, moved_times = 0;
  std::string summary;
};
struct GoalList {
  std::vector<GoalCard> goals;
  std::vector<FinishedGoal> finished;
};
GoalList list(sqlite3* db, std::string_view today);
vx::ordered_json goal_list_to_json(const GoalList& list);
// The three counts share one type, so the compiler will not notice swapped arguments: the order is
// done, added later, moved, as in FinishedGoal.
std::string finished_summary(std::int64_t done, std::int64_t added_later, std::int64_t moved);

// ---- The goal page ----

struct Progress {
  std::int64_t tasks_done = 0, tasks_total = 0, percent = 0, with_length = 0, planned_minutes = 0,
               planned_minutes_done = 0;
  bool by_time = false;
  // Optional, unlike `percent`, so that having no figure stays distinct from 0 percent.
  std::optional<std::int64_t> percent_by_time;
};
struct StripTask {
  std::int64_t id = 0;
  std::string title, status;
};
struct StripMove {
  std::int64_t id = 0;
  std::string title;
  // None is a possible value, so readers must handle a move that carries no target date.
  std::optional<std::string> to_date;
};
struct StripDay {
  std::string date;
  bool today = false, finish_by = false;
  std::vector<StripTask> tasks;
  std::vector<StripMove> moved_from;
};
struct Strip {
  std::string from, to;
  std::vector<StripDay> days;
};
struct GoalTaskRow {
  tasks::Task task;
  std::vector<tasks::Task> subtasks;
  bool added_later = false;
  std::int64_t moved_count = 0;
};
struct TaskGroup {
  std::string status, label;
  std::vector<GoalTaskRow> tasks;
};
struct TrailEntry {
  std::string kind, at, day;
  std::int64_t task_id = 0;
  std::string title;
  std::optional<std::string> from_day, to_day;
};
struct GoalDetail {
  Goal goal;
  std::string started_on;
  std::optional<std::int64_t> days_left;
  GoalCounts counts;
  Progress progress;
  Pace pace;
  Strip strip;
  std::vector<TaskGroup> groups;
  std::vector<TrailEntry> trail;
};
GoalDetail detail(sqlite3* db, std::int64_t id, std::string_view today, std::int64_t offset);
vx::ordered_json detail_to_json(const GoalDetail& detail);

}  // namespace goals
