#pragma once
// Goals that group top-level tasks: the part the task store uses (the goal's reference, the existence check,
// reopening a finished goal that gains work).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace goals {

// The short reference other records carry: the goal's id and its name at the time.
struct GoalRef {
  std::int64_t id = 0;
  std::string name;
  friend bool operator==(const GoalRef&, const GoalRef&) = default;
};
vx::ordered_json goal_ref_to_json(const GoalRef& goal);

struct Goal {
  std::int64_t id = 0;
  std::string uid, name, colour;
  std::optional<std::string> finish_by, note;
  std::string status, created_at, updated_at;
  std::optional<std::string> finished_at;
};
// The goal, or vx::Failure "That goal no longer exists."
Goal require_goal(sqlite3* db, std::int64_t id);

struct Reopen {
  std::optional<GoalRef> reopened;
  std::optional<std::string> refused;
};
// A finished goal becomes active again unless an unfinished goal now has its name.
Reopen reopen_if_done(sqlite3* db, std::int64_t id, std::string_view now);
// The goal's uid, or none when no goal has that id.
std::optional<std::string> uid_of(sqlite3* db, std::int64_t id);

// The task counts of a goal, among its top-level tasks that are not reminder items.
struct GoalCounts {
  std::int64_t total = 0, done = 0, open = 0, added_later = 0, removed = 0;
  friend bool operator==(const GoalCounts&, const GoalCounts&) = default;
};
GoalCounts counts(sqlite3* db, std::int64_t id);
// Inside the caller's transaction: an active goal whose tasks are all done (at least one) becomes done.
std::optional<GoalRef> finish_if_complete(sqlite3* db, std::int64_t id, std::string_view now);


// A goal finished within a period, with its done top-level tasks (reminder items aside) as they stand now.
struct FinishedBrief {
  std::int64_t id = 0;
  std::string name, colour, finished_at;
  std::int64_t tasks_done = 0;
  friend bool operator==(const FinishedBrief&, const FinishedBrief&) = default;
};
vx::ordered_json finished_brief_to_json(const FinishedBrief& brief);
// Goals done with a finish stamp from `from` (included) to `to` (excluded), by finish stamp, then id.
std::vector<FinishedBrief> finished_between(sqlite3* db, std::string_view from, std::string_view to);

// Whether a goal's open tasks fit before its finish-by day: a kind, one sentence and the counts behind it.
struct Pace {
  std::string kind, text;  // kind: "finished", "paused", "no_date", "on_pace" or "tight"
  std::optional<std::int64_t> days_left;
  std::int64_t open = 0, overdue_open = 0, after_finish_by = 0, unscheduled_open = 0;
  bool finish_by_passed = false;
  friend bool operator==(const Pace&, const Pace&) = default;
};
// Pure: `pace_days` holds, for each open task, the day it is planned for, if any.
Pace pace_status(std::string_view status, std::optional<std::int64_t> finish_by, std::int64_t today,
                 const std::vector<std::optional<std::int64_t>>& pace_days);
vx::ordered_json pace_to_json(const Pace& pace);
// The coach's pace facts of one goal: its tasks total and done, the days of its span (at least 1) and the days of
// it elapsed (0 up to the span).
struct GoalPaceFacts {
  std::int64_t goal_id = 0;
  std::uint32_t total = 0, done = 0, span = 1, elapsed = 0;
  friend bool operator==(const GoalPaceFacts&, const GoalPaceFacts&) = default;
};
// The pace facts of the active goal whose finish-by date is the nearest one not before today (the lower id among
// equal dates), or none.
std::optional<GoalPaceFacts> pace_goal(sqlite3* db, std::int64_t today, std::int64_t offset_minutes);
// The text with its first character in upper case (the full mapping), the rest unchanged.
std::string cap(std::string_view text);

}  // namespace goals
