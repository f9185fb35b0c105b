#pragma once
// The follow-up pass: due reminders become spoken lines. A reminder the coach would speak about now is worded in
// its voice (or in fixed plain wording for reminder items and deadlines), marked fired and remembered in the
// follow-up memory, all in one BEGIN IMMEDIATE transaction that looks at the due list again; one the coach would
// not speak about now stays due for a later tick. Beside it: the list of fired reminders still waiting for an answer.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "tasks/coach_candidates.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_reminders.hpp"

namespace reminders {

// One fired reminder: the payload of "task-reminder", with the notification kept beside it.
struct Fired {
  std::int64_t reminder_id = 0, task_id = 0;
  std::string title, time, text, character;
  bool missed = false;
  std::string fired_at;
  std::int64_t unhandled = 0;
  std::string moment, status;
  std::optional<std::int64_t> length_min;
  std::string kind;
  // Not sent: the notification's title and body, and whether to show it and offer the card: when not missed, or
  // when an earlier pass of this run held the reminder back.
  std::string notify_title, notify_body;
  bool notify = false;
};
vx::ordered_json fired_to_json(const Fired& fired);

// The moment a reminder stands for: "at_start", "before_start" or "deadline".
std::string moment_of(const tasks::Task& task, std::optional<std::int64_t> offset,
                      const std::optional<std::string>& base, const std::optional<std::string>& origin_base,
                      std::int64_t fire_min, std::int64_t offset_minutes);
// The moment's day and time in words as the clock shows that moment, else the clock time of the fire moment.
std::string moment_time(std::int64_t today, const tasks::Task& task, const std::string& moment, std::int64_t fire_min,
                        std::int64_t offset_minutes);
// The notification body: "Starts now", "Was due yesterday", "Deadline Friday at 5:00 PM" …
std::string moment_phrase(std::int64_t today, std::int64_t minute, const tasks::Task& task, const std::string& moment,
                          std::int64_t offset_minutes);
// Would the coach speak about the task now (setting aside the day's stress, not a crisis)?
bool speaks_now(const coach::Facts& facts, std::int64_t task_id, const std::string& title, coach::Situation situation);

struct Decision {
  coach::Message line;
  std::string time_text, moment;
  bool live = false, missed = false, notify = false;
};
// The title as the person reads it: a sub-task names its parent.
std::string display_title(const std::string& title, const std::optional<std::string>& parent_title);
std::optional<Decision> decide(const coach::Facts& facts, bool enabled, const tasks::DueReminder& due,
                               const tasks::Task& task, std::int64_t now_min, std::int64_t offset_minutes,
                               std::uint64_t seed);

// One fired reminder nobody has handled yet.
struct Waiting {
  std::int64_t reminder_id = 0, task_id = 0;
  std::string title, time, fire_at, fired_at;
  bool missed = false, snoozed = false;
  std::string moment, status;
  std::optional<std::int64_t> length_min;
  std::string kind;
  std::optional<std::string> start_date;  // the day its start rings on, which its card reads a time box's span on
};
vx::ordered_json waiting_to_json(const Waiting& waiting);
vx::ordered_json waiting_to_json(const std::vector<Waiting>& list);
// Read-only, by fire moment. Throws vx::Failure.
std::vector<Waiting> waiting(sqlite3* db, const Ctx& ctx);

// Fires what the coach speaks about; the records carry the unhandled count after the commit. Throws vx::Failure.
std::vector<Fired> run_pass(sqlite3* db, const Ctx& ctx, std::uint64_t seed);

}  // namespace reminders
