// Until the goals work completes these views: the list has every goal with its counts and days left but no next
// tasks and no summaries, and a goal's page and the week report are not available.
#include "tasks/goals_views.hpp"

#include "common/failure.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_days.hpp"

namespace goals {
namespace {
constexpr const char* kNotYet = "Goals are not available in this build yet.";
}  // namespace

GoalList list(sqlite3* db, std::string_view today) {
  GoalList out;
  const auto today_day = tasks::day_number(today);
  sql::Statement select(db, "SELECT id FROM goal_tag ORDER BY id");
  while (select.step()) {
    const Goal goal = require_goal(db, select.integer(0));
    if (goal.status == "done") {
      const GoalCounts tally = counts(db, goal.id);
      out.finished.push_back({goal, tally.done, tally.added_later, 0, ""});
      continue;
    }
    GoalCard card{goal, counts(db, goal.id), std::nullopt, {}};
    if (goal.finish_by && today_day)
      if (const auto due = tasks::day_number(*goal.finish_by)) card.days_left = *due - *today_day;
    out.goals.push_back(std::move(card));
  }
  return out;
}

GoalDetail detail(sqlite3*, std::int64_t, std::string_view, std::int64_t) { throw vx::Failure(kNotYet); }

WeekReport report_week(sqlite3*, std::string_view, std::int64_t, std::string_view) { throw vx::Failure(kNotYet); }

}  // namespace goals
