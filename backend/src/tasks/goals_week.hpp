#pragma once
// The week report: what happened to the person's tasks in one Monday-to-Sunday week of their local calendar,
// replayed on demand from the task rows, the task journal, the goals and the day plans, and told once more as a
// short paragraph. Nothing is stored; a past week is told from the records as they stand now.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/planning.hpp"

namespace goals {

struct DayCount {
  std::string date, weekday;
  std::int64_t count = 0;
  friend bool operator==(const DayCount&, const DayCount&) = default;
};
// A goal with top-level tasks finished in the week; done and total are the goal's counts as they stand now.
struct GoalForward {
  std::int64_t id = 0;
  std::string name, colour, status;
  std::int64_t done_this_week = 0, done = 0, total = 0;
  friend bool operator==(const GoalForward&, const GoalForward&) = default;
};
struct WeekReport {
  std::string week_start, week_end;
  bool complete = false;
  std::string relative;  // "this", "last" or "other"
  // scheduled = done + moved_to_next_week + dropped + still_open; done = the three began counts together.
  std::int64_t scheduled = 0, done = 0, moved_to_next_week = 0, dropped = 0, still_open = 0, planned_ahead = 0,
               came_up_that_day = 0, logged_afterwards = 0;
  std::vector<planning::CategoryCount> by_category;
  std::vector<GoalForward> goals;
  std::int64_t planned_minutes = 0, finished_with_time_block = 0;
  std::vector<DayCount> done_by_day;  // seven days, Monday first
  std::optional<DayCount> busiest_day;
  std::string paragraph;
};
struct WeekReports {
  WeekReport week;
  std::optional<WeekReport> previous;
};
vx::ordered_json week_report_to_json(const WeekReport& report);
vx::ordered_json week_reports_to_json(const WeekReports& reports);

// The week that holds `week_date` (any day of it). Fails with the clock, time-zone and date sentences, or the
// database's text; only reads.
WeekReport report_week(sqlite3* db, std::string_view week_date, std::int64_t offset_minutes, std::string_view now);
// The week, and with `compare` the week before it as well.
WeekReports week_reports(sqlite3* db, std::string_view week_date, std::int64_t offset_minutes, std::string_view now,
                         bool compare);

// ---- The replay of one task, as pure steps ----

// One recorded change of a task's due date, deadline or status.
struct WeekEv {
  std::string at, kind, field;
  std::optional<std::string> from_value, to_value;
};
// A task as it stood at the week's end, and whether it had a day in the week while open.
struct WeekFacts {
  std::string status;
  std::optional<std::string> day, done_at, day_when_done;
  bool scheduled = false;
  friend bool operator==(const WeekFacts&, const WeekFacts&) = default;
};
enum class WeekFate { NotCounted = 0, Done = 1, Moved = 2, Dropped = 3, StillOpen = 4 };
enum class BeganKind { PlannedAhead = 0, CameUpThatDay = 1, LoggedAfterwards = 2 };

struct WeekBounds {
  std::string start_stamp, end_stamp;  // UTC stamps of the local midnights that begin Monday and end Sunday
  std::string week_start, week_end;    // Monday and Sunday, YYYY-MM-DD
};
// `changes` are the task's changes from the week's start on, oldest first.
WeekFacts week_facts_with(std::string_view status, const std::optional<std::string>& due_date,
                          const std::optional<std::string>& deadline_date, std::string_view created_at,
                          const std::vector<WeekEv>& changes, const WeekBounds& week);
WeekFate fate(const WeekFacts& facts, std::string_view week_start_stamp, std::string_view week_end,
              bool is_subtask);
BeganKind began_of(const std::optional<std::string>& began, bool in_day_plan, std::optional<std::int64_t> creation_day,
                   std::int64_t done_day);

// ---- The paragraph ----

// 0 "none", 1 "one" … 10 "ten", then the digits.
std::string word(std::int64_t count);
std::string week_paragraph(const WeekReport& report);

}  // namespace goals
