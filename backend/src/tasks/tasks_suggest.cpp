/*
 * Works back from a deadline to a start moment. The checks run first and throw; then the current
 * time and the deadline become minute counts on one local scale, so subtracting, comparing and
 * rounding are plain integer steps. The result is split again into date and clock texts, and the
 * JSON step copies that record field by field. Nothing is kept between calls.
 */
#include "tasks/tasks_suggest.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// Rounding down keeps a stamp below zero in the earlier day: -1 is minute 1439 of day -1.
std::int64_t day_of(std::int64_t minute_stamp) { return vx::floor_div(minute_stamp, 1440); }
std::int64_t minute_in_day(std::int64_t minute_stamp) { return vx::floor_mod(minute_stamp, 1440); }

}  // namespace

SuggestedStart suggest_start(std::string_view deadline_date, const std::optional<std::string>& deadline_time,
                             std::int64_t length_min, std::string_view now_utc, std::int64_t offset_minutes) {
  const std::int64_t now_stamp = check_now(now_utc);
  if (offset_minutes > 960 || offset_minutes < -960) throw vx::Failure("The computer's time zone was not understood.");
  const auto deadline_day = day_number(utf8::trim_white_space(deadline_date));
  if (!deadline_day) throw vx::Failure("That date is not a real date.");
  const auto time = clean_time(deadline_time);
  if (!time) throw vx::Failure("Give the deadline a time first.");
  if (length_min < 1 || length_min > 1440) throw vx::Failure("A time box is between 1 minute and 24 hours.");
  const auto deadline_minute = minute_of_day(*time);
  if (!deadline_minute) throw vx::Failure("That time is not a real time.");

  // The deadline is already local, so the offset is added to the UTC moment alone before the two
  // are compared.
  const std::int64_t now = now_stamp + offset_minutes;
  const std::int64_t today = day_of(now);
  const std::int64_t deadline = *deadline_day * 1440 + *deadline_minute;
  const std::string finish = reminders::due_phrase(today, *deadline_day, *deadline_minute);

  SuggestedStart out;
  const std::int64_t raw_start = deadline - length_min;
  // A start of exactly now is still accepted. Below that only the sentence is set, and the dates
  // and times stay empty.
  if (raw_start < now) {
    out.text = fmt::format("There is not enough time left to finish by {}.", finish);
    return out;
  }
  // Rounding down to five minutes could land in the past, so now is the lower bound; either way
  // the work ends no later than the deadline. For 17:00 and 52 minutes, 16:08 becomes 16:05 and
  // the end 16:57; if it is already 16:07, the start is 16:07 and the end 16:59.
  const std::int64_t start = std::max(vx::floor_div(raw_start, 5) * 5, now);
  const std::int64_t end = start + length_min;
  const std::string begin = day_of(start) == today
                                ? "at " + reminders::clock_text(minute_in_day(start))
                                : reminders::due_phrase(today, day_of(start), minute_in_day(start));
  out.ok = true;
  out.start_date = date_text(day_of(start));
  out.start_time = clock_of_minute(minute_in_day(start));
  out.end_date = date_text(day_of(end));
  out.end_time = clock_of_minute(minute_in_day(end));
  out.text = fmt::format("To finish by {}, start {}. Remind me then?", finish, begin);
  return out;
}

vx::ordered_json suggested_to_json(const SuggestedStart& suggestion) {
  vx::ordered_json out;
  out["ok"] = suggestion.ok;
  out["startDate"] = vx::or_null(suggestion.start_date);
  out["startTime"] = vx::or_null(suggestion.start_time);
  out["endDate"] = vx::or_null(suggestion.end_date);
  out["endTime"] = vx::or_null(suggestion.end_time);
  out["text"] = suggestion.text;
  return out;
}

}  // namespace tasks
