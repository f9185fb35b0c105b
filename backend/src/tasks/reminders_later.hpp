#pragma once
// "Later" on a fired reminder (a snooze to one of four moments) and "postpone" of a task to a later day or time.
// With the ladder on and the task due today, the coach first answers: push back (nothing changes), accept (the
// change is made) or relent (the screen asks for a day). The person's words only reach the coach's safety screen;
// they are never kept or logged.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "tasks/coach.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_record.hpp"

namespace reminders {

enum class LaterChoice { TenMinutes, OneHour, ThisEvening, TomorrowMorning };
// The exact word, or an object whose one key is the word with null; throws json_read::Error naming the words.
LaterChoice later_choice_from_json(const vx::json& value);
// The choices shown at a local minute of the day: "this_evening" only up to 17:30.
std::vector<std::pair<std::string, std::string>> later_choices(std::int64_t minute);

struct LaterReply {
  std::string kind;  // "accepted", "push" or "relent"
  std::optional<std::string> text;
  std::optional<int> step;
  std::optional<std::uint32_t> of;
  bool applied = false, ask_date = false;
  std::optional<std::string> new_date, new_time;
  std::optional<std::int64_t> new_reminder_id;
  std::vector<std::pair<std::string, std::string>> why;
  std::int64_t unhandled = 0;

  static LaterReply of_kind(std::string kind);
  LaterReply& with_message(const coach::Message& message);
};
vx::ordered_json later_reply_to_json(const LaterReply& reply);

// Throws vx::Failure.
LaterReply later(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, LaterChoice choice, std::string_view said,
                 std::uint64_t seed, bool ladder);
LaterReply postpone_task(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::string_view new_date,
                         const std::optional<std::string>& new_time, std::string_view said, std::uint64_t seed,
                         bool ladder);

// "Not now": the reminder handled, the task set aside for a week and one more dismissal in a row; with the ladder
// and the task due today the coach may push back first. Items have Done and Later only.
LaterReply not_now(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, std::string_view said, std::uint64_t seed,
                   bool ladder);
// Within 120 seconds: the reminder waits again and the dismissal is taken back.
tasks::Task undo_not_now(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id);

}  // namespace reminders
