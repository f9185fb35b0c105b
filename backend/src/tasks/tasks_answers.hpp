#pragma once
// Answering a reminder row: reading it, marking it handled, snoozing it (which may move the task's due date),
// and taking it off its task.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_record.hpp"

namespace tasks {

struct Reminder {
  std::int64_t id = 0, task_id = 0;
  std::optional<std::int64_t> offset_min;
  std::string fire_at;
  std::optional<std::string> fired_at, acknowledged_at;
  std::optional<std::int64_t> snooze_of;
  std::string created_at;
  std::optional<std::string> base;
};
Reminder row_to_reminder(const sql::Statement& row);
// The row, or vx::Failure "That reminder no longer exists."
Reminder get_reminder(sqlite3* db, std::int64_t id);
// The reminder a snooze chain started from (at most 50 links back).
Reminder reminder_origin(sqlite3* db, std::int64_t id);
vx::ordered_json reminder_to_json(const Reminder& reminder);

void acknowledge(sqlite3* db, std::int64_t id, std::string_view now);
void acknowledge_fired(sqlite3* db, std::int64_t task_id, std::string_view now);
// What acknowledge_fired runs: ?1 the task, ?2 the stamp.
inline constexpr const char* kAcknowledgeFired =
    "UPDATE reminder SET acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at IS NOT NULL AND acknowledged_at IS NULL";

struct SnoozeMinutes {
  std::int64_t minutes;
};
struct SnoozeUntil {
  std::string date;
  std::optional<std::string> time;
};
using Snooze = std::variant<SnoozeMinutes, SnoozeUntil>;
// An object tagged by "kind", or an array of the tag and the fields; throws json_read::Error.
Snooze snooze_from_json(const vx::json& value);
// The UTC minute a snooze request made at `now_minute` fires at: that many real minutes on, or the local day and
// time (09:00 without one) by the zone's rules. Throws the request's sentence; a moment not later than now is
// left to the caller to refuse.
std::int64_t snooze_fires_at(const Snooze& request, std::int64_t now_minute, std::int64_t offset);
// Handles the reminder and adds one snooze reminder at the requested moment, replacing a waiting snooze of it.
// A firing already answered with the same request (a repeated press) keeps its snooze, which is the answer.
Reminder snooze(sqlite3* db, std::int64_t id, const Snooze& request, std::string_view now, std::int64_t offset,
                bool by_assistant);
// The waiting snooze that a press of the same request already made for this firing of the reminder, if any.
std::optional<Reminder> snoozed_already(sqlite3* db, std::int64_t id, const Snooze& request, std::string_view now,
                                        std::int64_t offset);

// Fired reminders nobody has handled, of tasks neither done nor removed, by fire moment.
std::vector<Reminder> unhandled_reminders(sqlite3* db);
// The person's "not now": the reminder is handled and the answer journaled, once per firing: a reminder that a
// "not now" already handled is left as it is, and the answer is false.
bool answer_not_now(sqlite3* db, std::int64_t id, const std::optional<std::string>& said, std::string_view now,
                    bool by_assistant);
Task undo_not_now(sqlite3* db, std::int64_t id, std::string_view now);
Task undo_snooze(sqlite3* db, std::int64_t snoozed_id, std::int64_t snooze_id, std::string_view now,
                 std::int64_t offset);

struct RemovedReminder {
  Task task;
  std::string text;
};
RemovedReminder remove_reminder_rule(sqlite3* db, std::int64_t id, std::string_view now);

}  // namespace tasks
