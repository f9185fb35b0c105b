/*
 * Treats each date as one day number, so a rule becomes arithmetic on integers. The rule's kind
 * picks the helper that finds the next day, and its anchor decides whether next_due counts from
 * the due day or from the day the round was done. The day found is then held against
 * last_round_day to tell whether the series goes on. The two queries at the end find a series
 * through the journal: the done copy's 'created' event with field 'repeat_of' holds the uid of the
 * live task.
 */
#include "tasks/tasks_repeat_step.hpp"

#include <algorithm>

#include "common/civil_days.hpp"
#include "protection/sql.hpp"
#include "tasks/task_dates.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// A stored interval of zero or less counts as 1, so a step never stands still or runs backwards.
std::int64_t interval(const Repeat& rule) { return rule.every < 2 ? 1 : rule.every; }

std::int64_t next_weekday(std::int64_t day) {
  do {
    // Saturday is 5 and Sunday 6, so a Friday leads to the Monday three days on.
    ++day;
  } while (weekday(day) > 4);
  return day;
}

// Uses up the later listed days of this week before it skips any weeks, which relies on the list
// being ascending. With every = 2 and "mon,thu", Monday goes 3 days on to Thursday, and Thursday
// goes 14 + (0 - 3) = 11 days on to a Monday.
std::int64_t weekly_step(const Repeat& rule, std::int64_t day) {
  std::vector<int> days = days_or_none(rule.by_day);
  const int w = weekday(day);
  if (days.empty()) days.push_back(w);
  for (int listed : days) {
    if (listed > w) return day + (listed - w);
  }
  return day + 7 * interval(rule) + (days.front() - w);
}

// The day `months` months after the month of `day`, on day of month `wanted` clamped to that month's length.
std::int64_t in_month_after(std::int64_t day, std::int64_t months, std::int64_t wanted) {
  // Months are added to day 1, which every month has, and the wanted day is clamped afterwards: 31
  // January plus one month ends on the last day of February.
  const vx::CivilDate date = vx::civil_from_days(day);
  const auto target = task_dates::add_months(task_dates::Civil{static_cast<std::int32_t>(date.year),
                                                               static_cast<std::uint8_t>(date.month), 1},
                                             static_cast<std::int32_t>(months));
  const std::int64_t length = task_dates::days_in_month(target.year, target.month);
  return task_dates::day_count(target) + std::min(wanted, length) - 1;
}

std::int64_t monthly_step(const Repeat& rule, std::int64_t day) {
  const std::int64_t first = in_month_after(day, interval(rule), 1);
  // Day 31 is clamped to the month's last day, so this difference plus one is the month's length.
  const std::int64_t length = in_month_after(day, interval(rule), 31) - first + 1;
  if (rule.kind == "monthly_day") {
    if (!rule.month_day) return first;
    if (*rule.month_day == -1) return first + length - 1;
    return first + std::clamp<std::int64_t>(*rule.month_day, 1, length) - 1;
  }
  const std::vector<int> days = days_or_none(rule.by_day);
  const int wanted = days.empty() ? 0 : days.front();
  // If the month starts on a Wednesday (2) and Monday (0) is wanted, floor_mod(-2, 7) = 5 gives
  // the 6th. In a 30-day month the last Monday is then 6 + 24 / 7 * 7 = 27, and a fifth one, 34,
  // falls back to the 27th.
  const std::int64_t first_wanted = first + vx::floor_mod(wanted - weekday(first), 7);
  const std::int64_t last_wanted = first_wanted + (first + length - 1 - first_wanted) / 7 * 7;
  if (rule.nth == -1) return last_wanted;
  return std::min(first_wanted + (rule.nth.value_or(1) - 1) * 7, last_wanted);
}

std::int64_t yearly_step(std::int64_t day, std::int64_t years) {
  return in_month_after(day, years * 12, vx::civil_from_days(day).day);
}

// Counts from the day of completion and ignores by_day, month_day and nth: a monthly rule done on
// the 17th comes next on the 17th.
std::int64_t after_done(const Repeat& rule, std::int64_t done) {
  const std::int64_t e = interval(rule);
  if (rule.kind == "daily") return done + e;
  if (rule.kind == "weekly") return done + 7 * e;
  if (rule.kind == "weekdays") return step(rule, done);
  if (rule.kind == "yearly") return yearly_step(done, e);
  if (rule.kind == "monthly_day" || rule.kind == "monthly_nth")
    return in_month_after(done, e, vx::civil_from_days(done).day);
  return done + 1;
}

}  // namespace

std::int64_t step(const Repeat& rule, std::int64_t day) {
  std::int64_t next = day + 1;
  if (rule.kind == "daily") {
    next = day + interval(rule);
  } else if (rule.kind == "weekdays") {
    next = next_weekday(day);
  } else if (rule.kind == "weekly") {
    next = weekly_step(rule, day);
  } else if (rule.kind == "yearly") {
    next = yearly_step(day, interval(rule));
  } else if (rule.kind == "monthly_day" || rule.kind == "monthly_nth") {
    next = monthly_step(rule, day);
  }
  // An unknown kind moves one day on. The lower bound guarantees progress, which the catch-up walk
  // in next_due needs.
  return std::max(next, day + 1);
}

NextDue next_due(const Repeat& rule, std::int64_t due_day, std::int64_t done_day) {
  std::int64_t next = 0;
  if (rule.anchor == "fixed") {
    next = step(rule, due_day);
  } else if (rule.anchor == "after_done") {
    next = after_done(rule, done_day);
  } else {
    // Any other anchor walks from the due day until it is past the done day: daily, due on day 100
    // and done on day 103, gives 104, where "fixed" gives 101.
    next = step(rule, due_day);
    for (int steps = 0; next <= done_day && steps < kCatchUpSteps; ++steps) next = step(rule, next);
  }
  return NextDue{next <= last_round_day(rule), next};
}

std::int64_t last_round_day(const Repeat& rule) {
  static const std::int64_t last_held = vx::days_from_civil(task_dates::kLastYear, 12, 31);
  // An until date that yields no day number counts as no until date.
  const auto until = rule.until_date ? day_number(*rule.until_date) : std::nullopt;
  return until ? std::min(*until, last_held) : last_held;
}

std::optional<LiveSeries> live_series_of(sqlite3* db, std::int64_t done_copy_id) {
  // A live task that is itself done is still returned, so callers must look at the status.
  sql::Statement select(db,
                        "SELECT s.id, s.status FROM task_event e JOIN task s ON s.uid = e.to_value WHERE e.task_id = "
                        "?1 AND e.kind = 'created' AND e.field = 'repeat_of' AND s.status <> 'removed' AND "
                        "s.repeat_id IS NOT NULL LIMIT 1");
  select.bind(1, done_copy_id);
  if (!select.step()) return std::nullopt;
  return LiveSeries{select.integer(0), select.text(1)};
}

bool is_round_record(sqlite3* db, std::int64_t id) {
  sql::Statement select(db,
                        "SELECT 1 FROM task_event WHERE task_id = ?1 AND kind = 'created' AND field = 'repeat_of' "
                        "LIMIT 1");
  select.bind(1, id);
  return select.step();
}

}  // namespace tasks
