/*
 * Does the calendar moves by turning dates into day numbers and back, so that adding days, finding
 * a weekday and finding the edges of a week need no month rules of their own. add_months and
 * nth_weekday work on month numbers and days_in_month instead. The functions keep no state.
 */
#include "tasks/task_dates.hpp"

#include "common/civil_days.hpp"

namespace task_dates {
namespace {

using vx::floor_div;
using vx::floor_mod;

// floor_mod keeps negative indexes in range: -1 becomes 6, a Sunday.
Weekday weekday_at(std::int64_t index) { return static_cast<Weekday>(floor_mod(index, 7)); }
int index_of(Weekday w) { return static_cast<int>(w); }

}  // namespace

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint8_t days_in_month(std::int64_t year, unsigned month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    default: return 0;
  }
}

std::optional<Civil> Civil::make(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  // A month outside 1 to 12 has length 0, so this test refuses it whatever the day.
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return Civil{year, month, day};
}

std::int64_t day_count(const Civil& date) { return vx::days_from_civil(date.year, date.month, date.day); }

Civil civil_of(std::int64_t days) {
  const vx::CivilDate date = vx::civil_from_days(days);
  return Civil{static_cast<std::int32_t>(date.year), static_cast<std::uint8_t>(date.month),
               static_cast<std::uint8_t>(date.day)};
}

// Day 0, 1970-01-01, was a Thursday, which is index 3.
Weekday weekday_of(const Civil& date) { return weekday_at(day_count(date) + 3); }

Civil add_days(const Civil& date, std::int64_t n) { return civil_of(day_count(date) + n); }

Civil add_months(const Civil& date, std::int32_t n) {
  // Months are counted from zero so that years carry over: 2024-01-31 plus 1 gives 24289, which is
  // year 2024 and month 2, and the day drops to 29.
  const std::int64_t total = std::int64_t{date.year} * 12 + (date.month - 1) + n;
  const auto year = floor_div(total, 12);
  const auto month = static_cast<unsigned>(floor_mod(total, 12) + 1);
  const std::uint8_t last = days_in_month(year, month);
  return Civil{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), date.day < last ? date.day : last};
}

Civil week_start(const Civil& date, bool week_starts_monday) {
  const int w = index_of(weekday_of(date));
  // Days to step back: a Wednesday (2) goes back 2 to Monday or 3 to Sunday, and a Sunday (6) goes
  // back 0 to itself.
  return add_days(date, -(week_starts_monday ? w : (w + 1) % 7));
}

Civil week_end(const Civil& date, bool week_starts_monday) { return add_days(week_start(date, week_starts_monday), 6); }

std::optional<Civil> nth_weekday(std::int32_t year, std::uint8_t month, Weekday weekday, std::int8_t n) {
  const int length = days_in_month(year, month);
  if (length == 0 || n == 0) return std::nullopt;
  const int wanted = index_of(weekday);
  int day = 0;
  if (n > 0) {
    const int first = index_of(weekday_of(Civil{year, month, 1}));
    // If the 1st is a Thursday and a Monday is wanted, floor_mod(-3, 7) is 4, so the first is day
    // 5 and the second day 12.
    day = static_cast<int>(floor_mod(wanted - first, 7)) + 1 + 7 * (n - 1);
  } else {
    const int last = index_of(weekday_of(Civil{year, month, static_cast<std::uint8_t>(length)}));
    // If the 31st is a Friday, the last Monday is day 27 and the second last day 20.
    day = length - static_cast<int>(floor_mod(last - wanted, 7)) - 7 * (-n - 1);
  }
  // A fifth weekday that the month lacks gives nothing instead of running into the next month.
  if (day < 1 || day > length) return std::nullopt;
  return Civil{year, month, static_cast<std::uint8_t>(day)};
}

Civil next_weekday_after(const Civil& date) {
  Civil next = add_days(date, 1);
  while (index_of(weekday_of(next)) > index_of(Weekday::Friday)) next = add_days(next, 1);
  return next;
}

}  // namespace task_dates
