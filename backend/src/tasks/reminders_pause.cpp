// The follow-up pause between its stored UTC stamp and the person's local wall clock.
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_days.hpp"

namespace reminders {
namespace {

std::string local_text(std::int64_t minute_stamp) {
  const std::string stamp = tasks::stamp_at(minute_stamp);  // "YYYY-MM-DD HH:MM:SS"
  return stamp.substr(0, 16);
}

}  // namespace

PauseState pause_view(std::string_view stored, std::string_view now, std::int64_t offset) {
  PauseState state;
  const auto end = tasks::stamp_minutes(stored);
  if (!end) return state;
  state.until = local_text(*end + offset);
  // Both are stamps of the same UTC form, so text order is time order.
  state.active = stored > now;
  return state;
}

std::string pause_to_stored(std::string_view local_end, std::string_view now, std::int64_t offset) {
  if (local_end.empty()) return "";
  if (offset < -960 || offset > 960) throw vx::Failure("The computer's time zone was not understood.");
  const std::int64_t now_minute = tasks::check_now(now);
  std::string text(local_end);
  if (text.size() == 16 && text[10] == 'T') text[10] = ' ';
  const auto day = text.size() == 16 && text[10] == ' ' ? tasks::day_number(text.substr(0, 10)) : std::nullopt;
  const auto minute = day ? tasks::minute_of_day(text.substr(11)) : std::nullopt;
  if (!day || !minute) throw vx::Failure("That date and time were not understood.");
  const std::int64_t utc = *day * 1440 + *minute - offset;
  if (utc <= now_minute) throw vx::Failure("Pick a time later than now.");
  return tasks::stamp_at(utc);
}

}  // namespace reminders
