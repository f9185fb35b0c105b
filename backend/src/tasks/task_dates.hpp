#pragma once
// Calendar values of the when-phrase grammar: civil dates, wall-clock times and weekdays, with the few calendar
// moves the grammar's rules need. Pure arithmetic on the proleptic Gregorian calendar; no clock, no zone.
#include <compare>
#include <cstdint>
#include <optional>

namespace task_dates {

// The years a task's date can hold: those a stated year of a when-phrase may name and the clock's periods are
// given for. A date outside them is refused where it comes in; what a store already holds is kept.
inline constexpr std::int32_t kFirstYear = 1900;
inline constexpr std::int32_t kLastYear = 2200;
constexpr bool holds_year(std::int64_t year) { return year >= kFirstYear && year <= kLastYear; }

// Monday 0 … Sunday 6, so a sorted list of weekdays runs from Monday to Sunday.
enum class Weekday : std::uint8_t { Monday = 0, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };

struct Civil {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  // The checked constructor: the date when it exists (month 1 to 12, day within that month's length), else
  // nothing. (Every Civil an operation here returns exists.)
  static std::optional<Civil> make(std::int32_t year, std::uint8_t month, std::uint8_t day);

  friend auto operator<=>(const Civil&, const Civil&) = default;
};

struct Hm {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  friend auto operator<=>(const Hm&, const Hm&) = default;
};

bool is_leap_year(std::int64_t year);
// 28 to 31; 0 for a month number outside 1 to 12.
std::uint8_t days_in_month(std::int64_t year, unsigned month);

// Days since 1970-01-01 (negative before it) and back.
std::int64_t day_count(const Civil& date);
Civil civil_of(std::int64_t days);
Weekday weekday_of(const Civil& date);

Civil add_days(const Civil& date, std::int64_t n);
// n months later (earlier when negative), the day clamped to the target month's last day.
Civil add_months(const Civil& date, std::int32_t n);
// The Monday (or, without the flag, the Sunday) on or before the date.
Civil week_start(const Civil& date, bool week_starts_monday);
// week_start plus six days: a Sunday, or a Saturday.
Civil week_end(const Civil& date, bool week_starts_monday);
// The n-th such weekday of the month (n >= 1), the n-th last (n <= -1), or nothing.
std::optional<Civil> nth_weekday(std::int32_t year, std::uint8_t month, Weekday weekday, std::int8_t n);
// The first Monday-to-Friday date strictly after the date.
Civil next_weekday_after(const Civil& date);

}  // namespace task_dates
