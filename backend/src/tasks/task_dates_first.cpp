/*
 * Tells whether a date falls on a repeat rule and finds the next date that does. first_on_or_after
 * joins the two: it keeps the given day when it fits and otherwise steps on with next_due. Both
 * take the defaults of monthly and yearly rules from the same helpers, so they agree on what a
 * missing day, weekday or week number means.
 */
#include "tasks/task_dates_first.hpp"

#include <algorithm>

namespace task_dates {
namespace {

// The starting month and the 48 after it; the bound ends the search when the asked weekday turns
// up in none of them.
constexpr int kNthMonthsSearched = 49;

int weekday_number(const Civil& date) { return static_cast<int>(weekday_of(date)); }

// The day of the month a monthly or yearly rule asks for (the date's own day when the rule names none).
unsigned wanted_day(const Repeat& rule, const Civil& date) {
  unsigned d = rule.month_day ? *rule.month_day : date.day;
  return std::clamp(d, 1u, 31u);
}

// Cuts the day to the month's length, so a rule for day 31 means the last day: 30 in April, 28 or
// 29 in February.
Civil day_in_month(std::int32_t year, std::uint8_t month, unsigned d) {
  unsigned last = days_in_month(year, month);
  return Civil{year, month, static_cast<std::uint8_t>(std::min(d, last))};
}

Weekday nth_rule_weekday(const Repeat& rule, const Civil& date) {
  return rule.days.empty() ? weekday_of(date) : rule.days.front();
}

std::int8_t nth_rule_n(const Repeat& rule) { return rule.nth ? *rule.nth : 1; }

}  // namespace

bool fits(const Repeat& rule, const Civil& date) {
  switch (rule.kind) {
    case Repeat::Daily: return true;
    case Repeat::Weekdays: return weekday_number(date) <= 4;
    case Repeat::Weekly:
      return rule.days.empty() || std::find(rule.days.begin(), rule.days.end(), weekday_of(date)) != rule.days.end();
    case Repeat::MonthlyNth:
      return nth_weekday(date.year, date.month, nth_rule_weekday(rule, date), nth_rule_n(rule)) == date;
    case Repeat::MonthlyDay:
    case Repeat::Yearly:
      // A rule that names no day borrows the date's own, so it fits whatever date it is given.
      return date == day_in_month(date.year, date.month, wanted_day(rule, date));
    default: return false;
  }
}

std::optional<Civil> first_on_or_after(const Repeat& rule, const Civil& date) {
  if (fits(rule, date)) return date;
  return next_due(rule, date);
}

std::optional<Civil> next_due(const Repeat& rule, const Civil& from) {
  switch (rule.kind) {
    case Repeat::Daily: return add_days(from, 1);
    case Repeat::Weekdays: return next_weekday_after(from);
    case Repeat::Weekly: {
      if (rule.days.empty()) return add_days(from, 7);
      std::vector<Weekday> days = rule.days;
      std::sort(days.begin(), days.end());
      days.erase(std::unique(days.begin(), days.end()), days.end());
      int w = weekday_number(from);
      for (Weekday d : days) {
        if (static_cast<int>(d) > w) return add_days(from, static_cast<int>(d) - w);
      }
      // No listed day is left this week, so wrap to the earliest: from Friday (4) with Monday (0)
      // and Thursday (3) listed, 7 - 4 + 0 = 3 days on.
      return add_days(from, 7 - w + static_cast<int>(days.front()));
    }
    case Repeat::MonthlyDay: {
      unsigned d = wanted_day(rule, from);
      Civil here = day_in_month(from.year, from.month, d);
      if (from < here) return here;
      // Steps from the 1st so that the day cannot disturb the month count; it is fitted to the new
      // month afterwards.
      Civil next = add_months(Civil{from.year, from.month, 1}, 1);
      return day_in_month(next.year, next.month, d);
    }
    case Repeat::MonthlyNth: {
      Weekday w = nth_rule_weekday(rule, from);
      std::int8_t n = nth_rule_n(rule);
      Civil month{from.year, from.month, 1};
      for (int k = 0; k < kNthMonthsSearched; ++k, month = add_months(month, 1)) {
        auto d = nth_weekday(month.year, month.month, w, n);
        if (d && from < *d) return d;
      }
      return std::nullopt;
    }
    case Repeat::Yearly: {
      unsigned d = wanted_day(rule, from);
      // The month comes from `from`, not from the rule. From 29 February 2024 with no day named,
      // the next date is 28 February 2025.
      Civil here = day_in_month(from.year, from.month, d);
      if (from < here) return here;
      return day_in_month(from.year + 1, from.month, d);
    }
    default: return std::nullopt;
  }
}

}  // namespace task_dates
