// The week's progress against the weekly target and the review of the month before: read-only counts of finished
// top-level tasks between local midnights, and of planned weeks.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "common/civil_days.hpp"
#include "common/time_zone.hpp"
#include "protection/sql.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_plan.hpp"

namespace planning {
namespace {

// The UTC stamp of the local midnight that starts a day.
std::string midnight_stamp(std::int64_t day, std::int64_t offset) {
  // Day numbers times 1440 are wall-clock minutes: day 2 begins at minute 2880, which the offset
  // then turns into UTC.
  return tasks::stamp_at(time_zone::utc_of_wall_clock(day * 1440, offset));
}

// Without the clamp a negative number would wrap in the cast: -1 would become 4294967295.
std::uint32_t non_negative(std::int64_t n) { return static_cast<std::uint32_t>(std::max<std::int64_t>(0, n)); }

}  // namespace

// The range is half open: it starts on the first of the earlier month and ends on the first of the
// current one, which is not part of it. In January the year steps back as well, so month 1 of one
// year gives month 12 of the year before.
MonthRange previous_month(std::int64_t day) {
  const vx::CivilDate date = vx::civil_from_days(day);
  const std::int64_t year = date.month == 1 ? date.year - 1 : date.year;
  const unsigned month = date.month == 1 ? 12 : date.month - 1;
  return {fmt::format("{:04}-{:02}", year, month), vx::days_from_civil(year, month, 1),
          vx::days_from_civil(date.year, date.month, 1)};
}

// Counts weeks, not plan rows: each start date is reduced to its Monday and the set drops repeats,
// so plans for a Monday and the Wednesday after it count once. Rows of every kind take part. When
// the month begins on a Wednesday, a plan for that day counts its week although the Monday lies in
// the month before.
std::uint32_t weeks_planned(sqlite3* db, std::int64_t first, std::int64_t end) {
  sql::Statement select(db, "SELECT starts_on FROM plan WHERE starts_on >= ?1 AND starts_on < ?2");
  select.bind(1, tasks::date_text(first)).bind(2, tasks::date_text(end));
  std::set<std::int64_t> mondays;
  while (select.step()) {
    // A start date that cannot be read as a day is passed over and does not fail the review.
    if (const auto day = tasks::day_number(select.text(0))) mondays.insert(monday_of(*day));
  }
  return static_cast<std::uint32_t>(mondays.size());
}

MonthReview month_review(sqlite3* db, const reminders::Ctx& ctx) {
  const MonthRange range = previous_month(ctx.day);
  const std::string from = midnight_stamp(range.first, ctx.offset_min), to = midnight_stamp(range.end, ctx.offset_min);
  MonthReview review;
  review.month = range.month;
  // The left join keeps tasks without a category; they form one group with a null name and colour.
  // Larger groups come first, and among equal counts a group without a name comes after the named
  // ones.
  sql::Statement select(db,
                        "SELECT g.name, g.colour, COUNT(*) FROM task t LEFT JOIN category g ON g.id = t.category_id "
                        "WHERE t.parent_id IS NULL AND t.status = 'done' AND t.done_at >= ?1 AND t.done_at < ?2 AND "
                        "t.kind <> 'reminder' GROUP BY t.category_id ORDER BY COUNT(*) DESC, (g.name IS NULL), g.name");
  select.bind(1, from).bind(2, to);
  while (select.step()) {
    review.by_category.push_back({select.optional_text(0), select.optional_text(1), non_negative(select.integer(2))});
    // The total is summed from the groups, so it always agrees with the list shown beside it.
    review.total += review.by_category.back().count;
  }
  review.weeks_planned = weeks_planned(db, range.first, range.end);
  // Uses the same two stamps as the task count, so goals and tasks cover the same stretch of time.
  review.goals_finished = goals::finished_between(db, from, to);
  return review;
}

vx::ordered_json category_count_to_json(const CategoryCount& entry) {
  vx::ordered_json item;
  item["name"] = vx::or_null(entry.name);
  item["colour"] = vx::or_null(entry.colour);
  item["count"] = entry.count;
  return item;
}

vx::ordered_json month_review_to_json(const MonthReview& review) {
  vx::ordered_json out;
  out["month"] = review.month;
  out["total"] = review.total;
  out["byCategory"] = vx::ordered_json::array();
  for (const auto& entry : review.by_category) out["byCategory"].push_back(category_count_to_json(entry));
  out["weeksPlanned"] = review.weeks_planned;
  out["goal"] = nullptr;  // the month review carries no target
  out["goalsFinished"] = vx::ordered_json::array();
  for (const auto& brief : review.goals_finished) out["goalsFinished"].push_back(goals::finished_brief_to_json(brief));
  return out;
}

// Takes the first day and the day after the last. A task finished exactly at the end midnight
// belongs to the next range, so neighbouring weeks never count it twice.
std::uint32_t done_between(sqlite3* db, std::int64_t first, std::int64_t end, std::int64_t offset) {
  sql::Statement count(db,
                       "SELECT COUNT(*) FROM task WHERE parent_id IS NULL AND status = 'done' AND done_at >= ?1 AND "
                       "done_at < ?2 AND kind <> 'reminder'");
  count.bind(1, midnight_stamp(first, offset)).bind(2, midnight_stamp(end, offset));
  // A bare COUNT always yields one row, even when nothing matches, so the result of the step needs
  // no test.
  count.step();
  return non_negative(count.integer(0));
}

WeekProgress progress_from(std::int64_t day, const WorkingDays& working, std::optional<std::uint32_t> target,
                           std::uint32_t done, std::uint32_t last_week_done,
                           std::optional<std::uint32_t> last_week_goal) {
  // Day 0 is a Thursday, so adding 3 makes Monday 0 and Sunday 6; floor_mod keeps this right for
  // days below zero too.
  const std::int64_t weekday = vx::floor_mod(day + 3, 7), monday = day - weekday;
  // Counts only the days before today. On a Wednesday the weekday is 2, so Monday and Tuesday are
  // looked at, and today is still among the days left.
  const auto elapsed = static_cast<std::uint32_t>(std::count(working.begin(), working.begin() + weekday, true));
  const auto in_week = static_cast<std::uint32_t>(std::count(working.begin(), working.end(), true));
  WeekProgress out;
  out.week_start = tasks::date_text(monday);
  out.week_end = tasks::date_text(monday + 6);
  // A target of 0 is treated as no target, which also makes the tasks left 0.
  if (target && *target != 0) out.goal = target;
  out.done = done;
  // The comparison guards an unsigned subtraction: a target of 5 with 3 done leaves 2, and with 7
  // done leaves 0 instead of wrapping.
  out.left = out.goal && done < *out.goal ? *out.goal - done : 0;
  out.days_left = in_week > elapsed ? in_week - elapsed : 0;
  out.working_days_in_week = in_week;
  out.working_days_elapsed = elapsed;
  out.last_week_done = last_week_done;
  out.last_week_goal = last_week_goal;
  return out;
}

WeekProgress week_progress(sqlite3* db, const reminders::Ctx& ctx) {
  const std::int64_t monday = monday_of(ctx.day);
  const auto goal = tasks::get_goal(db);
  std::optional<std::uint32_t> target;
  // An inactive goal gives no target; the finished tasks are still counted.
  if (goal && goal->active) target = static_cast<std::uint32_t>(goal->target);
  const std::uint32_t done = done_between(db, monday, monday + 7, ctx.offset_min);
  const std::uint32_t last_done = done_between(db, monday - 7, monday, ctx.offset_min);
  // Last week had the target only when it was set before this week's local Monday midnight.
  std::optional<std::uint32_t> last_goal;
  if (target) {
    // The goal can be read here because a target is only set when there is one. If its stamp
    // cannot be read, last week shows no target.
    const auto set_at = tasks::stamp_minutes(goal->updated_at);
    if (set_at && *set_at < time_zone::utc_of_wall_clock(monday * 1440, ctx.offset_min)) last_goal = target;
  }
  // All seven days count as working days here, so on a Thursday 3 have elapsed and 4 are left.
  WorkingDays every_day;
  every_day.fill(true);
  return progress_from(ctx.day, every_day, target, done, last_done, last_goal);
}

vx::ordered_json week_progress_to_json(const WeekProgress& progress) {
  vx::ordered_json out;
  out["weekStart"] = progress.week_start;
  out["weekEnd"] = progress.week_end;
  out["goal"] = vx::or_null(progress.goal);
  out["done"] = progress.done;
  out["left"] = progress.left;
  out["daysLeft"] = progress.days_left;
  out["workingDaysInWeek"] = progress.working_days_in_week;
  out["workingDaysElapsed"] = progress.working_days_elapsed;
  out["lastWeekDone"] = progress.last_week_done;
  out["lastWeekGoal"] = vx::or_null(progress.last_week_goal);
  return out;
}

}  // namespace planning
