#pragma once
// The store side of reminders after they are written: which are due, marking them fired, counting the fired
// ones nobody has handled yet.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tasks {

struct DueReminder {
  std::int64_t id = 0, task_id = 0;
  std::string title;
  std::optional<std::string> due_date, due_time;
  std::string fire_at;
  std::optional<std::int64_t> snooze_of, offset_min;
  std::optional<std::string> parent_title, base;
};

// Waiting reminders whose moment has come, of tasks neither done nor removed and not paused reminder items,
// by fire moment. Throws vx::Failure.
std::vector<DueReminder> due_reminders(sqlite3* db, std::string_view now);
// Sets fired_at to now on each row that has none yet; gives how many changed.
std::int64_t mark_fired(sqlite3* db, const std::vector<std::int64_t>& ids, std::string_view now);
// Fired, unhandled reminders of tasks neither done nor removed.
std::int64_t unhandled_count(sqlite3* db);

}  // namespace tasks

namespace tasks {

// The UTC minute at which a reminder `offset` minutes before a local date and time (09:00 without one) fires:
// minutes and hours count back from the moment that wall-clock time has; whole days keep the clock reading.
std::int64_t fire_moment(std::string_view date, const std::optional<std::string>& time, std::int64_t offset,
                         std::int64_t local_offset);
std::int64_t insert_reminder_with_base(sqlite3* db, std::int64_t task_id, std::optional<std::int64_t> offset,
                                       std::string_view fire_at, std::optional<std::int64_t> snooze_of,
                                       std::string_view created_at, const std::optional<std::string>& base);

}  // namespace tasks

namespace tasks {

// One reminder choice of a task: minutes before the moment it counts from, and that moment's base.
struct Choice {
  std::int64_t offset;
  std::string base;
  friend bool operator==(const Choice&, const Choice&) = default;
};
std::vector<Choice> choices_of(sqlite3* db, std::int64_t task_id);
// Ends the task's choices (of one base, or all): waiting offset rows go, fired ones stay as fixed rows.
void retire_choice(sqlite3* db, std::int64_t task_id, const std::optional<std::string>& base);

struct TaskDates {
  std::optional<std::string> due_date, due_time, deadline_date, deadline_time;
};
// Rebuilds the waiting offset reminders of each base whose moment changed.
void reschedule_reminders(sqlite3* db, std::int64_t task_id, const TaskDates& before, const TaskDates& after,
                          std::string_view now, std::int64_t local_offset);
// Puts every waiting reminder that counts from its task's moment on that moment's wall-clock time by the computer's
// zone as it is now: a task keeps a wall-clock time, so after the zone changes (the person travelled) a task shown at
// 12:00 rings at 12:00 on the new clock. A snooze keeps its moment. Gives how many moved. Throws vx::Failure.
std::int64_t realign_reminders(sqlite3* db, std::int64_t local_offset);
// The task's fired reminders handled at exactly `stamp` wait for an answer again.
void unanswer(sqlite3* db, std::int64_t task_id, std::string_view stamp);

}  // namespace tasks
