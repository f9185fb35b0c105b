#pragma once
// The goal list, a goal's page and the week report as the assistant reads them. Until the goals work completes
// them, the list carries no next tasks or summaries and the other two answer "Goals are not available in this
// build yet.".
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/goals.hpp"
#include "tasks/tasks_record.hpp"

namespace goals {

// One goal that is not done, with its counts, the days left to its finish-by date and its next open tasks.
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
// Throws vx::Failure with the store's sentence.
GoalList list(sqlite3* db, std::string_view today);

struct GoalDetail {
  Goal goal;
  std::optional<std::int64_t> days_left;
  GoalCounts counts;
  Pace pace;
};
GoalDetail detail(sqlite3* db, std::int64_t id, std::string_view today, std::int64_t offset_minutes);

struct DayCount {
  std::string date, weekday;
  std::int64_t count = 0;
};
struct WeekReport {
  std::string week_start, week_end, relative;
  std::int64_t scheduled = 0, done = 0, moved_to_next_week = 0, dropped = 0, still_open = 0, planned_ahead = 0,
               came_up_that_day = 0, logged_afterwards = 0;
  std::optional<DayCount> busiest_day;
  std::string paragraph;
};
WeekReport report_week(sqlite3* db, std::string_view week_date, std::int64_t offset_minutes, std::string_view now);

}  // namespace goals
