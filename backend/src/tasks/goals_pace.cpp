// A goal's pace: whether its open tasks fit before its finish-by day, as one sentence and its counts.
#include <fmt/format.h>

#include <algorithm>

#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/goals.hpp"

namespace goals {
namespace {

std::string tasks_are(std::int64_t n) { return n == 1 ? "1 task is" : fmt::format("{} tasks are", n); }
std::string tasks_have(std::int64_t n) { return n == 1 ? "1 task has" : fmt::format("{} tasks have", n); }

// The reasons a goal runs tight, each a full sentence. They are independent, so up to three can be
// joined in one text.
std::vector<std::string> tight_clauses(const Pace& pace) {
  std::vector<std::string> clauses;
  if (pace.finish_by_passed)
    clauses.push_back(fmt::format("The finish-by date has passed and {} open.", tasks_are(pace.open)));
  if (pace.overdue_open > 0)
    clauses.push_back(fmt::format("{} still open from an earlier day.", tasks_are(pace.overdue_open)));
  if (pace.after_finish_by > 0)
    clauses.push_back(fmt::format("{} a day after the finish-by date.", tasks_have(pace.after_finish_by)));
  return clauses;
}

}  // namespace

// The counts are filled in for every status; only the kind and text depend on the order of the
// cases. Today 100, finish 105 and days 98, 107 and none give 3 open, with 1 overdue, 1 after the
// finish and 1 unscheduled, so the kind is "tight".
Pace pace_status(std::string_view status, std::optional<std::int64_t> finish_by, std::int64_t today,
                 const std::vector<std::optional<std::int64_t>>& pace_days) {
  Pace pace;
  pace.open = static_cast<std::int64_t>(pace_days.size());
  for (const auto& day : pace_days) {
    if (!day) ++pace.unscheduled_open;
    else if (*day < today) ++pace.overdue_open;
    // Not part of the chain above, because a day can be both overdue and past the finish: day 95
    // with finish 90 and today 100 counts in both.
    if (day && finish_by && *day > *finish_by) ++pace.after_finish_by;
  }
  if (finish_by) {
    pace.days_left = *finish_by - today;
    // The finish-by day itself does not count as passed.
    pace.finish_by_passed = *finish_by < today;
  }
  if (status == "done") {
    pace.kind = "finished", pace.text = "Finished.";
  } else if (status == "paused") {
    pace.kind = "paused", pace.text = "Paused. The pace line is off.";
  } else if (!finish_by) {
    pace.kind = "no_date", pace.text = "No finish-by date, so there is no pace.";
  } else if (const auto clauses = tight_clauses(pace); pace.open == 0 || clauses.empty()) {
    // The test for no open tasks is needed because a passed date alone yields a clause, even with
    // 0 tasks open. Unscheduled tasks by themselves do not make a goal tight.
    pace.kind = "on_pace", pace.text = "On the planned pace.";
  } else {
    pace.kind = "tight", pace.text = fmt::format("Running tight. {}", fmt::join(clauses, " "));
  }
  return pace;
}

vx::ordered_json pace_to_json(const Pace& pace) {
  vx::ordered_json out;
  out["kind"] = pace.kind;
  out["text"] = pace.text;
  out["daysLeft"] = vx::or_null(pace.days_left);
  out["open"] = pace.open;
  out["overdueOpen"] = pace.overdue_open;
  out["afterFinishBy"] = pace.after_finish_by;
  out["unscheduledOpen"] = pace.unscheduled_open;
  out["finishByPassed"] = pace.finish_by_passed;
  return out;
}

std::optional<GoalPaceFacts> pace_goal(sqlite3* db, std::int64_t today, std::int64_t offset_minutes) {
  sql::Statement select(db,
                        "SELECT id, finish_by, created_at FROM goal_tag WHERE status = 'active' AND finish_by IS NOT "
                        "NULL AND finish_by >= ?1 ORDER BY finish_by, id LIMIT 1");
  // The dates are compared as text, which follows calendar order for year-month-day values.
  select.bind(1, tasks::date_text(today));
  if (!select.step()) return std::nullopt;
  const auto finish_by = tasks::day_number(select.text(1));
  if (!finish_by) return std::nullopt;
  const auto created = tasks::stamp_minutes(select.text(2));
  // A start later than the finish-by day is pulled back to it, and an unreadable creation stamp
  // counts as today.
  const std::int64_t start =
      std::min(created ? time_zone::wall_day_of_utc(*created, offset_minutes) : today, *finish_by);
  // Both end days count: start 100 and finish 109 give a span of 10.
  const std::int64_t span = std::max<std::int64_t>(1, *finish_by - start + 1);
  // Today is not counted as elapsed: start 100 and today 103 give 3. A start after today gives 0
  // rather than a negative number.
  const std::int64_t elapsed = std::clamp<std::int64_t>(today - start, 0, span);
  const std::int64_t id = select.integer(0);
  const GoalCounts tally = counts(db, id);
  // Negative values are raised to 0 before the casts, since an unsigned type would turn them into
  // huge numbers.
  return GoalPaceFacts{id, static_cast<std::uint32_t>(std::max<std::int64_t>(0, tally.total)),
                       static_cast<std::uint32_t>(std::max<std::int64_t>(0, tally.done)),
                       static_cast<std::uint32_t>(span), static_cast<std::uint32_t>(elapsed)};
}

std::string cap(std::string_view text) {
  if (text.empty()) return "";
  std::size_t at = 0;
  std::string out;
  // decode moves `at` past the first character, however many bytes it takes, so the substr below
  // starts at the second. The upper case may be longer than the original, as "ß" becomes "SS".
  utf8::append_upper(out, utf8::decode(text, at));
  out += text.substr(at);
  return out;
}

}  // namespace goals
