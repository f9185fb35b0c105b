/*
 * Words a day and a minute relative to today, with due_phrase joining what day_phrase and
 * clock_text give.
 */
#include "tasks/reminders_phrases.hpp"

#include <fmt/format.h>

#include <array>

#include "common/civil_days.hpp"
#include "common/time_text.hpp"

namespace reminders {
namespace {

constexpr std::array<const char*, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Day 0, 1970-01-01, was a Thursday, index 3, hence the shift; the floored remainder keeps days
// before 1970 in range, as day -1 gives 2, Wednesday.
const char* day_name(std::int64_t day) { return kDays[static_cast<std::size_t>(vx::floor_mod(day + 3, 7))]; }

}  // namespace

std::string clock_text(std::int64_t minute) { return time_text::of_minute(minute); }

std::string day_phrase(std::int64_t today, std::int64_t day) {
  const std::int64_t ahead = day - today;
  if (ahead == -1) return "yesterday";
  if (ahead == 0) return "today";
  if (ahead == 1) return "tomorrow";
  // Stops at six days, since a day seven ahead shares today's weekday name; that one gets a date,
  // as do days before yesterday.
  if (ahead >= 2 && ahead <= 6) return day_name(day);
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:.3} {} {}", day_name(day), date.day, kMonths[date.month - 1]);
}

std::string due_phrase(std::int64_t today, std::int64_t day, std::optional<std::int64_t> minute) {
  if (!minute) return day_phrase(today, day);
  if (day == today) return clock_text(*minute);
  return fmt::format("{} at {}", day_phrase(today, day), clock_text(*minute));
}

}  // namespace reminders
