/*
 * Turns a pause end given in local time into a UTC stamp for the settings, and that stamp back
 * into local text for display. set_pause converts and checks first, saves second, and answers with
 * the view of the text it has just stored, so a refused input never reaches the settings. Both
 * directions need the same offset to give back the time that was entered.
 */
#include "tasks/reminders_pause.hpp"

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks_days.hpp"

namespace reminders {

namespace {

constexpr std::int64_t kMostOffsetMinutes = 960;

}  // namespace

vx::ordered_json pause_state_to_json(const PauseState& state) {
  vx::ordered_json o;
  o["until"] = vx::or_null(state.until);
  o["active"] = state.active;
  return o;
}

std::string pause_to_stored(const std::optional<std::string>& local, std::string_view now, std::int64_t offset) {
  const std::string text = local ? std::string(utf8::trim_white_space(*local)) : std::string();
  if (text.empty()) return "";
  const auto now_min = tasks::stamp_minutes(now);
  if (!now_min) throw vx::Failure("The computer's clock reading was not understood.");
  if (offset > kMostOffsetMinutes || offset < -kMostOffsetMinutes)
    throw vx::Failure("The computer's time zone was not understood.");
  std::string spaced = text;
  // Only the first T is swapped, so 2030-01-05T09:30 and its spaced form split alike.
  if (const auto t = spaced.find('T'); t != std::string::npos) spaced[t] = ' ';
  const auto space = spaced.find(' ');
  const std::string date = spaced.substr(0, space), time = space == std::string::npos ? "" : spaced.substr(space + 1);
  const auto day = tasks::day_number(date);
  // The length check admits only five characters, so 9:30 or 09:30:00 is refused.
  const auto minute = time.size() == 5 ? tasks::minute_of_day(time) : std::nullopt;
  if (space == std::string::npos || !day || !minute) throw vx::Failure("That date and time were not understood.");
  const std::int64_t until = time_zone::utc_of_wall_clock(*day * 1440 + *minute, offset);
  if (until <= *now_min) throw vx::Failure("Pick a time later than now.");
  return tasks::stamp_at(until);
}

PauseState pause_view(std::string_view stored, std::string_view now, std::int64_t offset) {
  const auto until = tasks::stamp_minutes(stored);
  // Compared as text, which follows time order only while both stamps share one fixed-width
  // layout.
  if (!until || !(stored > now)) return {};
  const std::int64_t local = time_zone::wall_clock_of_utc(*until, offset);
  // Floor division keeps the minute within 0 to 1439 even before 1970: local -60 gives day -1 and
  // minute 1380.
  const std::int64_t day = vx::floor_div(local, 1440);
  return {tasks::date_text(day) + " " + tasks::clock_of_minute(local - day * 1440), true};
}

PauseState set_pause(const std::optional<std::string>& local, std::string_view now, std::int64_t offset) {
  const std::string stored = pause_to_stored(local, now, offset);
  if (auto error = settings::update([&](settings::AppSettings& s) { s.followups_paused_until = stored; }))
    throw vx::Failure(*error);
  return pause_view(stored, now, offset);
}

}  // namespace reminders
