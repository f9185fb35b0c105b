#pragma once
// Moving a task between its open statuses: setting a status (a done task reopens with its done parents and,
// when needed, its goal), starting now with its undo, and the undo steps that take back just-created tasks or a
// completed round of a repeating task.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_record.hpp"

namespace tasks {

// "todo", "in_progress", "waiting" or "someday"; `undo` lets a round completed moments ago reopen.
Task set_status_as(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now, bool by_assistant,
                   bool undo);

struct StartedNow {
  Task task;
  std::int64_t answered = 0;
  std::string previous_status;
};
vx::ordered_json started_now_to_json(const StartedNow& started);

StartedNow start_now(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant);
Task undo_start_now(sqlite3* db, std::int64_t id, std::string_view previous_status, std::string_view now);

// A created task nothing has grown on is erased; any other is removed, so what was added can be restored.
void undo_created(sqlite3* db, const std::vector<std::int64_t>& ids, std::string_view now, bool by_assistant);
// Takes back one completed round given the id of the row that records it. A row that is gone was taken back
// already; any row that is no done round of a series (a live task, an ordinary task) is refused and kept.
void undo_round(sqlite3* db, std::int64_t record_id, std::string_view now, bool by_assistant);
// Takes back the completion of a repeating task in one transaction: the round (as undo_round) and the live task's
// day and time, put back to `due`. Any failure leaves the round completed, never two open copies. Answers the live
// task, or none when the series no longer goes on. With `refuse_missing` (a person's press, which names a round
// it saw) a round that no longer exists, or that was completed more than 120 seconds ago, is refused instead.
std::optional<Task> undo_repeating_completion(sqlite3* db, std::int64_t record_id, const DatePair& due,
                                              std::string_view now, std::int64_t offset, bool by_assistant,
                                              bool refuse_missing = false);

}  // namespace tasks
