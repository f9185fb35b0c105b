#pragma once
// Day and time helpers of the task store: stored dates ("YYYY-MM-DD"), clock times ("HH:MM") and stamps
// ("YYYY-MM-DD HH:MM:SS") as whole numbers and back. Day numbers count from 1970-01-01 (day 0); minute and second
// stamps are day × 1440 (or 86400) plus the time of day, split again with floor division. The readers take the
// exact forms only (digits, no sign, no blanks), allocate nothing and read no clock, zone or locale; which clock
// a text belongs to is the caller's business.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tasks {

std::optional<std::int64_t> day_number(std::string_view date);
std::optional<std::int64_t> minute_of_day(std::string_view time);
// Seconds are checked (00 to 59) and dropped.
std::optional<std::int64_t> stamp_minutes(std::string_view stamp);
std::optional<std::int64_t> stamp_seconds(std::string_view stamp);
// The minute stamp of the current moment, or vx::Failure "The computer's clock reading was not understood."
std::int64_t check_now(std::string_view now);

std::string stamp_at(std::int64_t minute_stamp);
std::string date_text(std::int64_t day);
// HH:MM of a minute of day 0 to 1439.
std::string clock_of_minute(std::int64_t minute);
// Monday 0 … Sunday 6.
int weekday(std::int64_t day);

// A date with an optional time, as a task carries for its due moment and its deadline; present when dated.
struct DatePair {
  std::optional<std::string> date;
  std::optional<std::string> time;
  bool present() const { return date.has_value(); }
  friend bool operator==(const DatePair&, const DatePair&) = default;
};

// True when b is later than a; a missing time is neither earlier nor later than another on the same date.
bool is_later(const DatePair& a, const DatePair& b);
std::optional<std::string> due_text(const std::optional<std::string>& date, const std::optional<std::string>& time);
// The moment reminders count from: the deadline for the base "deadline", else the due moment, each falling back
// to the other; absent (no date) when neither is present.
DatePair anchor(std::string_view base, const DatePair& due, const DatePair& deadline);

}  // namespace tasks
