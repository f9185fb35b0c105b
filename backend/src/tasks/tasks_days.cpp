/*
 * Turns stored date, clock and stamp texts into whole numbers and back, and compares date pairs.
 * Reading is layered: stamp_minutes goes through stamp_seconds, which joins day_number and
 * second_of_day, and an empty result from a lower layer travels up until check_now turns it into a
 * Failure. Writing runs the other way, with stamp_at splitting a minute stamp into a day and a
 * minute of that day. No state is kept, so calls may come in any order.
 */
#include "tasks/tasks_days.hpp"

#include <fmt/format.h>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "library/insights.hpp"

namespace tasks {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two ASCII digits at `at`, or -1.
int two_digits(std::string_view text, std::size_t at) {
  // Neither index is checked here, so a caller must settle the length of the text first.
  if (!is_digit(text[at]) || !is_digit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The time part "HH:MM:SS" of a stamp as seconds of the day, or none.
std::optional<std::int64_t> second_of_day(std::string_view stamp) {
  // Only the shape around the time is tested; the date part is left to day_number, which
  // stamp_seconds asks separately.
  if (stamp.size() != 19 || stamp[10] != ' ' || stamp[13] != ':' || stamp[16] != ':') return std::nullopt;
  const auto minute = minute_of_day(stamp.substr(11, 5));
  const int seconds = two_digits(stamp, 17);
  if (!minute || seconds < 0 || seconds > 59) return std::nullopt;
  return *minute * 60 + seconds;
}

}  // namespace

std::optional<std::int64_t> day_number(std::string_view date) {
  const auto parts = insights::parse_day(date);
  if (!parts) return std::nullopt;
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i != 4 && i != 7 && !is_digit(date[i])) return std::nullopt;
  }
  // The round trip below catches a text such as 2023-02-30: its number cannot convert back to 30
  // February.
  const std::int64_t day = vx::days_from_civil(parts->year, parts->month, parts->day);
  if (vx::civil_from_days(day) != *parts) return std::nullopt;  // a day the month does not have
  return day;
}

std::optional<std::int64_t> minute_of_day(std::string_view time) {
  if (time.size() != 5 || time[2] != ':') return std::nullopt;
  const int hour = two_digits(time, 0), minute = two_digits(time, 3);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

std::optional<std::int64_t> stamp_seconds(std::string_view stamp) {
  if (stamp.size() != 19) return std::nullopt;
  const auto day = day_number(stamp.substr(0, 10));
  const auto second = second_of_day(stamp);
  if (!day || !second) return std::nullopt;
  return *day * 86400 + *second;
}

std::optional<std::int64_t> stamp_minutes(std::string_view stamp) {
  const auto seconds = stamp_seconds(stamp);
  if (!seconds) return std::nullopt;
  return vx::floor_div(*seconds, 60);
}

std::int64_t check_now(std::string_view now) {
  const auto minutes = stamp_minutes(now);
  if (!minutes) throw vx::Failure("The computer's clock reading was not understood.");
  return *minutes;
}

std::string date_text(std::int64_t day) {
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string clock_of_minute(std::int64_t minute) { return fmt::format("{:02}:{:02}", minute / 60, minute % 60); }

std::string stamp_at(std::int64_t minute_stamp) {
  // Floor division keeps stamps before 1970 right: minute -1 is day -1 and minute 1439, so
  // 1969-12-31 23:59:00, where truncation would leave a minute of -1.
  const std::int64_t day = vx::floor_div(minute_stamp, 1440);
  return fmt::format("{} {}:00", date_text(day), clock_of_minute(minute_stamp - day * 1440));
}

// Day 0 was a Thursday, and (0 + 3) mod 7 is 3, Thursday when Monday is 0. The floor form keeps
// earlier days within 0 to 6.
int weekday(std::int64_t day) { return static_cast<int>(vx::floor_mod(day + 3, 7)); }

bool is_later(const DatePair& a, const DatePair& b) {
  if (!a.date || !b.date) return false;
  // Fixed-width texts with the largest unit first sort as the dates themselves do, so no parsing
  // is needed.
  if (*b.date != *a.date) return *b.date > *a.date;
  return a.time && b.time && *b.time > *a.time;
}

std::optional<std::string> due_text(const std::optional<std::string>& date, const std::optional<std::string>& time) {
  if (!date) return std::nullopt;
  // update_task journals due and deadline changes in this form, and its undo lookup compares them
  // as text, so a new layout would stop matching entries already stored.
  return time ? *date + " " + *time : *date;
}

DatePair anchor(std::string_view base, const DatePair& due, const DatePair& deadline) {
  // A pair is chosen whole, so the time of one moment never joins the date of the other.
  const DatePair& first = base == "deadline" ? deadline : due;
  const DatePair& second = base == "deadline" ? due : deadline;
  if (first.present()) return first;
  if (second.present()) return second;
  return {};
}

}  // namespace tasks
